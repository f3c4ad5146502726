// REAPER projects written from track lists: whole texts with the time and
// the GUIDs fixed, and the rules for folders, names and colours.
#include <gtest/gtest.h>

#include <memory>

#include <fmt/format.h>

#include "core/parse/rpp_line.h"
#include "core/templates/reaper_template.h"

namespace tolvane {
namespace {

// GUIDs 1, 2, 3 ... in REAPER's braced upper-case form.
RppStamps fixed_stamps() {
    // The counter sits behind a shared pointer so that copies of the lambda go on with one
    // sequence instead of restarting it. Each call of fixed_stamps makes a new counter, so a text
    // written with fresh stamps starts again at GUID 1, as expected_text assumes.
    auto counter = std::make_shared<int>(0);
    // Doubled braces are fmt's escape for a literal brace, so the first GUID reads
    // {00000000-0000-4000-8000-000000000001}. The number at the end is the time, which
    // expected_text repeats in the project's header line.
    return RppStamps{[counter] { return fmt::format("{{00000000-0000-4000-8000-{:012}}}", ++*counter); }, 1767225600};
}

// One expected track: its NAME token, PEAKCOL (0 for none) and ISBUS pair.
struct TrackLines {
    // Goes into the text as it stands, so a name that needs quotes must already carry them here.
    const char* name;
    // Zero is free to mean "no line" because even black gives a nonzero value, 16777216.
    int peakcol;
    const char* isbus;
};

// Builds the text by plain concatenation, apart from the writer under test, so that a change in
// spacing, line order or line endings shows up as a difference.
std::string expected_text(const std::string& tempo_line, const std::string& rate_line,
                          const std::vector<TrackLines>& tracks) {
    std::string out =
        "<REAPER_PROJECT 0.1 \"7.0\" 1767225600\n" + tempo_line + "\n" + rate_line + "\n  RECORD_PATH \"Media\" \"\"\n";
    // Counts in step with fixed_stamps: the comparison holds while the writer draws one GUID per
    // track, in track order, and none for anything else.
    int n = 0;
    for (const auto& t : tracks) {
        out += fmt::format("  <TRACK {{00000000-0000-4000-8000-{:012}}}\n    NAME {}\n", ++n, t.name);
        if (t.peakcol != 0) out += fmt::format("    PEAKCOL {}\n", t.peakcol);
        out += fmt::format("    ISBUS {}\n  >\n", t.isbus);
    }
    // Closes the project block opened on the header line; the tracks' own closing marks are
    // indented by two spaces.
    return out + ">\n";
}

TEST(ReaperTemplate, ThePresetsAsWholeTexts) {
    const auto presets = reaper_presets();
    // Must stop the test on a mismatch: the loop below indexes the expected list by the presets'
    // count, so a fifth preset would read past its end.
    ASSERT_EQ(presets.size(), 4u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Band tracking", expected_text("  TEMPO 120 4 4", "  SAMPLERATE 48000 1 0",
                                        {{"Drums", 22701268, "1 1"},
                                         {"Kick", 22701268, "0 0"},
                                         {"Snare", 22701268, "0 0"},
                                         {"\"OH L\"", 22701268, "0 0"},
                                         {"\"OH R\"", 22701268, "2 -1"},
                                         {"Bass", 21668576, "0 0"},
                                         {"\"Gtr 1\"", 21997674, "0 0"},
                                         {"\"Gtr 2\"", 21997674, "0 0"},
                                         {"Keys", 32015946, "0 0"},
                                         {"Vocals", 30829220, "1 1"},
                                         {"\"Lead Vox\"", 30829220, "0 0"},
                                         {"BGV", 30829220, "2 -1"}})},
        {"Mixing",
         expected_text("  TEMPO 120 4 4", "  SAMPLERATE 48000 1 0",
                       {{"Stems", 26775434, "0 0"}, {"Print", 20339455, "0 0"}, {"Reference", 32227419, "0 0"}})},
        {"Podcast", expected_text("  TEMPO 120 4 4", "  SAMPLERATE 48000 1 0",
                                  {{"Host", 26729533, "0 0"},
                                   {"Guest", 32227419, "0 0"},
                                   {"Music", 20822261, "0 0"},
                                   {"SFX", 26775434, "0 0"}})},
        {"Film cue", expected_text("  TEMPO 90 4 4", "  SAMPLERATE 48000 1 0",
                                   {{"Picture", 26775434, "0 0"},
                                    {"\"Dialogue ref\"", 26775434, "0 0"},
                                    {"Score", 30829220, "1 1"},
                                    {"Strings", 30829220, "0 0"},
                                    {"Brass", 30829220, "0 0"},
                                    {"Perc", 30829220, "0 0"},
                                    {"Synths", 32015946, "2 -1"}})},
    };
    for (std::size_t i = 0; i < presets.size(); ++i) {
        EXPECT_EQ(presets[i].first, expected[i].first);
        // New stamps for each preset keep the numbering at 1 for its first track; sharing them
        // would carry the count over from the preset before.
        EXPECT_EQ(write_template_rpp(presets[i].second, fixed_stamps()), expected[i].second) << presets[i].first;
    }
}

