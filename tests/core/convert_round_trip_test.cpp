// Conversions there and back keep what both formats can hold: REAPER to
// DAWproject to REAPER, Live to REAPER and Live to DAWproject, compared
// model against model within the precision the files are written with.
#include <gtest/gtest.h>

#include <cmath>

#include <fmt/format.h>

#include "base/text.h"
#include "core/convert/ableton_reader.h"
#include "core/convert/dawproject_reader.h"
#include "core/convert/dawproject_writer.h"
#include "core/convert/rpp_reader.h"
#include "core/convert/rpp_writer.h"
#include "tests/fixtures/conversion_fixtures.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Sends project models through the writers and readers of other formats and compares what comes
// back with what went in. Each test reads a source text into a ConvProject, writes that model out,
// reads the result and hands both models to the expect_*_close helpers, which walk tracks, clips
// and notes and build a path such as "reaper/Band/Drums clip 0" for their messages. Positions,
// lengths and levels may differ by kTolerance, an absolute amount. That works only for sources
// whose notes fall on the tick grid of the REAPER text, since one tick of 1/960 quarter is about
// 0.001, far above it.
constexpr double kTolerance = 1e-6;

void expect_close(double a, double b, const std::string& what) { EXPECT_NEAR(a, b, kTolerance) << what; }

// The kind check has to stop the function, because std::get on the other clip throws when the two
// hold different content. An ASSERT leaves only this helper, so the caller goes on with its next
// clip.
void expect_clips_close(const ConvClip& a, const ConvClip& b, const std::string& where) {
    EXPECT_EQ(a.name, b.name) << where;
    expect_close(a.position, b.position, where + " position");
    expect_close(a.length, b.length, where + " length");
    expect_close(a.fade_in, b.fade_in, where + " fade in");
    expect_close(a.fade_out, b.fade_out, where + " fade out");
    EXPECT_EQ(a.mute, b.mute) << where;
    ASSERT_EQ(a.is_midi(), b.is_midi()) << where;
    if (const auto* audio = std::get_if<AudioContent>(&a.content)) {
        const auto& other = std::get<AudioContent>(b.content);
        EXPECT_EQ(audio->path, other.path) << where;
        expect_close(audio->source_offset, other.source_offset, where + " offset");
        return;
    }
    const auto& notes = std::get<MidiContent>(a.content).notes;
    const auto& other = std::get<MidiContent>(b.content).notes;
    // Equal counts are required before the loop, which indexes both lists with one counter. Notes
    // are matched by position, so a reader that returned them in another order would fail here.
    ASSERT_EQ(notes.size(), other.size()) << where;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const std::string note = fmt::format("{} note {}", where, i);
        expect_close(notes[i].start, other[i].start, note + " start");
        expect_close(notes[i].length, other[i].length, note + " length");
        expect_close(notes[i].velocity, other[i].velocity, note + " velocity");
        EXPECT_EQ(notes[i].key, other[i].key) << note;
        EXPECT_EQ(notes[i].channel, other[i].channel) << note;
    }
}

// Compares two track trees in step, calling itself for the children with the path so far as the
// new prefix. A differing track or clip count ends the comparison of that level only, which keeps
// the indexing in range.
void expect_tracks_close(const std::vector<ConvTrack>& a, const std::vector<ConvTrack>& b, const std::string& where) {
    ASSERT_EQ(a.size(), b.size()) << where;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::string track = fmt::format("{}/{}", where, a[i].name);
        EXPECT_EQ(a[i].name, b[i].name) << track;
        EXPECT_EQ(a[i].color.has_value(), b[i].color.has_value()) << track;
        // Hex digits may change case on the way, so colours are compared without regard to it.
        // Both must be present before they are dereferenced; a colour on one side only is already
        // reported by the check above.
        if (a[i].color && b[i].color) {
            EXPECT_TRUE(ascii_iequals(*a[i].color, *b[i].color)) << track;
        }
        expect_close(a[i].volume, b[i].volume, track + " volume");
        expect_close(a[i].pan, b[i].pan, track + " pan");
        EXPECT_EQ(a[i].mute, b[i].mute) << track;
        EXPECT_EQ(a[i].solo, b[i].solo) << track;
        ASSERT_EQ(a[i].clips.size(), b[i].clips.size()) << track;
        for (std::size_t c = 0; c < a[i].clips.size(); ++c) {
            expect_clips_close(a[i].clips[c], b[i].clips[c], fmt::format("{} clip {}", track, c));
        }
        expect_tracks_close(a[i].children, b[i].children, track);
    }
}

