// Reading Ableton Live sets into the conversion model, from gzipped XML the
// tests write.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/error.h"

#include "core/convert/ableton_reader.h"
#include "tests/fixtures/conversion_fixtures.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::live_set_xml;
using testing::live_track_xml;
using testing::TempDir;

// Each conversion reports this first, so the tests that compare whole warning lists have to start
// with it.
constexpr std::string_view kBeta = "Ableton conversion is in beta: check clip positions after opening.";

// "/sets" stands for the set's own folder, against which relative sample paths are resolved. It
// needn't exist, as a path in it is used even when no file is there.
ConvProject read_doc(const std::string& xml) { return read_ableton_document(xml, "/sets"); }

// The clip runs from beat 4 to beat 8, which at 120 BPM is a position of 2 s and a length of 2 s.
// `body` adds what a case is about.
std::string audio_clip(std::string_view body) {
    return fmt::format(
        "<AudioClip Id=\"0\"><CurrentStart Value=\"4\"/><CurrentEnd Value=\"8\"/>"
        "<Name Value=\"loop\"/>{}</AudioClip>\n",
        body);
}

// Both path elements are written even when empty, so an empty value has to count as no path.
std::string sample_ref(std::string_view path, std::string_view relative = "") {
    return fmt::format("<SampleRef><FileRef><RelativePath Value=\"{}\"/><Path Value=\"{}\"/></FileRef></SampleRef>",
                       relative, path);
}

// The one clip of the one track of a set holding `clips` at `tempo`.
ConvProject one_track(std::string_view clips, double tempo = 120) {
    // A group id of "-1" puts the track at the top level, and the 1 before it is the track's own
    // id.
    return read_doc(live_set_xml(tempo, live_track_xml("AudioTrack", "1", "T", "-1", clips)));
}

TEST(AbletonReader, FileErrors) {
    TempDir dir("ableton");
    // These fail before any XML is read: no file, XML that isn't gzipped, and a gzip header cut
    // short.
    const struct {
        fs::path file;
        const char* message_start;
    } cases[] = {
        {dir / "missing.als", "opening "},
        {dir.write_file("plain.als", live_set_xml(120, "")), "decompressing the Live set: "},
        {dir.write_file("cut.als", "\x1f\x8b\x08\x00"), "decompressing the Live set: "},
    };
    for (const auto& c : cases) {
        try {
            read_ableton_set(c.file);
            // Without this a reader that accepted the file would let the test pass, since the
            // checks sit in the catch block.
            ADD_FAILURE() << c.file;
        } catch (const Error& error) {
            // `rfind` with position 0 tests for a prefix. The rest of the message depends on the
            // system or the decompressor and isn't compared.
            EXPECT_EQ(error.text().rfind(c.message_start, 0), 0u) << error.text();
        }
    }
    // This one decompresses and parses but has no LiveSet element, so it reaches the check after
    // the XML is read.
    testing::write_gzip_file(dir / "other.als", "<Ableton><NotALiveSet/></Ableton>");
    try {
        read_ableton_set(dir / "other.als");
        ADD_FAILURE() << "a document without LiveSet must fail";
    } catch (const Error& error) {
        EXPECT_EQ(error.text(), "Not a Live set");
    }
}

// A small set whose XML is millions of empty elements is refused instead
// of taking gigabytes as a tree.
TEST(AbletonReader, ASetOfEmptyElementsIsRefused) {
    TempDir dir("ableton");
    std::string empty_elements;
    // 1,048,576 elements of four bytes make 4 MiB of XML.
    for (int i = 0; i < (1 << 20); ++i) empty_elements += "<a/>";
    testing::write_gzip_file(dir / "bomb.als", live_set_xml(120, empty_elements));
    // Shows that the compressed file is tiny, so a limit on file size wouldn't stop it; the reader
    // has to count while it parses.
    EXPECT_LT(fs::file_size(dir / "bomb.als"), 64u * 1024);
    try {
        read_ableton_set(dir / "bomb.als");
        ADD_FAILURE() << "the set must be refused";
    } catch (const Error& error) {
        EXPECT_EQ(error.text().rfind("reading XML: the document holds more than ", 0), 0u) << error.text();
    }
}

