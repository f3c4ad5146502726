// Reading REAPER project text into the conversion model, from hand-written
// project texts.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/convert/rpp_reader.h"

namespace tolvane {
namespace {

// Feeds short REAPER project texts to read_rpp_model and compares the model with expected values.
// The helpers build a text from the inside out: midi_notes wraps events in a MIDI source,
// read_item wraps an item in a track, read_rpp wraps that in the project block, and only_clip
// takes the single clip back out. The tables of cases show that an unreadable field falls back to
// its default by itself instead of failing the read. kFolder is the folder given to the reader,
// and relative media paths are expected below it.
const std::filesystem::path kFolder = "/songs/A";

ConvProject read_rpp(std::string_view body) {
    return read_rpp_model(fmt::format("<REAPER_PROJECT 0.1 \"7.0\" 1\n{}\n>\n", body), kFolder);
}

// One track holding one item whose body is `item`.
ConvProject read_item(std::string_view item) { return read_rpp(fmt::format("<TRACK\nNAME T\n<ITEM\n{}\n>\n>", item)); }

// The returned reference points into the project, so the caller must keep that project alive while
// using it. With another number of tracks or clips the failure is recorded and a static empty clip
// is returned; being static, it outlives the call and the test can run on.
const ConvClip& only_clip(const ConvProject& project) {
    static const ConvClip none;
    if (project.tracks.size() != 1 || project.tracks[0].clips.size() != 1) {
        ADD_FAILURE() << "expected one track with one clip";
        return none;
    }
    return project.tracks[0].clips[0];
}

TEST(RppReader, ProjectSettings) {
    struct Case {
        const char* lines;
        double tempo;
        std::uint32_t num, den, rate;
    };
    // Fields are read independently: "TEMPO x 3 8" keeps the tempo of 120 but still takes 3/8, and
    // "TEMPO 90 6" takes the default denominator. A sample rate loses its fraction, so 44100.7
    // gives 44100. Zero and negative rates give the default, and 1e20 stops at the largest 32-bit
    // value instead of wrapping.
    const Case cases[] = {
        {"TEMPO 90", 90, 4, 4, 48000},
        {"TEMPO 90 6", 90, 6, 4, 48000},
        {"TEMPO x 3 8", 120, 3, 8, 48000},
        {"TEMPO", 120, 4, 4, 48000},
        {"TEMPO 100 y z", 100, 4, 4, 48000},
        {"SAMPLERATE 44100.7 0 0", 120, 4, 4, 44100},
        {"SAMPLERATE 0", 120, 4, 4, 48000},
        {"SAMPLERATE -1", 120, 4, 4, 48000},
        {"SAMPLERATE 1e20", 120, 4, 4, 4294967295u},
        {"", 120, 4, 4, 48000},
    };
    for (const auto& c : cases) {
        const ConvProject project = read_rpp(c.lines);
        EXPECT_EQ(project.tempo, c.tempo) << c.lines;
        EXPECT_EQ(project.time_sig_num, c.num) << c.lines;
        EXPECT_EQ(project.time_sig_den, c.den) << c.lines;
        EXPECT_EQ(project.sample_rate, c.rate) << c.lines;
        EXPECT_TRUE(project.name.empty());
    }
}

TEST(RppReader, TextWithoutBlocksGivesTheDefaults) {
    // Settings count only inside a project block, so the bare "TEMPO 90" leaves the tempo at 120.
    // Stray closing lines and an unclosed quote must not throw either.
    for (std::string_view text : {"", "TEMPO 90\n", ">\n>\n", "garbage \"unclosed\n"}) {
        const ConvProject project = read_rpp_model(text, kFolder);
        EXPECT_TRUE(project.tracks.empty());
        EXPECT_EQ(project.tempo, 120);
        EXPECT_EQ(project.sample_rate, 48000u);
    }
}

TEST(RppReader, TrackFields) {
    struct Case {
        const char* lines;
        std::optional<std::string> color;
        double volume, pan;
        bool mute, solo;
    };
    // A colour counts only with the 0x1000000 bit set, and its lowest byte is red: 16777471 is
    // 16777216 + 255, hence #ff0000, while a plain 255 is no colour. Mute needs the exact text
    // "1", so "01" leaves the track unmuted. Solo accepts other values than 1, as the 2 in "1 2 0"
    // shows.
    const Case cases[] = {
        {"PEAKCOL 16777471", "#ff0000", 1, 0, false, false},
        {"PEAKCOL 255", std::nullopt, 1, 0, false, false},
        {"PEAKCOL 33554431", "#ffffff", 1, 0, false, false},
        {"PEAKCOL nope", std::nullopt, 1, 0, false, false},
        {"VOLPAN 0.5 -0.25 -1 -1 1", std::nullopt, 0.5, -0.25, false, false},
        {"VOLPAN x", std::nullopt, 1, 0, false, false},
        {"MUTESOLO 1 2 0", std::nullopt, 1, 0, true, true},
        {"MUTESOLO 0 0 0", std::nullopt, 1, 0, false, false},
        {"MUTESOLO 1", std::nullopt, 1, 0, true, false},
        {"MUTESOLO 01 1", std::nullopt, 1, 0, false, true},
    };
    for (const auto& c : cases) {
        // The doubled braces are fmt's escape for literal ones, so the track line reads "<TRACK
        // {G}".
        const ConvProject project = read_rpp(fmt::format("<TRACK {{G}}\nNAME \"Lead Vox\"\n{}\n>", c.lines));
        ASSERT_EQ(project.tracks.size(), 1u) << c.lines;
        const ConvTrack& track = project.tracks[0];
        EXPECT_EQ(track.name, "Lead Vox");
        EXPECT_EQ(track.color, c.color) << c.lines;
        EXPECT_EQ(track.volume, c.volume) << c.lines;
        EXPECT_EQ(track.pan, c.pan) << c.lines;
        EXPECT_EQ(track.mute, c.mute) << c.lines;
        EXPECT_EQ(track.solo, c.solo) << c.lines;
    }
}

// The track names of a tree, "A(B,C),D".
std::string shape(const std::vector<ConvTrack>& tracks) {
    std::string out;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (i) out += ",";
        out += tracks[i].name;
        // The recursion puts brackets only around tracks that have children, so an empty folder
        // and a plain track look the same in the result.
        if (!tracks[i].children.empty()) out += "(" + shape(tracks[i].children) + ")";
    }
    return out;
}

TEST(RppReader, FoldersFollowIsbus) {
    struct Case {
        std::vector<const char*> isbus;  // one per track, named A, B, C, …
        const char* shape;
    };
    // A first number of 1 opens a folder, and 2 closes as many as the negative count says, after
    // the track itself has been placed. Closing more than are open stops at the top: "2 -3" with
    // two open puts D there, and "2 -1" with none open does nothing. An unreadable count closes
    // one folder, and folders still open at the end keep their tracks.
    const Case cases[] = {
        {{"1 1", "0 0", "2 -1", "0 0"}, "A(B,C),D"},
        {{"1 1", "1 1", "2 -3", "0 0"}, "A(B(C)),D"},
        {{"1 1", "1 1", "2 -2"}, "A(B(C))"},
        {{"1 1", "0 0", "0 0"}, "A(B,C)"},
        {{"2 -1", "0 0"}, "A,B"},
        {{"1 1", "2 x", "0 0"}, "A(B),C"},
        {{"", "", ""}, "A,B,C"},
    };
    for (const auto& c : cases) {
        std::string body;
        char name = 'A';
        for (const char* isbus : c.isbus) {
            // An empty entry leaves out the ISBUS line altogether and leaves a blank line in its
            // place, which the reader has to pass over.
            body += fmt::format("<TRACK\nNAME {}\n{}\n>\n", name++, *isbus ? fmt::format("ISBUS {}", isbus) : "");
        }
        EXPECT_EQ(shape(read_rpp(body).tracks), c.shape) << body;
    }
}

TEST(RppReader, AudioItemFieldsAndPaths) {
    const ConvProject project = read_item(
        "POSITION 1.5\nLENGTH 2\nFADEIN 1 0.1 0\nFADEOUT 1 0.2 0\nMUTE 1 0\nNAME kick\nSOFFS 0.25\n"
        "<SOURCE WAVE\nFILE \"Media/kick one.wav\"\n>");
    const ConvClip& clip = only_clip(project);
    EXPECT_EQ(clip.name, "kick");
    EXPECT_EQ(clip.position, 1.5);
    EXPECT_EQ(clip.length, 2);
    EXPECT_EQ(clip.fade_in, 0.1);
    EXPECT_EQ(clip.fade_out, 0.2);
    EXPECT_TRUE(clip.mute);
    // Wrapping the expected value in ClipContent compares the kind of content together with its
    // fields. The quoted name keeps its space and is joined to kFolder.
    EXPECT_EQ(clip.content, ClipContent(AudioContent{"/songs/A/Media/kick one.wav", 0.25}));
}

TEST(RppReader, AbsolutePathsStayAsWritten) {
    // Drive letters and network shares must be recognised by their text. On a POSIX system
    // std::filesystem takes "C:\Samples\kick.wav" for a relative path, and relying on it alone
    // would put kFolder in front.
    for (std::string_view path : {"C:\\Samples\\kick.wav", "\\\\server\\share\\k.wav", "/abs/k.wav"}) {
        const ConvProject project = read_item(fmt::format("<SOURCE WAVE\nFILE \"{}\"\n>", path));
        EXPECT_EQ(std::get<AudioContent>(only_clip(project).content).path, path);
    }
}

TEST(RppReader, TakesAndSections) {
    // The selected second take wins: its name, offset and source.
    const ConvProject takes = read_item(
        "NAME first\nSOFFS 1\n<SOURCE WAVE\nFILE a.wav\n>\nTAKE SEL\nNAME second\nSOFFS 2\n<SOURCE WAVE\nFILE "
        "b.wav\n>");
    EXPECT_EQ(only_clip(takes).name, "second");
    EXPECT_EQ(only_clip(takes).content, ClipContent(AudioContent{"/songs/A/b.wav", 2}));
    EXPECT_EQ(takes.warnings, std::vector<std::string>{"Items with several takes keep only their active take."});

    // A section adds its start to the take's offset.
    const ConvProject section = read_item("SOFFS 1\n<SOURCE SECTION\nSTARTPOS 2.5\n<SOURCE FLAC\nFILE x.flac\n>\n>");
    // The offsets add up: 1 from SOFFS and 2.5 from STARTPOS give 3.5. The file comes from the
    // source nested in the section.
    EXPECT_EQ(only_clip(section).content, ClipContent(AudioContent{"/songs/A/x.flac", 3.5}));

    // Items that give no clip.
    for (std::string_view item : {"NAME none", "<SOURCE\n>", "<SOURCE EMPTY\n>", "<SOURCE WAVE\n>",
                                  "<SOURCE SECTION\nSTARTPOS 1\n>", "<SOURCE SECTION\n<SOURCE\n>\n>"}) {
        // The track itself must remain, or at(0) would throw. Only the item is dropped when it has
        // no source, an empty one, or one that names no file, whether directly or inside a
        // section.
        EXPECT_TRUE(read_item(item).tracks.at(0).clips.empty()) << item;
    }
}

TEST(RppReader, SkippedItemsAreWarnedOnce) {
    const ConvProject project = read_rpp(
        "<TRACK\n<FXCHAIN\n<VST \"VST: EQ\" eq.dll\n>\n>\n<VOLENV2\n>\n"
        "<ITEM\n<SOURCE VIDEO\nFILE v.mp4\n>\n>\n<ITEM\n<SOURCE VIDEO\nFILE w.mp4\n>\n>\n"
        "<ITEM\n<SOURCE MIDI\nFILE x.mid\n>\n>\n<ITEM\nPLAYRATE 1.5 1 0\n<SOURCE WAVE\nFILE a.wav\n>\n>\n"
        "<ITEM\nPLAYRATE 1.0000001\n<SOURCE WAVE\nFILE a.wav\n>\n>\n>\n"
        "<TRACK\n<FXCHAIN\nBYPASS 0\n>\n<PANENV2\n>\n>\n"
        "<TEMPOENVEX\nPT 0 120\nPT 10 90\n>");
    // The comparison covers order as well as text. The tempo envelope comes last in the input but
    // its warning is expected first, so warnings don't follow the order in which their causes are
    // found. Two videos, two FX chains and two envelopes give one line each.
    EXPECT_EQ(project.warnings, (std::vector<std::string>{
                                    "Tempo changes were flattened to the starting tempo.",
                                    "Plug-ins and their settings aren't carried over.",
                                    "Automation isn't carried over.",
                                    "Video items were skipped.",
                                    "MIDI items that reference .mid files were skipped.",
                                    "Items with a changed playback rate play at normal speed.",
                                }));
    // Five items go in. The two videos and the .mid reference are dropped, and the two items with
    // a PLAYRATE line stay as clips.
    EXPECT_EQ(project.tracks.at(0).clips.size(), 2u);

    // One tempo point and an empty FX chain warn of nothing.
    EXPECT_TRUE(read_rpp("<TEMPOENVEX\nPT 0 120\n>\n<TRACK\n<FXCHAIN\n>\n>").warnings.empty());
}

// Events are written as "E delta status key velocity", with the delta in ticks since the previous
// event and the rest in hex. An empty list comes back when the clip isn't MIDI, and the notes are
// copied out before the local project goes away.
std::vector<ConvNote> midi_notes(std::string_view events, std::string_view hasdata = "HASDATA 1 960 QN") {
    const ConvProject project = read_item(fmt::format("<SOURCE MIDI\n{}\n{}\n>", hasdata, events));
    const auto* midi = std::get_if<MidiContent>(&only_clip(project).content);
    return midi ? midi->notes : std::vector<ConvNote>{};
}

TEST(RppReader, MidiNotesPairOnsWithOffs) {
    using NoteList = std::vector<ConvNote>;
    // Status 90 is a note-on for channel 0, 3c is key 60 and 64 is velocity 100, kept as a
    // fraction of 127. The 960 ticks up to the note-off, divided by the resolution of 960, make a
    // length of one quarter.
    EXPECT_EQ(midi_notes("E 0 90 3c 64\nE 960 80 3c 00"), (NoteList{{0, 1, 0x64 / 127.0, 60, 0}}));
    // A note-on of velocity 0 closes the note.
    EXPECT_EQ(midi_notes("E 0 91 3c 64\nE 480 91 3c 00"), (NoteList{{0, 0.5, 100 / 127.0, 60, 1}}));
    // Overlapping notes on one key close oldest first.
    EXPECT_EQ(midi_notes("E 0 90 3c 10\nE 960 90 3c 20\nE 960 80 3c 00\nE 960 80 3c 00"),
              (NoteList{{0, 2, 0x10 / 127.0, 60, 0}, {1, 2, 0x20 / 127.0, 60, 0}}));
    // An off at the tick of its on lasts one tick; an off without an on and
    // controllers only move time; notes left open are dropped.
    EXPECT_EQ(midi_notes("E 0 b0 07 64\nE 960 80 3c 00\nE 0 90 40 7f\nE 0 80 40 00\nE 0 90 41 7f"),
              (NoteList{{1, 1 / 960.0, 1, 64, 0}}));
    // Notes come out sorted by start.
    EXPECT_EQ(midi_notes("E 0 90 3c 64\nE 480 90 3e 64\nE 480 80 3e 00\nE 0 80 3c 00"),
              (NoteList{{0, 1, 100 / 127.0, 60, 0}, {0.5, 0.5, 100 / 127.0, 62, 0}}));
    // A source without events still has to give a clip, since only_clip would otherwise record a
    // failure.
    EXPECT_TRUE(midi_notes("").empty());
}

TEST(RppReader, MidiResolutionFallsBackTo960WhenUnusable) {
    // The resolution divides tick counts, so zero, negative, infinite, NaN, absent and unreadable
    // values can't be used. With the fallback of 960 in place, the 960 ticks between on and off
    // make a length of 1.
    for (std::string_view hasdata :
         {"HASDATA 1 0 QN", "HASDATA 1 -480 QN", "HASDATA 1 inf QN", "HASDATA 1 nan QN", "HASDATA 1", "HASDATA 1 x"}) {
        const auto notes = midi_notes("E 0 90 3c 64\nE 960 80 3c 00", hasdata);
        ASSERT_EQ(notes.size(), 1u) << hasdata;
        EXPECT_EQ(notes[0].length, 1) << hasdata;
    }
    // A usable resolution must be honoured, or 480 ticks would come out as half a quarter.
    EXPECT_EQ(midi_notes("E 0 90 3c 64\nE 480 80 3c 00", "HASDATA 1 480 QN").at(0).length, 1);
}

TEST(RppReader, TolerantOfUnclosedAndStrayBlocks) {
    // The text ends with four blocks open. The reader has to treat its end as closing them all, or
    // the item and its track would be lost.
    const ConvProject project =
        read_rpp_model("<REAPER_PROJECT\n<TRACK\nNAME A\n<ITEM\nLENGTH 1\n<SOURCE WAVE\nFILE a.wav\n", kFolder);
    ASSERT_EQ(project.tracks.size(), 1u);
    EXPECT_EQ(project.tracks[0].clips.size(), 1u);
    // The leading ">" closes nothing and is passed over. The second TRACK comes after the project
    // block has ended, so only the first is counted.
    EXPECT_EQ(read_rpp_model(">\n<REAPER_PROJECT\n<TRACK\n>\n>\n<TRACK\n>\n", kFolder).tracks.size(), 1u);
}

}  // namespace
}  // namespace tolvane
