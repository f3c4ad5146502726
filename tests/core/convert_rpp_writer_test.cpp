// The REAPER project text written from the conversion model, with the GUIDs
// and the header time fixed.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/convert/rpp_reader.h"
#include "core/convert/rpp_writer.h"
#include "core/parse/rpp_line.h"

namespace tolvane {
namespace {

// Builds models in code, writes them as REAPER text and checks that text whole or line by line, in
// some tests by reading it back too. The stamps returned here make the output repeatable: GUIDs
// count up as {G1}, {G2} and the header time is constant. The counter sits behind a shared_ptr so
// that copies of the callback go on with one sequence, and each call of this function starts a new
// one. Most tests go through write() and pick lines out with rpp_lines_with.
RppStamps writer_stamps() {
    auto counter = std::make_shared<int>(0);
    return RppStamps{[counter] { return fmt::format("{{G{}}}", ++*counter); }, 1700000000};
}

// New stamps are made for each call, so writing the same project twice gives the same text.
std::string write(const ConvProject& project) { return write_rpp_project(project, writer_stamps()); }

// The lines that start with `key` (after indentation), in order.
std::vector<std::string> rpp_lines_with(const std::string& text, std::string_view key) {
    std::vector<std::string> found;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // For a last line without a newline, end is npos and the count becomes very large; substr
        // cuts it at the end of the text, and the check below then leaves the loop.
        std::string line = text.substr(start, end - start);
        const std::size_t first = line.find_first_not_of(' ');
        // This is a plain prefix match, so a key that begins a longer word needs its trailing
        // space, as in "E ".
        if (first != std::string::npos && line.compare(first, key.size(), key) == 0)
            found.push_back(line.substr(first));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return found;
}

ConvTrack track(std::string name, std::vector<ConvTrack> children = {}) {
    ConvTrack t;
    t.name = std::move(name);
    t.children = std::move(children);
    return t;
}

TEST(RppWriter, GoldenProject) {
    ConvProject project;
    project.tempo = 120;
    project.time_sig_num = 3;
    project.time_sig_den = 4;
    project.sample_rate = 44100;
    // GUIDs are drawn in writing order, so these three markers take G1 to G3 before the first
    // track. The region becomes two lines with the number 2, of which only the first has a GUID.
    project.markers = {{"Intro", 0, std::nullopt}, {"Chorus", 10.5, 20.25}, {"End", 30, std::nullopt}};
    ConvTrack drums = track("Drums");
    // REAPER stores blue in the high byte and red in the low one: 0x80 * 65536 + 0xff * 256 + 0 is
    // 8453888, and the 16777216 that marks a colour as set makes it 25231104.
    drums.color = "#00ff80";
    drums.volume = 0.5;
    drums.pan = -0.25;
    drums.solo = true;
    // After the content come position, length, fade in, fade out and mute. The upper-case
    // extension must still give a VORBIS source, while the path keeps its case.
    drums.clips.push_back(ConvClip{"kick loop", AudioContent{"/media/Kick.OGG", 1.5}, 2, 4, 0.1, 0.2, true});
    ConvTrack keys = track("Keys");
    // The clip length is in seconds but the notes are in quarters. At 120 bpm, 2 seconds are 4
    // quarters or 3840 ticks; the note-off lies at 960, so the closing event follows 2880 ticks
    // later.
    keys.clips.push_back(ConvClip{"", MidiContent{{{0, 1, 100 / 127.0, 60, 0}}}, 0, 2, 0, 0, false});
    // Tracks are copied into Band, so drums and keys have to be complete by this line. Keys is the
    // last child and therefore carries the "2 -1" that closes the folder.
    project.tracks = {track("Band", {drums, keys})};

    EXPECT_EQ(write(project),
              "<REAPER_PROJECT 0.1 \"7.0\" 1700000000\n"
              "  TEMPO 120 3 4\n"
              "  SAMPLERATE 44100 1 0\n"
              "  RECORD_PATH \"Media\" \"\"\n"
              "  MARKER 1 0 Intro 0 0 1 B {G1} 0\n"
              "  MARKER 2 10.5 Chorus 1 0 1 R {G2} 0\n"
              "  MARKER 2 20.25 \"\" 1\n"
              "  MARKER 3 30 End 0 0 1 B {G3} 0\n"
              "  <TRACK {G4}\n"
              "    NAME Band\n"
              "    VOLPAN 1 0 -1 -1 1\n"
              "    MUTESOLO 0 0 0\n"
              "    ISBUS 1 1\n"
              "  >\n"
              "  <TRACK {G5}\n"
              "    NAME Drums\n"
              "    PEAKCOL 25231104\n"
              "    VOLPAN 0.5 -0.25 -1 -1 1\n"
              "    MUTESOLO 0 2 0\n"
              "    ISBUS 0 0\n"
              "    <ITEM\n"
              "      POSITION 2\n"
              "      LENGTH 4\n"
              "      FADEIN 1 0.1 0 1 0 0 0\n"
              "      FADEOUT 1 0.2 0 1 0 0 0\n"
              "      MUTE 1 0\n"
              "      IGUID {G6}\n"
              "      NAME \"kick loop\"\n"
              "      SOFFS 1.5\n"
              "      <SOURCE VORBIS\n"
              "        FILE /media/Kick.OGG\n"
              "      >\n"
              "    >\n"
              "  >\n"
              "  <TRACK {G7}\n"
              "    NAME Keys\n"
              "    VOLPAN 1 0 -1 -1 1\n"
              "    MUTESOLO 0 0 0\n"
              "    ISBUS 2 -1\n"
              "    <ITEM\n"
              "      POSITION 0\n"
              "      LENGTH 2\n"
              "      FADEIN 1 0 0 1 0 0 0\n"
              "      FADEOUT 1 0 0 1 0 0 0\n"
              "      MUTE 0 0\n"
              "      IGUID {G8}\n"
              "      NAME \"\"\n"
              "      SOFFS 0\n"
              "      <SOURCE MIDI\n"
              "        HASDATA 1 960 QN\n"
              "        E 0 90 3c 64\n"
              "        E 960 80 3c 00\n"
              "        E 2880 b0 7b 00\n"
              "      >\n"
              "    >\n"
              "  >\n"
              ">\n");
}

TEST(RppWriter, EmptyProjectIsTheHeaderAndTheClosingLine) {
    EXPECT_EQ(write(ConvProject{}),
              "<REAPER_PROJECT 0.1 \"7.0\" 1700000000\n  TEMPO 120 4 4\n  SAMPLERATE 48000 1 0\n"
              "  RECORD_PATH \"Media\" \"\"\n>\n");
}

TEST(RppWriter, FolderValuesCloseEveryFolderTheLastBranchEnds) {
    struct Case {
        std::vector<ConvTrack> tracks;
        std::vector<std::string> isbus;
    };
    // A track with children opens one level, and the last leaf of a branch closes every level that
    // ends with it. C alone under B under A closes two, "2 -2". With D after B it closes only B,
    // and D closes A.
    const Case cases[] = {
        {{track("A", {track("B"), track("C")}), track("D")}, {"ISBUS 1 1", "ISBUS 0 0", "ISBUS 2 -1", "ISBUS 0 0"}},
        {{track("A", {track("B", {track("C")})})}, {"ISBUS 1 1", "ISBUS 1 1", "ISBUS 2 -2"}},
        {{track("A", {track("B", {track("C")}), track("D")})}, {"ISBUS 1 1", "ISBUS 1 1", "ISBUS 2 -1", "ISBUS 2 -1"}},
        {{track("A"), track("B")}, {"ISBUS 0 0", "ISBUS 0 0"}},
    };
    for (const auto& c : cases) {
        ConvProject project;
        project.tracks = c.tracks;
        EXPECT_EQ(rpp_lines_with(write(project), "ISBUS"), c.isbus);
        // What the writer nests, the reader nests the same way.
        EXPECT_EQ(read_rpp_model(write(project), "/").tracks, c.tracks);
    }
}

TEST(RppWriter, ColoursAndSourceTypes) {
    // Leading # signs are stripped and digits after the sixth are ignored, so "##ff0000" and
    // "#FF0000aa" both count as red. Too few digits or a non-hex digit give no PEAKCOL line at
    // all, rather than a wrong colour.
    const std::pair<const char*, std::vector<std::string>> colours[] = {
        {"#00ff80", {fmt::format("PEAKCOL {}", 128 * 65536 + 255 * 256 + 16777216)}},
        {"#ff0000", {"PEAKCOL 16777471"}},
        {"##ff0000", {"PEAKCOL 16777471"}},
        {"#FF0000aa", {"PEAKCOL 16777471"}},
        {"#abc", {}},
        {"#gg0000", {}},
    };
    for (const auto& [colour, expected] : colours) {
        ConvProject project;
        project.tracks = {track("T")};
        project.tracks[0].color = colour;
        EXPECT_EQ(rpp_lines_with(write(project), "PEAKCOL"), expected) << colour;
    }
    // The source type follows the extension whatever its case, and WAVE is used when there is
    // none. The dot in "dir.d/file" belongs to the folder and must not be taken for the start of
    // an extension.
    const std::pair<const char*, const char*> sources[] = {
        {"a.WAV", "<SOURCE WAVE"},  {"a.Aiff", "<SOURCE WAVE"},     {"a.OGG", "<SOURCE VORBIS"},
        {"a.flac", "<SOURCE FLAC"}, {"a.mp3", "<SOURCE MP3"},       {"a.opus", "<SOURCE OPUS"},
        {"noext", "<SOURCE WAVE"},  {"dir.d/file", "<SOURCE WAVE"},
    };
    for (const auto& [path, expected] : sources) {
        ConvProject project;
        project.tracks = {track("T")};
        project.tracks[0].clips.push_back(ConvClip{"", AudioContent{path, 0}, 0, 1, 0, 0, false});
        EXPECT_EQ(rpp_lines_with(write(project), "<SOURCE"), std::vector<std::string>{expected}) << path;
    }
}

// The clip length is given in seconds and the notes in quarters, so the tempo moves only the
// closing event. The space in "E " keeps the match to event lines.
std::vector<std::string> midi_lines(std::vector<ConvNote> notes, double length, double tempo = 120) {
    ConvProject project;
    project.tempo = tempo;
    project.tracks = {track("T")};
    project.tracks[0].clips.push_back(ConvClip{"", MidiContent{std::move(notes)}, 0, length, 0, 0, false});
    return rpp_lines_with(write(project), "E ");
}

TEST(RppWriter, MidiEvents) {
    using Lines = std::vector<std::string>;
    // Deltas count from the previous event: the note ends at 960 and the clip at 3840, which
    // leaves 2880.
    EXPECT_EQ(midi_lines({{0, 1, 100 / 127.0, 60, 0}}, 2),
              (Lines{"E 0 90 3c 64", "E 960 80 3c 00", "E 2880 b0 7b 00"}));
    // Zero length still lasts a tick; velocities 0 and 1.0 give 01 and 7f;
    // channels wrap at 16.
    EXPECT_EQ(midi_lines({{0, 0, 0, 60, 17}}, 0), (Lines{"E 0 91 3c 01", "E 1 81 3c 00", "E 0 b0 7b 00"}));
    // Half a second at 120 bpm is 960 ticks, the very tick of the note-off, so the end event
    // follows with a delta of 0. A clip shorter than its notes also gets 0, never a negative
    // delta.
    EXPECT_EQ(midi_lines({{0, 1, 1.0, 61, 0}}, 0.5), (Lines{"E 0 90 3d 7f", "E 960 80 3d 00", "E 0 b0 7b 00"}));
    // Back to back on one key: the off comes first so the notes don't cut
    // each other.
    EXPECT_EQ(midi_lines({{1, 1, 0.5, 60, 0}, {0, 1, 0.5, 60, 0}}, 1),
              (Lines{"E 0 90 3c 40", "E 960 80 3c 00", "E 0 90 3c 40", "E 960 80 3c 00", "E 0 b0 7b 00"}));
    // No notes: the end event alone; a tempo of 0 counts as 1.
    EXPECT_EQ(midi_lines({}, 2), (Lines{"E 3840 b0 7b 00"}));
    // At 1 bpm, 60 seconds are a single quarter, hence 960 ticks.
    EXPECT_EQ(midi_lines({}, 60, 0), (Lines{"E 960 b0 7b 00"}));
}

TEST(RppWriter, SortMidiEventsIsStableByTickThenOffsFirstThenKey) {
    // Five events share tick 5. The controller and the note-off precede the note-ons, and within
    // each group the lower key comes first, so B0 with key 1 passes 80 with key 70. The two
    // note-ons for key 60 differ only in velocity and must stay in the order given, 2 before 3.
    std::vector<RppMidiEvent> events{{5, 0x90, 64, 1}, {5, 0x80, 70, 0}, {0, 0x91, 10, 1},
                                     {5, 0x90, 60, 2}, {5, 0xB0, 1, 0},  {5, 0x90, 60, 3}};
    sort_midi_events(events);
    std::vector<std::tuple<std::int64_t, int, int, int>> order;
    for (const auto& e : events) order.emplace_back(e.tick, e.status, e.key, e.velocity);
    EXPECT_EQ(order,
              (std::vector<std::tuple<std::int64_t, int, int, int>>{{0, 0x91, 10, 1},
                                                                    {5, 0xB0, 1, 0},
                                                                    {5, 0x80, 70, 0},
                                                                    {5, 0x90, 60, 2},
                                                                    {5, 0x90, 60, 3},
                                                                    {5, 0x90, 64, 1}}));
}

TEST(RppWriter, UntrustedTextCannotBreakALine) {
    ConvProject project;
    project.markers = {{"line\none\rtwo", 0, std::nullopt}};
    // If the line breaks were written as they are, this name would close the track and open
    // another. Each break has to become a space.
    project.tracks = {track("A\nNAME evil\n>\n<TRACK")};
    project.tracks[0].clips.push_back(
        ConvClip{"tab\there", AudioContent{"/x/a\n  >\n<ITEM.wav", 0}, 0, 1, 0, 0, false});
    // A REAPER field is quoted with a character it doesn't contain, and this name uses all three.
    // The writer must give one up: the double quote turns into a single one, as the last check
    // shows.
    project.tracks[0].clips.push_back(ConvClip{"q \"'`", AudioContent{"/y.wav", 0}, 0, 1, 0, 0, false});
    const std::string text = write(project);
    // The names and the path hold "<TRACK" and "<ITEM" too, so these counts hold only if that text
    // never begins a line of its own.
    EXPECT_EQ(rpp_lines_with(text, "<TRACK").size(), 1u);
    EXPECT_EQ(rpp_lines_with(text, "<ITEM").size(), 2u);
    EXPECT_EQ(rpp_lines_with(text, "NAME \"A"), std::vector<std::string>{"NAME \"A NAME evil > <TRACK\""});
    // Two breaks become one space each. With the two spaces already before ">", three stand there
    // now, and splitting still yields a single path field.
    EXPECT_EQ(split_rpp_line(rpp_lines_with(text, "FILE").at(0)),
              (std::vector<std::string>{"FILE", "/x/a   > <ITEM.wav"}));
    EXPECT_EQ(split_rpp_line(rpp_lines_with(text, "MARKER").at(0)).at(3), "line one two");
    // The reader gets the cleaned texts back.
    const ConvProject back = read_rpp_model(text, "/");
    ASSERT_EQ(back.tracks.size(), 1u);
    EXPECT_EQ(back.tracks[0].name, "A NAME evil > <TRACK");
    EXPECT_EQ(back.tracks[0].clips.at(0).name, "tab here");
    EXPECT_EQ(back.tracks[0].clips.at(1).name, "q ''`");
}

TEST(RppWriter, GuidsAreVersionFourInBracesAndUpperCase) {
    const std::string guid = rpp_guid();
    // 36 characters of GUID plus two braces make 38. The opening brace shifts the positions by
    // one, so the version digit is at 15 and the variant digit at 20.
    ASSERT_EQ(guid.size(), 38u);
    EXPECT_EQ(guid.front(), '{');
    EXPECT_EQ(guid.back(), '}');
    EXPECT_EQ(guid[15], '4');
    EXPECT_NE(std::string("89AB").find(guid[20]), std::string::npos);
    EXPECT_EQ(guid.find_first_of("abcdef"), std::string::npos);
    // Two calls must differ, since a constant would pass the checks on form.
    EXPECT_NE(rpp_guid(), guid);
}

}  // namespace
}  // namespace tolvane