TEST(AbletonReader, ReadsAGzippedSetWithTracksMarkersAndTempo) {
    TempDir dir("ableton");
    // Drums names group 10 as its parent and must end up inside Band. The return track isn't
    // converted, which leaves Band and Keys at the top level.
    const std::string tracks =
        live_track_xml("GroupTrack", "10", "Band", "-1", "") +
        live_track_xml("AudioTrack", "11", "Drums", "10", audio_clip(sample_ref("", "Samples/kick.wav")),
                       "<Volume><Manual Value=\"0.5\"/></Volume><Pan><Manual Value=\"-0.5\"/></Pan>"
                       "<Speaker><Manual Value=\"false\"/></Speaker>") +
        live_track_xml("MidiTrack", "12", "Keys", "-1", "") + "<ReturnTrack Id=\"13\"/>\n";
    // The second locator has no time and lands at 0, and the element that isn't a locator is
    // skipped.
    const std::string locators =
        "<Locator Id=\"0\"><Time Value=\"8\"/><Name Value=\"Verse\"/></Locator>"
        "<Locator Id=\"1\"><Name Value=\"Start\"/></Locator><Other/>";
    testing::write_gzip_file(dir / "Song.als", live_set_xml(90, tracks, locators));
    const ConvProject project = read_ableton_set(dir / "Song.als");
    EXPECT_EQ(project.tempo, 90);
    EXPECT_EQ(project.time_sig_num, 4u);
    EXPECT_EQ(project.sample_rate, 48000u);
    // The reader leaves the name empty and doesn't take it from Song.als.
    EXPECT_TRUE(project.name.empty());
    EXPECT_EQ(project.warnings, std::vector<std::string>{std::string(kBeta)});
    // Beat 8 at 90 BPM is 8 × 60 / 90 ≈ 5.33 s. The markers keep the document's order, so "Start"
    // at 0 stays behind "Verse".
    EXPECT_EQ(project.markers,
              (std::vector<ConvMarker>{{"Verse", 8 * 60.0 / 90, std::nullopt}, {"Start", 0, std::nullopt}}));
    ASSERT_EQ(project.tracks.size(), 2u);
    EXPECT_EQ(project.tracks[0].name, "Band");
    ASSERT_EQ(project.tracks[0].children.size(), 1u);
    const ConvTrack& drums = project.tracks[0].children[0];
    EXPECT_EQ(drums.name, "Drums");
    EXPECT_EQ(drums.volume, 0.5);
    EXPECT_EQ(drums.pan, -0.5);
    // The Speaker switch is the reverse of mute: false in the set means a muted track.
    EXPECT_TRUE(drums.mute);
    ASSERT_EQ(drums.clips.size(), 1u);
    // The sample's absolute path is empty, so the relative one is joined to the folder the set was
    // read from.
    EXPECT_EQ(drums.clips[0].content, ClipContent(AudioContent{(dir.path() / "Samples/kick.wav").string(), 0}));
    EXPECT_EQ(project.tracks[1].name, "Keys");
}

TEST(AbletonReader, SetWithoutTracksKeepsItsMarkers) {
    const ConvProject project = read_doc(
        "<Ableton><LiveSet><Locators><Locators><Locator><Time Value=\"2\"/></Locator></Locators></Locators>"
        "</LiveSet></Ableton>");
    EXPECT_TRUE(project.tracks.empty());
    // With no tempo in the set, 120 BPM applies: beat 2 becomes second 1. A locator without a name
    // gives an empty one.
    EXPECT_EQ(project.markers, (std::vector<ConvMarker>{{"", 1, std::nullopt}}));
    EXPECT_EQ(project.warnings, std::vector<std::string>{std::string(kBeta)});
}

TEST(AbletonReader, ZeroTempoIsKeptWhileTimesUseSixtySecondsPerBeat) {
    const ConvProject project = one_track(audio_clip(sample_ref("/a.wav")), 0);
    EXPECT_EQ(project.tempo, 0);
    // Beat 4 × 60 s = 240 s, and the four beats of length give the same. The fixed value avoids
    // dividing by a tempo of 0.
    EXPECT_EQ(project.tracks.at(0).clips.at(0).position, 240);
    EXPECT_EQ(project.tracks.at(0).clips.at(0).length, 240);
}

