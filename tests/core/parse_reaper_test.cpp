// REAPER project lines and the REAPER reader.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/parse/reaper_reader.h"
#include "core/parse/rpp_line.h"
#include "tests/fixtures/session_files.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using Tokens = std::vector<std::string>;

// A quote character opens a quoted token only at the start of a token, and the same character
// closes it, even with no space after it. So 'it''s.wav' gives two tokens, it and s.wav, rather
// than an escaped quote, and "a"b gives a and b. A quote inside a bare word, as in ab"cd, is plain
// text, and a backslash escapes nothing.
TEST(RppLine, Tokens) {
    struct Case {
        std::string line;
        Tokens tokens;
    };
    const std::vector<Case> cases = {
        {"  NAME   \"My Track\"  ", {"NAME", "My Track"}},
        {"FILE 'it''s.wav'", {"FILE", "it", "s.wav"}},
        {"X \"unclosed text", {"X", "unclosed text"}},
        {"N `say \"hi\" 'x'`", {"N", "say \"hi\" 'x'"}},
        {"", {}},
        {" \t\r\xe3\x80\x80 ", {}},
        {"\"\"", {""}},
        {"\"a\"b", {"a", "b"}},
        {"ab\"cd", {"ab\"cd"}},
        {"P C:\\x\\y.wav", {"P", "C:\\x\\y.wav"}},
        {"A\xc2\xa0"
         "B",
         {"A", "B"}},  // no-break space separates
    };
    for (const auto& c : cases) EXPECT_EQ(split_rpp_line(c.line), c.tokens) << c.line;
}

// The leading K puts the quoted text in second place, as an argument on a project line. The empty
// string must therefore come back as a token of its own, or the count would be 1.
TEST(RppLine, QuotedTokensReadBack) {
    for (const std::string token : {"plain", "two words", "\"q", "it's \"x\"", "a\"b'c`d e", "", "`tick"}) {
        const Tokens tokens = split_rpp_line("K " + rpp_quote(token));
        ASSERT_EQ(tokens.size(), 2u) << token;
        // This text holds a space and all three quote characters, so none of them can enclose it
        // unchanged. The expected result gives up the double quote, which reads back as a single
        // quote, while the backtick stays.
        if (token == "a\"b'c`d e") {
            EXPECT_EQ(tokens[1], "a'b'c`d e");
        } else {
            EXPECT_EQ(tokens[1], token);
        }
    }
}

// The lines field may hold several project lines, since a region needs two of them. The markers
// are listed in the order the reader returns them, by position rather than by line.
struct MarkerCase {
    std::string lines;
    std::vector<Marker> markers;
};