// With keep_regions set, this checks that a marker has an end on both sides or on neither. The
// value of the end isn't compared, so a shifted region end passes.
void expect_markers_close(const std::vector<ConvMarker>& a, const std::vector<ConvMarker>& b, bool keep_regions) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].name, b[i].name);
        expect_close(a[i].position, b[i].position, a[i].name);
        if (keep_regions) {
            EXPECT_EQ(a[i].region_end.has_value(), b[i].region_end.has_value()) << a[i].name;
        }
    }
}

// The REAPER project most of these start from: folders, every clip kind,
// colours, markers and a region.
constexpr std::string_view kReaperSource =
    "<REAPER_PROJECT 0.1 \"7.0\" 1\n"
    "  TEMPO 96 7 8\n"
    "  SAMPLERATE 48000 0 0\n"
    "  MARKER 1 2.5 Intro 0 0 1 B {A} 0\n"
    "  MARKER 2 10 Chorus 1 0 1 R {B} 0\n"
    "  MARKER 2 20 \"\" 1\n"
    "  <TRACK {T1}\n    NAME Band\n    PEAKCOL 16777471\n    VOLPAN 0.7 0.3 -1 -1 1\n    ISBUS 1 1\n"
    "    <ITEM\n      POSITION 0\n      LENGTH 1\n      NAME \"folder clip\"\n"
    "      <SOURCE WAVE\n        FILE /audio/room.wav\n      >\n    >\n  >\n"
    "  <TRACK {T2}\n    NAME Drums\n    MUTESOLO 1 2 0\n    ISBUS 0 0\n"
    "    <ITEM\n      POSITION 1.25\n      LENGTH 3.5\n      FADEIN 1 0.05 0\n      FADEOUT 1 0.5 0\n      MUTE 1 0\n"
    "      NAME kick\n      SOFFS 0.75\n      <SOURCE FLAC\n        FILE \"/audio/kick loop.flac\"\n      >\n    >\n  "
    ">\n"
    "  <TRACK {T3}\n    NAME Keys\n    ISBUS 2 -1\n"
    "    <ITEM\n      POSITION 4\n      LENGTH 2.5\n      NAME riff\n"
    "      <SOURCE MIDI\n        HASDATA 1 960 QN\n        E 0 90 3c 64\n        E 480 91 40 7f\n"
    "        E 480 80 3c 00\n        E 1200 81 40 00\n        E 0 b0 7b 00\n      >\n    >\n  >\n"
    "  <TRACK {T4}\n    NAME Empty\n    VOLPAN 2 -1 -1 -1 1\n  >\n"
    ">\n";

// Writes the model to a file in the test's own directory and reads that file back. The XML is
// taken out of the archive and given to xmllint first, so a document our reader would tolerate but
// xmllint rejects still fails. That check doesn't stop the function, so the model comparison runs
// as well.
ConvProject through_dawproject(const ConvProject& project, const TempDir& dir, const std::string& name) {
    const fs::path file = dir / (name + ".dawproject");
    write_dawproject(project, file, false);
    const auto [valid, complaints] = testing::xmllint_check(testing::zip_entry_text(file, "project.xml"));
    EXPECT_TRUE(valid) << complaints;
    return read_dawproject(file, dir / "Media");
}