TEST(AbletonReader, TrackNames) {
    // A user name that isn't empty wins, then the effective name, even if that is empty. "Track"
    // is used when there is no effective name at all.
    const std::pair<const char*, const char*> cases[] = {
        {"<Name><UserName Value=\"\"/><EffectiveName Value=\"Bass\"/></Name>", "Bass"},
        {"<Name><UserName Value=\"Mine\"/><EffectiveName Value=\"Bass\"/></Name>", "Mine"},
        {"<Name><UserName Value=\"\"/><EffectiveName Value=\"\"/></Name>", ""},
        {"<Name><UserName/></Name>", "Track"},
        {"", "Track"},
    };
    for (const auto& [name, expected] : cases) {
        const ConvProject project =
            read_doc(live_set_xml(120, fmt::format("<AudioTrack Id=\"1\">{}</AudioTrack>", name)));
        ASSERT_EQ(project.tracks.size(), 1u) << name;
        EXPECT_EQ(project.tracks[0].name, expected) << name;
        // These tracks have no mixer, so volume and mute come from the defaults.
        EXPECT_EQ(project.tracks[0].volume, 1.0);
        EXPECT_FALSE(project.tracks[0].mute);
    }
}

TEST(AbletonReader, GroupsNestWhateverTheirOrder) {
    // Members listed before their group, a reference to no track, and a
    // cycle that never reaches the top level.
    const std::string tracks =
        live_track_xml("AudioTrack", "2", "Member", "1", "") + live_track_xml("GroupTrack", "1", "Group", "-1", "") +
        live_track_xml("AudioTrack", "3", "Orphan", "99", "") + live_track_xml("GroupTrack", "4", "Loop A", "5", "") +
        live_track_xml("GroupTrack", "5", "Loop B", "4", "") + live_track_xml("MidiTrack", "6", "Inner", "2", "");
    const ConvProject project = read_doc(live_set_xml(120, tracks));
    // Group and Orphan remain. Orphan's parent 99 doesn't exist, so it moves to the top, while
    // Loop A and Loop B name each other and are dropped. Inner hangs under Member although Member
    // is an audio track, not a group.
    ASSERT_EQ(project.tracks.size(), 2u);
    EXPECT_EQ(project.tracks[0].name, "Group");
    ASSERT_EQ(project.tracks[0].children.size(), 1u);
    EXPECT_EQ(project.tracks[0].children[0].name, "Member");
    ASSERT_EQ(project.tracks[0].children[0].children.size(), 1u);
    EXPECT_EQ(project.tracks[0].children[0].children[0].name, "Inner");
    EXPECT_EQ(project.tracks[1].name, "Orphan");
}

TEST(AbletonReader, ALongChainOfGroupsNestsWithoutRecursion) {
    // Deep enough to exhaust a usual stack if each level took a call. Reading, counting and
    // destroying the project all have to get through the whole chain.
    constexpr int kDepth = 50000;
    std::string tracks;
    // The innermost group is written first, so each parent comes after its child. Track 1 gets -1
    // and is the one top-level track.
    for (int i = kDepth; i >= 1; --i) {
        tracks +=
            fmt::format("<GroupTrack Id=\"{}\"><TrackGroupId Value=\"{}\"/></GroupTrack>", i, i - 1 == 0 ? -1 : i - 1);
    }
    const ConvProject project = read_doc(live_set_xml(120, tracks));
    EXPECT_EQ(count_converted_items(project.tracks).tracks, static_cast<std::uint32_t>(kDepth));
    ASSERT_EQ(project.tracks.size(), 1u);
}