TEST(ReaperTemplate, AFiveTrackTemplateWithTwoFoldersQuotesAndColours) {
    // Kick is marked as a child but has no track before it, so it is written as a plain track.
    // Group is followed by a child and opens the folder, and the unnamed track closes it because
    // the next track is not a child.
    const ReaperSpec spec{44100,
                          128.5,
                          7,
                          {{"Kick", "#D4645A", true},     // first: never a child
                           {"Group", "##d4645a", false},  // opens a folder
                           {"it's \"in\"", "d4645a", true},
                           {"", "#fff", true},  // closes it
                           {"'quoted", "", false}}};
    // The expected names show how quotes are chosen: a name with both an apostrophe and double
    // quotes goes in backticks, an empty one becomes a pair of double quotes, and one starting
    // with an apostrophe goes in double quotes.
    EXPECT_EQ(write_template_rpp(spec, fixed_stamps()), expected_text("  TEMPO 128.5 7 4", "  SAMPLERATE 44100 1 0",
                                                                      {{"Kick", 22701268, "0 0"},
                                                                       {"Group", 22701268, "1 1"},
                                                                       {"`it's \"in\"`", 22701268, "0 0"},
                                                                       {"\"\"", 0, "2 -1"},
                                                                       {"\"'quoted\"", 0, "0 0"}}));
}

// A pair depends on a track's own child flag and the next one's. A top-level track followed by a
// child gives "1 1", a child followed by a top-level track or the end gives "2 -1", and the rest
// give "0 0". With two children alone, the first counts as top-level and so opens a folder for the
// second.
TEST(ReaperTemplate, FolderPairs) {
    struct Case {
        std::vector<bool> children;
        std::vector<std::string> pairs;
    };
    const std::vector<Case> cases = {
        {{}, {}},
        {{true}, {"0 0"}},
        {{false, true, false, true, true}, {"1 1", "2 -1", "1 1", "0 0", "2 -1"}},
        {{false, true, true, false}, {"1 1", "0 0", "2 -1", "0 0"}},
        {{true, true}, {"1 1", "2 -1"}},
    };
    for (const auto& c : cases) {
        ReaperSpec spec;
        for (bool child : c.children) spec.tracks.push_back({"T", "", child});
        const std::string text = write_template_rpp(spec, fixed_stamps());
        std::vector<std::string> pairs;
        // Collects the pairs in track order. The 6 is the length of "ISBUS ", and the track name
        // "T" cannot produce a false match.
        for (std::size_t at = text.find("ISBUS "); at != std::string::npos; at = text.find("ISBUS ", at + 1)) {
            pairs.push_back(text.substr(at + 6, text.find('\n', at) - at - 6));
        }
        EXPECT_EQ(pairs, c.pairs) << ::testing::PrintToString(c.children);
    }
}

// The value is 16777216 + blue * 65536 + green * 256 + red. For d4645a that is 16777216 + 90 *
// 65536 + 100 * 256 + 212 = 22701268. The signed cases match reading the six characters as one
// hexadecimal number: "+00001" is blue 1, and "-00001" is -1, whose low 24 bits are all set.
TEST(ReaperTemplate, ColoursAndNames) {
    struct Case {
        std::string color;
        std::string peakcol;  // empty: no line
    };
    const std::vector<Case> colours = {
        {"#d4645a", "22701268"},
        {"#D4645A", "22701268"},
        {"d4645a", "22701268"},
        {"##d4645a", "22701268"},
        {"#000000", "16777216"},
        {"+00001", "16842752"},
        {"-00001", "33554431"},
        {"", ""},
        {"#fff", ""},
        {"red", ""},
        {"#d4645a00", ""},
        {"#g4645a", ""},
        {"#+-0001", ""},
    };
    for (const auto& c : colours) {
        const std::string text = write_template_rpp(ReaperSpec{48000, 120, 4, {{"T", c.color, false}}}, fixed_stamps());
        const auto at = text.find("PEAKCOL ");
        // A missing line becomes an empty string, which is how the cases spell "no colour"; the 8
        // is the length of "PEAKCOL ".
        const std::string got = at == std::string::npos ? "" : text.substr(at + 8, text.find('\n', at) - at - 8);
        EXPECT_EQ(got, c.peakcol) << c.color;
    }
    // A name never breaks its line, and reads back as one token.
    const std::string text = write_template_rpp(ReaperSpec{48000, 120, 4, {{"Lead\nVox", "", false}}}, fixed_stamps());
    // The newline has turned into a space, and the name is quoted to hold that space. Searching
    // with the indent and the line end pins the complete line.
    EXPECT_NE(text.find("    NAME \"Lead Vox\"\n"), std::string::npos) << text;
    EXPECT_EQ(split_rpp_line("NAME \"Lead Vox\""), (std::vector<std::string>{"NAME", "Lead Vox"}));
}

TEST(ReaperTemplate, TwoWritesDifferInTheirGuids) {
    const ReaperSpec spec{48000, 120, 4, {{"A", "", false}}};
    // Both calls leave the stamps to the writer's default; with fixed_stamps the two texts would
    // be equal.
    EXPECT_NE(write_template_rpp(spec), write_template_rpp(spec));
}

}  // namespace
}  // namespace tolvane