TEST(ReaperReader, MarkersAndRegions) {
    // The tokens after MARKER are an id, a position, a name and a flag. Odd flags (1, +1, 3) open
    // or close a region; 0, 2, a missing flag and texts that are no unsigned 32-bit number (-1,
    // 1a, 4294967296) give a plain marker. An unreadable or missing position counts as 0, but nan
    // and inf drop the marker. A region that is never closed yields nothing. At equal positions
    // the entry completed first stays first, so region comes before plain at 10.
    const std::vector<MarkerCase> cases = {
        {"MARKER 3 12.5 Verse 0", {{"Verse", 12.5, {}}}},
        {"MARKER 3 12.5", {{"", 12.5, {}}}},
        {"MARKER 3 abc Verse 0", {{"Verse", 0, {}}}},
        {"MARKER", {{"", 0, {}}}},
        {"MARKER 2 20 Chorus 1\nMARKER 2 40 \"\" 1", {{"Chorus", 20, 40}}},
        {"MARKER 5 10 Alone 1", {}},
        {"MARKER 1 1 a +1\nMARKER 1 2 b 3", {{"a", 1, 2}}},
        {"MARKER 1 1 a -1", {{"a", 1, {}}}},
        {"MARKER 1 1 a 1a", {{"a", 1, {}}}},
        {"MARKER 1 1 a 2", {{"a", 1, {}}}},
        {"MARKER 1 1 a 4294967296", {{"a", 1, {}}}},
        {"MARKER 1 1 a \"\"", {{"a", 1, {}}}},
        // A plain marker at 30, a region from 10 closed later, a plain marker at 10 after it.
        {"MARKER 1 30 late 0\nMARKER 2 10 region 1\nMARKER 2 15 x 1\nMARKER 3 10 plain 0",
         {{"region", 10, 15}, {"plain", 10, {}}, {"late", 30, {}}}},
        // Lines of one id pair up in turn; the name of a closing line is not used.
        {"MARKER 7 1 first 1\nMARKER 7 2 second 1\nMARKER 7 3 third 1\nMARKER 7 4 x 1\nMARKER 7 5 open 1",
         {{"first", 1, 2}, {"third", 3, 4}}},
        // Positions that are not finite numbers are dropped, so the record reads back.
        {"MARKER 1 nan a 0\nMARKER 2 inf b 0\nMARKER 3 1 c 1\nMARKER 3 -inf d 1\nMARKER 4 2 e 0", {{"e", 2, {}}}},
        {"marker 1 1 lower 0", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(read_reaper_project(c.lines, "/p").markers, c.markers) << c.lines;
}

TEST(ReaperReader, TempoSampleRateTracksAndPlugins) {
    // Unusable lines come before the good ones, and another good one follows, so that each single
    // value shows which line wins. For the tempo, abc and inf are passed over, 128 is taken and
    // the later 90 is ignored.
    const std::string text =
        "<REAPER_PROJECT 0.1\n"
        "  TEMPO abc 4 4\n  TEMPO inf\n  TEMPO 128 4 4\n  TEMPO 90\n"
        "  SAMPLERATE 0\n  SAMPLERATE -1\n  SAMPLERATE 48000 0 0\n  SAMPLERATE 44100\n"
        "  <TRACK {A}\n    <TRACKX\n\t<TRACK\n  <TRAC\n"
        "  <VST \"VST3: Pro-Q 3 (FabFilter)\" x.vst3\n  <VSTi \"VSTi: no\"\n  <AUX \"no\"\n"
        "  <JS utility/volume \"\"\n  <JS\t\"tab\"\n  <CLAP\n  <LV2 \"  spaced  \" x\n"
        "  <DX \"\"\n  <VIDEO_EFFECT \"Video processor\" 0\n  <AU \"AU: Chorus\"\n  <VST \"VST3: Pro-Q 3 "
        "(FabFilter)\"\n"
        "  <VST \"VST: ReaEQ\" FILE /not/media.wav\n"
        ">\n";
    const ParsedSession s = read_reaper_project(text, "/p");
    EXPECT_EQ(s.tempo, 128.0);
    // Both 0 and -1 are passed over as rates, so the first positive one is kept and 44100 comes
    // too late.
    EXPECT_EQ(s.sample_rate, 48000u);
    // Tracks are counted by how the line begins, so <TRACK {A}, <TRACKX and the bare <TRACK make
    // three, while <TRAC is too short.
    EXPECT_EQ(s.track_count, 3u);
    // Names are trimmed, sorted without regard to case and listed once. VSTi and AUX are not among
    // the keywords taken, a tab after <JS does not match where a space does, and the CLAP and DX
    // lines carry no name. VST3: sorts before VST: because the digit 3 has a lower code than the
    // colon.
    EXPECT_EQ(s.plugins, (std::vector<std::string>{"AU: Chorus", "spaced", "utility/volume", "Video processor",
                                                   "VST3: Pro-Q 3 (FabFilter)", "VST: ReaEQ"}));
    // The word FILE inside a VST line names no media, because a keyword counts only as the first
    // token.
    EXPECT_TRUE(s.media.empty());
    EXPECT_EQ(s.time_unit, "seconds");
    EXPECT_TRUE(s.track_names.empty());

    // With no text at all the track count is a known 0, while tempo and sample rate stay unset.
    const ParsedSession empty = read_reaper_project("", "/p");
    EXPECT_EQ(empty.track_count, 0u);
    EXPECT_EQ(empty.tempo, std::nullopt);
    EXPECT_EQ(empty.sample_rate, std::nullopt);
}

TEST(ReaperReader, MediaResolvedAgainstTheFolder) {
    testing::TempDir dir("reaper-media");
    const fs::path kick = dir.write_file("Audio/kick.wav", "x");
    const std::string text =
        "FILE \"Audio/kick.wav\"\n"
        "    FILE 'Audio/kick.wav' 1\n"
        "FILE \"Audio/gone.wav\"\n"
        "FILE \"C:\\Users\\me\\snare.wav\"\n"
        "FILE\nFILE \"\"\nfile \"lower.wav\"\n"
        "FILE " +
        kick.string() + "\n";
    const ParsedSession s = read_reaper_project(text, dir.path());
    // The relative and absolute spellings of kick.wav resolve to one path and so make one entry. A
    // FILE line with no path or an empty one, and the lower-case keyword, add nothing. The Windows
    // path is kept as written and counts as missing along with gone.wav, which makes two.
    EXPECT_EQ(s.media, (std::vector<MediaRef>{{(dir / "Audio/gone.wav").string(), false},
                                              {kick.string(), true},
                                              {"C:\\Users\\me\\snare.wav", false}}));
    EXPECT_EQ(s.missing_media, 2u);
}

// Projects saved on Windows write relative media with backslashes; they
// name files beside the project wherever it is read.
TEST(ReaperReader, WindowsRelativeMediaUseBackslashes) {
    testing::TempDir dir("reaper-windows");
    const fs::path take = dir.write_file("Recordings/take.mp3", "x");
    const fs::path deep = dir.write_file("Audio/Drums/kick.wav", "x");
    // On a POSIX file system a backslash is an ordinary name character, so this creates a folder
    // really called odd\name.
    const fs::path odd = dir.write_file("odd\\name/a.wav", "x");
    // The header tells whether the project was saved on Windows, and both win64 and x64 count as
    // such. It matters only for a path that mixes both slashes, since a path with backslashes
    // alone is converted under any of these headers.
    const struct {
        const char* header;
        const char* file;
        MediaRef media;
    } cases[] = {
        {"<REAPER_PROJECT 0.1 \"7.27/win64\" 1700000000", "Recordings\\take.mp3", {take.string(), true}},
        {"<REAPER_PROJECT 0.1 \"5.70/x64\" 1500000000", "Audio\\Drums\\kick.wav", {deep.string(), true}},
        // Made elsewhere, a text of backslashes alone is still a Windows path.
        {"<REAPER_PROJECT 0.1 \"7.0/linux-x86_64\" 1", "Recordings\\take.mp3", {take.string(), true}},
        {"", "Recordings\\take.mp3", {take.string(), true}},
        // Made elsewhere with "/" too, the backslash belongs to a name.
        {"<REAPER_PROJECT 0.1 \"7.0/macOS-arm64\" 1", "odd\\name/a.wav", {odd.string(), true}},
        {"<REAPER_PROJECT 0.1 \"7.0/win64\" 1", "C:\\Audio\\x.wav", {"C:\\Audio\\x.wav", false}},
    };
    for (const auto& c : cases) {
        const std::string text = fmt::format("{}\n  <SOURCE WAVE\n    FILE \"{}\"\n  >\n", c.header, c.file);
        EXPECT_EQ(read_reaper_project(text, dir.path()).media, std::vector<MediaRef>{c.media}) << c.header << c.file;
    }
}

// The reader looks closely only at lines that may start with a keyword;
// every way of writing one must still be read, and nothing else.
TEST(ReaperReader, KeywordLinesHoweverWritten) {
    // The shift gives 1,048,576 characters, enough to pass the reader's limit on a line; the short
    // line after it must still be read.
    const std::string long_path(std::size_t{1} << 20, 'x');
    // Literals are split after a hex escape because a following a, b or F would be taken as
    // another hex digit. An unclosed quote before FILE makes the rest of the line one token, so no
    // keyword is found, and FILE"c.wav" is a single bare word for the same reason as ab"cd.
    const struct {
        std::string text;
        std::vector<std::string> media;
    } cases[] = {
        {"\"FILE\" \"a.wav\"", {"/p/a.wav"}},
        {"'FILE' b.wav\n`FILE` c.wav", {"/p/b.wav", "/p/c.wav"}},
        {"\"FILE b.wav", {}},
        {"FILE\xc2\xa0"
         "a.wav",
         {"/p/a.wav"}},  // no-break space
        {"FILE\xe2\x80\x8a"
         "a.wav",
         {"/p/a.wav"}},  // hair space
        {"FILE\xe2\x80\xa8"
         "a.wav\nFILE\xe1\x9a\x80"
         "b.wav",
         {"/p/a.wav", "/p/b.wav"}},
        {"FILE\xe2\x80\x8b"
         "a.wav",
         {}},                                        // zero width space is no white space
        {"FILE\xc2 a.wav\nFILE\xe2\x80 b.wav", {}},  // ill-formed: not a separator
        {"FILE\x0b"
         "a.wav\nFILE\t\t\"b.wav\"\t1",
         {"/p/a.wav", "/p/b.wav"}},
        {"FILEX a.wav\nFILES b.wav\nFILE\"c.wav\"\nfile d.wav", {}},
        {"\xe3\x80\x80"
         "FILE a.wav\n\xc2\x85"
         "FILE b.wav",
         {"/p/a.wav", "/p/b.wav"}},
        {"\tFILE a.wav\r\n  FILE \"b.wav\" 0\r\n", {"/p/a.wav", "/p/b.wav"}},
        {"FILE \"a b.wav   ", {"/p/a b.wav"}},  // open quote runs to the trimmed end
        {"FILE `l \"m\" 'n'.wav` 1", {"/p/l \"m\" 'n'.wav"}},
        {"FILE \"\xff.wav\"", {"/p/\xef\xbf\xbd.wav"}},
        {"FILE \"caf\xc3\xa9.wav\"", {"/p/caf\xc3\xa9.wav"}},
        {"FILE \"" + long_path + "\"\nFILE a.wav", {"/p/a.wav"}},  // a line too long to split is passed over
        {"\"<REAPER_PROJECT\" 0.1 \"7.27/win64\"\nFILE \"Rec/x\\y.wav\"", {"/p/Rec/x/y.wav"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> paths;
        // Only paths are compared, as nothing under /p is expected to exist.
        for (const MediaRef& m : read_reaper_project(c.text, "/p").media) paths.push_back(m.path);
        // Cutting the text to 80 characters keeps the megabyte-long case from flooding a failure
        // message.
        EXPECT_EQ(paths, c.media) << c.text.substr(0, 80);
    }
    // A letter such as é directly after TEMPO continues the word, so it is no keyword, whereas
    // U+0085 and the no-break space end it.
    const struct {
        std::string text;
        std::optional<double> tempo;
    } tempos[] = {
        {"\"TEMPO\" 97", 97.0},
        {"TEMPO\xc2\x85"
         "96",
         96.0},
        {"TEMPO\xc2\xa0"
         "95 4 4",
         95.0},
        {"TEMPOS 94\nTEMPO\xc3\xa9 93\n'TEMPO 92'", std::nullopt},
        {"`SAMPLERATE` 1\n\"TEMPO\"\t\"91\"", 91.0},
    };
    for (const auto& c : tempos) EXPECT_EQ(read_reaper_project(c.text, "/p").tempo, c.tempo) << c.text;
}

TEST(ReaperReader, LineEndingsDoNotMatter) {
    const std::string lf = "TEMPO 100\nSAMPLERATE 96000\nMARKER 1 2 \"A B\" 0\n<TRACK\n";
    std::string crlf;
    for (char c : lf) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    const ParsedSession expected = read_reaper_project(lf, "/p");
    EXPECT_EQ(read_reaper_project(crlf, "/p"), expected);
    // Removing two characters takes off the final CR and LF together, so the last line, <TRACK,
    // ends with the text and must still be counted.
    EXPECT_EQ(read_reaper_project(crlf.substr(0, crlf.size() - 2), "/p"), expected);
    EXPECT_EQ(read_reaper_project(lf.substr(0, lf.size() - 1), "/p"), expected);
    EXPECT_EQ(expected.markers, (std::vector<Marker>{{"A B", 2, {}}}));
}

TEST(ReaperReader, GeneratedProject) {
    testing::TempDir dir("reaper-generated");
    dir.write_file("Audio/track 1 take 1.wav", "x");
    const testing::ReaperShape shape{.tracks = 3, .items = 2, .markers = 2};
    const ParsedSession s = read_reaper_project(testing::reaper_project_text(shape), dir.path());
    EXPECT_EQ(s.track_count, 3u);
    EXPECT_EQ(s.tempo, 120.0);
    EXPECT_EQ(s.sample_rate, 48000u);
    // Three tracks with two items each refer to six different files, and only the one written
    // above exists, which leaves five missing.
    EXPECT_EQ(s.media.size(), 6u);
    EXPECT_EQ(s.missing_media, 5u);
    EXPECT_EQ(s.plugins, (std::vector<std::string>{"utility/volume", "VST3: ReaEQ (Cockos)"}));
    EXPECT_EQ(s.markers, (std::vector<Marker>{
                             {"Marker 1", 0, {}}, {"Region 1", 2, 6}, {"Marker 2", 8, {}}, {"Region 2", 10, 14}}));
}

}  // namespace
}  // namespace tolvane