TEST(AbletonReader, AudioClipFilesAndOffsets) {
    struct Case {
        std::string body;
        std::optional<AudioContent> content;
    };
    // At 120 BPM a beat lasts 0.5 s. One marker at 1 s and beat 2 puts beat 4 at 1 + 2 × 0.5 = 2
    // s. Two markers give their own slope, 2 s over 4 beats, so beat 8 falls at 4 s. In the next
    // row the slope is 0.25 s per beat, and beat 0 lies at 1 − 4 × 0.25 = 0 s.
    const Case cases[] = {
        {sample_ref("/abs/a.wav", "rel/a.wav"), AudioContent{"/abs/a.wav", 0}},
        {sample_ref("", "rel/a.wav"), AudioContent{"/sets/rel/a.wav", 0}},
        {sample_ref("", ""), std::nullopt},
        {"<SampleRef/>", std::nullopt},
        // Unwarped: the loop start is seconds already, whatever the tempo.
        {sample_ref("/a.wav") + "<Loop><LoopStart Value=\"1.5\"/></Loop>", AudioContent{"/a.wav", 1.5}},
        {sample_ref("/a.wav") + "<Loop><LoopStart Value=\"1\"/><StartRelative Value=\"0.5\"/></Loop>",
         AudioContent{"/a.wav", 1.5}},
        // Warped without markers: beats at the set's tempo.
        {sample_ref("/a.wav") + "<IsWarped Value=\"true\"/><Loop><LoopStart Value=\"4\"/></Loop>",
         AudioContent{"/a.wav", 2}},
        // One marker: from its pair at the set's tempo.
        {sample_ref("/a.wav") + "<IsWarped Value=\"true\"/><Loop><LoopStart Value=\"4\"/></Loop>"
                                "<WarpMarkers><WarpMarker SecTime=\"1\" BeatTime=\"2\"/></WarpMarkers>",
         AudioContent{"/a.wav", 2}},
        // Two markers: extrapolated from their slope.
        {sample_ref("/a.wav") +
             "<IsWarped Value=\"true\"/><Loop><LoopStart Value=\"8\"/></Loop>"
             "<WarpMarkers><WarpMarker SecTime=\"0\" BeatTime=\"0\"/><WarpMarker SecTime=\"2\" BeatTime=\"4\"/>"
             "</WarpMarkers>",
         AudioContent{"/a.wav", 4}},
        // Before the first marker and negative: 0.
        {sample_ref("/a.wav") +
             "<IsWarped Value=\"true\"/><Loop><LoopStart Value=\"0\"/></Loop>"
             "<WarpMarkers><WarpMarker SecTime=\"1\" BeatTime=\"4\"/><WarpMarker SecTime=\"2\" BeatTime=\"8\"/>"
             "</WarpMarkers>",
         AudioContent{"/a.wav", 0}},
        {sample_ref("/a.wav") + "<Loop><LoopStart Value=\"-3\"/></Loop>", AudioContent{"/a.wav", 0}},
    };
    for (const auto& c : cases) {
        const ConvProject project = one_track(audio_clip(c.body));
        const auto& clips = project.tracks.at(0).clips;
        // A clip without a sample is left out of the track altogether, not kept empty.
        if (!c.content) {
            EXPECT_TRUE(clips.empty()) << c.body;
            continue;
        }
        ASSERT_EQ(clips.size(), 1u) << c.body;
        EXPECT_EQ(clips[0].content, ClipContent(*c.content)) << c.body;
        EXPECT_EQ(clips[0].position, 2);
        EXPECT_EQ(clips[0].length, 2);
        EXPECT_EQ(clips[0].name, "loop");
        // Just the beta notice. Two warp markers describe a constant speed and don't bring the
        // warp warning.
        EXPECT_EQ(project.warnings.size(), 1u) << c.body;
    }
}