TEST(ConvertRoundTrip, ReaperToDawprojectAndBack) {
    TempDir dir("round-trip");
    const ConvProject source = read_rpp_model(kReaperSource, "/songs");
    // These sizes keep the comparisons from passing on empty models. Four tracks are written, but
    // Band opens a folder that Keys closes, leaving Band and Empty at the top. Three MARKER lines
    // give two markers, because the second line numbered 2 is the end of the Chorus region.
    ASSERT_EQ(source.tracks.size(), 2u);
    ASSERT_EQ(source.markers.size(), 2u);

    const ConvProject middle = through_dawproject(source, dir, "Song");
    expect_tracks_close(source.tracks, middle.tracks, "dawproject");
    expect_markers_close(source.markers, middle.markers, false);  // DAWproject markers have no end
    EXPECT_EQ(middle.tempo, 96);
    EXPECT_EQ(middle.time_sig_num, 7u);
    EXPECT_EQ(middle.time_sig_den, 8u);

    const ConvProject back = read_rpp_model(write_rpp_project(middle), "/songs");
    expect_tracks_close(source.tracks, back.tracks, "reaper");
    // The way back is compared with the middle model, not the source: the Chorus end is already
    // gone there, and the writer must not invent one.
    expect_markers_close(middle.markers, back.markers, true);
    EXPECT_EQ(back.tempo, 96);
    EXPECT_EQ(back.time_sig_num, 7u);
    EXPECT_EQ(back.time_sig_den, 8u);
}

std::string live_source() {
    using testing::live_track_xml;
    const std::string audio =
        "<AudioClip><CurrentStart Value=\"2\"/><CurrentEnd Value=\"6\"/><Name Value=\"vox\"/>"
        "<SampleRef><FileRef><Path Value=\"/audio/vox.wav\"/></FileRef></SampleRef>"
        "<Loop><LoopStart Value=\"0.5\"/></Loop><Fades><FadeInLength Value=\"0.1\"/></Fades></AudioClip>";
    // The key belongs to the KeyTrack and follows its notes, so it can be applied only once the
    // whole KeyTrack is read. Times and velocities are chosen to survive MIDI: 2.5 quarters is
    // 2400 ticks, and 100 and 64 are whole 7-bit values.
    const std::string midi =
        "<MidiClip><CurrentStart Value=\"8\"/><CurrentEnd Value=\"12\"/><Name Value=\"bass\"/>"
        "<Disabled Value=\"true\"/><Notes><KeyTracks>"
        "<KeyTrack><Notes><MidiNoteEvent Time=\"0\" Duration=\"1\" Velocity=\"100\"/>"
        "<MidiNoteEvent Time=\"2.5\" Duration=\"0.5\" Velocity=\"64\"/></Notes><MidiKey Value=\"36\"/></KeyTrack>"
        "</KeyTracks></Notes></MidiClip>";
    const std::string tracks =
        live_track_xml("GroupTrack", "1", "Group", "-1", "") +
        live_track_xml("AudioTrack", "2", "Vox", "1", audio,
                       "<Volume><Manual Value=\"0.5\"/></Volume><Pan><Manual Value=\"0.25\"/></Pan>") +
        live_track_xml("MidiTrack", "3", "Bass", "-1", midi, "<Speaker><Manual Value=\"false\"/></Speaker>");
    return testing::live_set_xml(
        120, tracks,
        "<Locator><Time Value=\"4\"/><Name Value=\"Verse\"/></Locator><Locator><Time Value=\"16\"/>"
        "<Name Value=\"Out\"/></Locator>");
}

TEST(ConvertRoundTrip, LiveToReaper) {
    const ConvProject live = read_ableton_document(live_source(), "/sets");
    // Three tracks are written and two are expected at the top, since Vox names track 1 as its
    // group and becomes a child of it. The recursion in expect_tracks_close therefore has a nested
    // track to compare.
    ASSERT_EQ(live.tracks.size(), 2u);
    const ConvProject reaper = read_rpp_model(write_rpp_project(live), "/sets");
    expect_tracks_close(live.tracks, reaper.tracks, "reaper");
    expect_markers_close(live.markers, reaper.markers, true);
    EXPECT_EQ(reaper.tempo, 120);
}

TEST(ConvertRoundTrip, LiveToDawproject) {
    TempDir dir("round-trip");
    const ConvProject live = read_ableton_document(live_source(), "/sets");
    const ConvProject dawproject = through_dawproject(live, dir, "Set");
    expect_tracks_close(live.tracks, dawproject.tracks, "dawproject");
    // Region ends can be checked here although DAWproject drops them, because the two locators are
    // single points with no end to lose.
    expect_markers_close(live.markers, dawproject.markers, true);
    EXPECT_EQ(dawproject.tempo, 120);
}

}  // namespace
}  // namespace tolvane