// Live 8 to 10 name a clip's sample by a list of folders from the set's
// own folder and the file's name; clips that still name no file are
// counted in a warning.
TEST(AbletonReader, OlderSetsNameSamplesByFolderLists) {
    // The search hint holds a `RelativePathElement` of its own. It is a decoy: taking elements
    // from anywhere below the file reference would put "Volumes" into the path.
    const auto file_ref = [](std::string_view dirs, std::string_view name, std::string_view type) {
        return fmt::format(
            "<SampleRef><FileRef><HasRelativePath Value=\"true\"/><RelativePathType Value=\"{}\"/>"
            "<RelativePath>{}</RelativePath><Name Value=\"{}\"/><Data>00FF</Data><SearchHint><PathHint>"
            "<RelativePathElement Dir=\"Volumes\"/></PathHint></SearchHint></FileRef></SampleRef>",
            type, dirs, name);
    };
    // An element with an empty Dir goes up one folder: from /music/Sets to /music, then into
    // Samples/Recorded. A list with no elements means the set's own folder. The clip with type "5"
    // and the one with an empty file reference are left out, which makes the 2 in the warning.
    const std::string clips =
        audio_clip(file_ref("<RelativePathElement Dir=\"\"/><RelativePathElement Dir=\"Samples\"/>"
                            "<RelativePathElement Dir=\"Recorded\"/>",
                            "kick.wav", "1")) +
        audio_clip(file_ref("", "snare.wav", "1")) + audio_clip(file_ref("", "library.wav", "5")) +
        audio_clip("<SampleRef><FileRef/></SampleRef>");
    const ConvProject project =
        read_ableton_document(live_set_xml(120, live_track_xml("AudioTrack", "1", "T", "-1", clips)), "/music/Sets");
    const auto& converted = project.tracks.at(0).clips;
    ASSERT_EQ(converted.size(), 2u);
    EXPECT_EQ(std::get<AudioContent>(converted[0].content).path, "/music/Samples/Recorded/kick.wav");
    EXPECT_EQ(std::get<AudioContent>(converted[1].content).path, "/music/Sets/snare.wav");
    EXPECT_EQ(project.warnings,
              (std::vector<std::string>{std::string(kBeta),
                                        "2 audio clips name no sample file Tolvane could find and were left out."}));
}

// A collected set names the collecting machine's path; its own copy beside
// the set is the one that is there.
TEST(AbletonReader, ACollectedSetUsesTheSampleBesideIt) {
    TempDir dir("ableton-collected");
    // The file has to be on disk, because the relative path is preferred only when it leads to an
    // existing file. In the offsets test /sets/rel/a.wav doesn't exist, and the absolute path is
    // used there.
    const fs::path pad = dir.write_file("Samples/Imported/pad.wav", "x");
    const ConvProject project = read_ableton_document(
        live_set_xml(120, live_track_xml("AudioTrack", "1", "T", "-1",
                                         audio_clip(sample_ref("/Users/someone/Set Project/Samples/Imported/pad.wav",
                                                               "Samples/Imported/pad.wav")))),
        dir.path());
    EXPECT_EQ(std::get<AudioContent>(project.tracks.at(0).clips.at(0).content).path, pad.string());
}

// Built by hand because these cases need control over the tempo element and the main track's
// automation envelopes.
std::string main_track_tempo(std::string_view tempo, std::string_view envelopes = "") {
    return fmt::format(
        "<Ableton><LiveSet><Tracks/><MainTrack><AutomationEnvelopes><Envelopes>{}</Envelopes></AutomationEnvelopes>"
        "<DeviceChain><Mixer>{}</Mixer></DeviceChain></MainTrack></LiveSet></Ableton>",
        envelopes, tempo);
}

std::string float_events(std::initializer_list<double> values) {
    std::string events = "<Events>";
    // The first event lies far before beat 0 and holds the starting value; the following ones are
    // at 0, 4, 8 and so on. Events after the first count as tempo points after the start.
    double time = -63072000;
    for (double value : values) {
        events += fmt::format("<FloatEvent Time=\"{}\" Value=\"{}\"/>", time, value);
        time = time < 0 ? 0 : time + 4;
    }
    return events + "</Events>";
}

TEST(AbletonReader, TempoChangesAreFlattenedWithAWarning) {
    // An envelope belongs to the tempo if its pointee id equals this target's id, 8. The envelopes
    // for 3 and 9 drive something else and must not change the tempo or add a warning.
    const std::string live11_tempo = "<Tempo><Manual Value=\"120\"/><AutomationTarget Id=\"8\"/></Tempo>";
    const auto envelope = [](std::string_view target, std::initializer_list<double> values) {
        return fmt::format(
            "<AutomationEnvelope Id=\"0\"><EnvelopeTarget><PointeeId Value=\"{}\"/></EnvelopeTarget>"
            "<Automation>{}</Automation></AutomationEnvelope>",
            target, float_events(values));
    };
    // {120, 140, 90} has two points after the start, {95.3, 100} has one and takes the singular. A
    // second event with the same value isn't a change. The Live 8 form has no manual value, so its
    // first event supplies the tempo.
    const struct {
        const char* name;
        std::string xml;
        double tempo;
        std::vector<std::string> warnings;
    } cases[] = {
        {"Live 11 envelope",
         main_track_tempo(live11_tempo, envelope("3", {1}) + envelope("8", {120, 140, 90})),
         120,
         {"Tempo changes were flattened to the starting tempo (2 tempo points after the start)."}},
        {"a flat envelope changes nothing", main_track_tempo(live11_tempo, envelope("8", {120, 120})), 120, {}},
        {"another envelope", main_track_tempo(live11_tempo, envelope("9", {120, 60})), 120, {}},
        {"Live 8: the first event is the tempo",
         main_track_tempo("<Tempo><ArrangerAutomation>" + float_events({95.3, 100}) + "</ArrangerAutomation></Tempo>"),
         95.3,
         {"Tempo changes were flattened to the starting tempo (1 tempo point after the start)."}},
    };
    for (const auto& c : cases) {
        const ConvProject project = read_doc(c.xml);
        EXPECT_EQ(project.tempo, c.tempo) << c.name;
        std::vector<std::string> warnings{std::string(kBeta)};
        warnings.insert(warnings.end(), c.warnings.begin(), c.warnings.end());
        EXPECT_EQ(project.warnings, warnings) << c.name;
    }
}

TEST(AbletonReader, WarpWarningFromThreeMarkersOnceAndFadesAndMute) {
    // The markers (0 s, beat 0), (1 s, beat 2) and (3 s, beat 4) change speed midway, which a
    // plain clip can't follow. The fourth has no SecTime.
    const std::string warped = sample_ref("/a.wav") +
                               "<IsWarped Value=\"true\"/><Disabled Value=\"true\"/>"
                               "<Fades><FadeInLength Value=\"1\"/><FadeOutLength Value=\"2\"/></Fades>"
                               "<WarpMarkers><WarpMarker SecTime=\"0\" BeatTime=\"0\"/><WarpMarker SecTime=\"1\" "
                               "BeatTime=\"2\"/><WarpMarker SecTime=\"3\" BeatTime=\"4\"/><WarpMarker BeatTime=\"9\"/>"
                               "</WarpMarkers>";
    const std::string unwarped = sample_ref("/b.wav") + "<Fades><FadeInLength Value=\"1\"/></Fades>";
    const ConvProject project = one_track(audio_clip(warped) + audio_clip(warped) + audio_clip(unwarped));
    // Two clips are warped this way, but the warning appears once for the whole set.
    EXPECT_EQ(project.warnings,
              (std::vector<std::string>{std::string(kBeta), "Warped audio plays unwarped from the clip's start."}));
    const auto& clips = project.tracks.at(0).clips;
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_TRUE(clips[0].mute);
    // Fades of a warped clip are in beats, so 1 and 2 beats become 0.5 s and 1 s at 120 BPM. The
    // unwarped clip's fade is in seconds already and stays 1.
    EXPECT_EQ(clips[0].fade_in, 0.5);
    EXPECT_EQ(clips[0].fade_out, 1);
    EXPECT_FALSE(clips[2].mute);
    EXPECT_EQ(clips[2].fade_in, 1);
}

// Four beats long, with the loop start as the beat that note times are counted from.
std::string midi_clip(std::string_view key_tracks, std::string_view loop_start = "0") {
    return fmt::format(
        "<MidiClip><CurrentStart Value=\"0\"/><CurrentEnd Value=\"4\"/><Loop><LoopStart Value=\"{}\"/>"
        "</Loop><Notes><KeyTracks>{}</KeyTracks></Notes></MidiClip>",
        loop_start, key_tracks);
}

std::string key_track(std::string_view key, std::string_view events) {
    return fmt::format("<KeyTrack><Notes>{}</Notes><MidiKey Value=\"{}\"/></KeyTrack>", events, key);
}

TEST(AbletonReader, MidiNotes) {
    // Left out of the first clip are the note at beat 4, where the clip ends, the disabled one,
    // and the one on key 200. A missing velocity counts as 100 and a missing duration as 0.25. The
    // keys "x" and "-1" can't be used and become 60.
    const std::string clips =
        midi_clip(key_track("64",
                            "<MidiNoteEvent Time=\"2\" Duration=\"1\" Velocity=\"127\"/>"
                            "<MidiNoteEvent Time=\"0\" Duration=\"0.5\"/>"
                            "<MidiNoteEvent Time=\"4\" Duration=\"1\" Velocity=\"90\"/>"
                            "<MidiNoteEvent Time=\"1\" IsEnabled=\"false\"/>") +
                  key_track("x", "<MidiNoteEvent Time=\"0\" Duration=\"2\" Velocity=\"64\"/>") +
                  key_track("200", "<MidiNoteEvent Time=\"1\"/>") + key_track("-1", "<MidiNoteEvent Time=\"3\"/>")) +
        midi_clip("", "0") + midi_clip(key_track("60", "<MidiNoteEvent Time=\"2\"/>"), "2");
    const ConvProject project = read_doc(live_set_xml(120, live_track_xml("MidiTrack", "1", "Keys", "-1", clips)));
    const auto& track = project.tracks.at(0);
    ASSERT_EQ(track.clips.size(), 3u);
    // Notes are sorted by time, and at time 0 key 64 stays ahead of key 60, as in the document.
    // Times and durations remain in beats, while the clip's length below is in seconds: 4 beats at
    // 120 BPM are 2.
    EXPECT_EQ(
        std::get<MidiContent>(track.clips[0].content).notes,
        (std::vector<ConvNote>{
            {0, 0.5, 100 / 127.0, 64, 0}, {0, 2, 64 / 127.0, 60, 0}, {2, 1, 1, 64, 0}, {3, 0.25, 100 / 127.0, 60, 0}}));
    EXPECT_EQ(track.clips[0].length, 2);
    // A clip without notes is still a clip and keeps its place on the track.
    EXPECT_TRUE(std::get<MidiContent>(track.clips[1].content).notes.empty());
    // The loop starts at beat 2, so the note at beat 2 moves to 0.
    EXPECT_EQ(std::get<MidiContent>(track.clips[2].content).notes,
              (std::vector<ConvNote>{{0, 0.25, 100 / 127.0, 60, 0}}));
    // MIDI has no key 200: the note is dropped and the user told.
    EXPECT_EQ(project.warnings,
              (std::vector<std::string>{std::string(kBeta), "Notes above MIDI key 127 were skipped."}));
}

TEST(AbletonReader, OnlyArrangementClipsAndPluginWarning) {
    // The clip in the session slot must be left out, while clips under any ArrangerAutomation of
    // the track count, however deep it is nested. The single device in the chain is enough for the
    // plug-in warning.
    const std::string track =
        "<AudioTrack Id=\"1\"><DeviceChain><MainSequencer>"
        "<ClipSlotList><ClipSlot><AudioClip><SampleRef><FileRef><Path Value=\"/session.wav\"/></FileRef></SampleRef>"
        "</AudioClip></ClipSlot></ClipSlotList>"
        "<Sample><ArrangerAutomation><Events>" +
        audio_clip(sample_ref("/one.wav")) + "</Events></ArrangerAutomation></Sample>" +
        "<Other><Deeper><ArrangerAutomation><Events>" + audio_clip(sample_ref("/two.wav")) +
        "</Events></ArrangerAutomation></Deeper></Other>"
        "</MainSequencer><DeviceChain><Devices><Eq8/></Devices></DeviceChain></DeviceChain></AudioTrack>";
    const ConvProject project = read_doc(live_set_xml(120, track));
    const auto& clips = project.tracks.at(0).clips;
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(std::get<AudioContent>(clips[0].content).path, "/one.wav");
    EXPECT_EQ(std::get<AudioContent>(clips[1].content).path, "/two.wav");
    EXPECT_EQ(project.warnings,
              (std::vector<std::string>{std::string(kBeta), "Plug-ins and their settings aren't carried over."}));
}

}  // namespace
}  // namespace tolvane
