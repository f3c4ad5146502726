// Path texts in binary project data: UTF-16 runs, the path patterns (checked
// against the regular expression they stand for), resolving, and the text
// fields of FL Studio projects.
#include <gtest/gtest.h>

#include <random>

#include "base/regex.h"
#include "core/parse/path_strings.h"
#include "core/parse/text_decode.h"
#include "tests/fixtures/session_files.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::utf16le;
using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

// The extraction ends each text it finds with one zero byte, so expected values need that byte
// too: nul("Audio") is six bytes long.
std::string nul(std::string text) {
    text.push_back('\0');
    return text;
}

// Runs the library's regular expression over the data and keeps the byte offsets of each whole
// match, begin included and end not. This is the reference that path_pattern_matches is held to,
// so both must report spans in the same order.
Spans regex_spans(std::string_view data, PathPattern pattern) {
    // Compiled once and kept: the character test below calls this helper 194,559 times. InvalidUtf
    // lets the expression search data that is not well-formed UTF-8, which most of the inputs here
    // are not.
    static const Regex audio(path_pattern_source(PathPattern::AudioFiles), Regex::InvalidUtf);
    static const Regex media(path_pattern_source(PathPattern::MediaFiles), Regex::InvalidUtf);
    // Every pattern other than AudioFiles is checked against the media expression, so a new
    // PathPattern value needs its own expression here.
    const Regex& regex = pattern == PathPattern::AudioFiles ? audio : media;
    Spans spans;
    // Group 0 is the whole match and is set for every match, so it can be dereferenced without a
    // check.
    for (const auto& m : regex.match_all(data)) spans.emplace_back(m.groups[0]->begin, m.groups[0]->end);
    return spans;
}

// The cases fix the rules of a run: at least five units, closed by a unit outside the accepted
// range. Five letters pass, four do not, and a run that reaches the end of the data unclosed is
// dropped.
TEST(Utf16Runs, FoundAtEvenThenOddOffsets) {
    // One zero UTF-16 unit. The length is given because a plain literal would end at its first
    // zero byte and make an empty string.
    const std::string z("\0\0", 2);
    EXPECT_EQ(extract_utf16_strings(utf16le("Audio") + z), nul("Audio"));
    EXPECT_EQ(extract_utf16_strings(utf16le("Kick") + z), "");
    EXPECT_EQ(extract_utf16_strings(utf16le("Snare")), "");  // still open at the end
    EXPECT_EQ(extract_utf16_strings("x"), "");
    // A text at an odd offset comes after every text at an even one. (Letters
    // whose units end in 0xD8 or more make no runs across the alignment.)
    const std::string odd_first = "\xd8" + utf16le("\xc3\x98\xc3\x98\xc3\x98\xc3\x98\xc3\x98") + z +
                                  std::string(1, '\0') + utf16le("\xc3\x9c\xc3\x9c\xc3\x9c\xc3\x9c\xc3\x9c") + z;
    // The first text starts at byte 1, and the second at byte 14, after 1 + 10 + 2 + 1 bytes. The
    // even pass runs first, so the later text is listed first. Read at the wrong alignment, the
    // letters become units such as 0xD800 and 0xDC00, which lie outside the range.
    EXPECT_EQ(extract_utf16_strings(odd_first),
              nul("\xc3\x9c\xc3\x9c\xc3\x9c\xc3\x9c\xc3\x9c") + nul("\xc3\x98\xc3\x98\xc3\x98\xc3\x98\xc3\x98"));
    // Units from U+0020 to U+D7FF only: a surrogate pair ends a run.
    EXPECT_EQ(extract_utf16_strings(utf16le("caf\xc3\xa9s \xe6\x97\xa5\xf0\x9f\x8e\xb5!") + z),
              nul("caf\xc3\xa9s \xe6\x97\xa5"));
}

// The whole set is compared, so a path too many fails a case just as a missing one does.
struct FoundCase {
    std::string data;
    PathPattern pattern;
    FoundPathSet found;
};

TEST(PathStrings, FindsPathLikeTexts) {
    const std::string z(1, '\0');
    // Most cases show where a path is cut: at a drive letter, at the earliest home-like folder,
    // after a character such as a quote or a bar, and without the spaces around it. File names
    // have a limit of 255 bytes: 251 letters plus ".wav" is 255 and passes, 252 plus ".wav" is 256
    // and the text is dropped. Names with nothing usable before the extension, or starting with
    // "._", give no path.
    const std::vector<FoundCase> cases = {
        {z + "C:\\Audio\\kick.WAV" + z, PathPattern::AudioFiles, {"C:\\Audio\\kick.WAV"}},
        {z + "C:\\Video\\take.mov" + z, PathPattern::AudioFiles, {}},
        {z + "C:\\Video\\take.mov" + z, PathPattern::MediaFiles, {"C:\\Video\\take.mov"}},
        {z + "name=\"C:\\Audio\\kick.wav" + z, PathPattern::AudioFiles, {"C:\\Audio\\kick.wav"}},
        {z + "junk/Users/me/x.wav" + z, PathPattern::AudioFiles, {"/Users/me/x.wav"}},
        {z + "a/home/b/Users/c.wav" + z, PathPattern::AudioFiles, {"/home/b/Users/c.wav"}},
        {z + "  Audio Files/take 1.wav  " + z, PathPattern::AudioFiles, {"Audio Files/take 1.wav"}},
        {z + "x|Audio/a.wav" + z + "/tmp/.wav" + z + "/tmp/._kick.wav" + z + "/tmp/-.wav" + z,
         PathPattern::AudioFiles,
         {"Audio/a.wav"}},
        {z + "/tmp/" + std::string(251, 'n') + ".wav" + z,
         PathPattern::AudioFiles,
         {"/tmp/" + std::string(251, 'n') + ".wav"}},
        {z + "/tmp/" + std::string(252, 'n') + ".wav" + z, PathPattern::AudioFiles, {}},
        // Found in the bytes and in a UTF-16 run: listed once.
        {z + "D:/a.wav" + z + utf16le("D:/a.wav") + z + z + utf16le("E:\\b.flac") + z + z,
         PathPattern::AudioFiles,
         {"D:/a.wav", "E:\\b.flac"}},
        // The extension must end at a word boundary.
        {z + "/tmp/a.wavx" + z + "/tmp/b.wave" + z, PathPattern::AudioFiles, {"/tmp/b.wave"}},
        // Latin-1 letters as UTF-8 belong to a path; an ill-formed byte ends it.
        {z + "/Users/j\xc3\xb6rg/s.aif" + z + "\xff" + "bad.wav" + z,
         PathPattern::AudioFiles,
         {"/Users/j\xc3\xb6rg/s.aif", "bad.wav"}},
    };
    for (const auto& c : cases) EXPECT_EQ(find_path_strings(c.data, c.pattern), c.found) << c.data;
}

// The matcher must give the same byte spans as the expression, on broken UTF-8 as well, since
// project files are binary and paths sit between arbitrary bytes.
TEST(PathStrings, MatchesAreThoseOfTheRegularExpression) {
    // Hand-picked edges, then random data built from pieces that make matches.
    const std::vector<std::string> edges = {
        "a.wav",
        std::string(500, 'x') + ".wav",
        std::string(399, 'x') + ".wav" + std::string(3, 'y') + ".mp3",
        "\x01.wav.wav..wav",
        ".wav",
        "x.WaV\xc3\xa9.wav",
        "\xc5\xbf.sd2 x.\xc5\xbf"
        "d2 \xe2\x84\xaa.wav \xce\xbc.wav \xe1\xba\x9e.wav \xc5\xb8.wav",
        "\xc3\xa9\xa9.wav \xe2\x82.wav \xf0\x9f\x8e\xb5.wav \xed\xa0\x80.wav \xc0\xaf.wav",
        "a.wav_ b.wav1 c.wav- d.wav\xc3\xa9 e.wav\xe2\x80\x8b f.mp4 g.mp3",
    };
    // The edges cover long runs, overlapping extensions, word boundaries and ill-formed sequences.
    // They also hold U+017F and U+212A, which Unicode case folding equates with s and k, so a
    // matcher that folds only ASCII letters could differ from the expression there.
    for (const auto& data : edges) {
        for (auto pattern : {PathPattern::AudioFiles, PathPattern::MediaFiles}) {
            EXPECT_EQ(path_pattern_matches(data, pattern), regex_spans(data, pattern)) << data;
        }
    }
    // Whole characters are mixed with stray bytes, and neighbours can join: "\xc3" followed by
    // "\x80" becomes one valid letter, while either alone is ill-formed. "_", "9" and "a" after an
    // extension try the word boundary.
    const std::vector<std::string> pieces = {"a",
                                             "Z",
                                             " ",
                                             ".",
                                             ".wav",
                                             ".MP3",
                                             ".mov",
                                             ".wave",
                                             "/",
                                             "\\",
                                             "\xc3\xa9",
                                             "\xc5\xbf",
                                             "\xe2\x84\xaa",
                                             "\x80",
                                             "\xc3",
                                             "\xff",
                                             std::string(1, '\0'),
                                             "_",
                                             "9",
                                             "\xe6\x97\xa5",
                                             "\xf0\x9f\x8e\xb5",
                                             ".sd2",
                                             ".r3d",
                                             "C:\\"};
    // The seed is fixed and the C++ standard defines the generator's output, so a round number in
    // a failure names the same data on every run. Adding or moving a piece changes the data of the
    // rounds.
    std::mt19937 random(20240611);
    for (int round = 0; round < 300; ++round) {
        std::string data;
        // From 0 to 399 pieces, so empty data can come up too.
        const std::size_t count = random() % 400;
        for (std::size_t i = 0; i < count; ++i) data += pieces[random() % pieces.size()];
        for (auto pattern : {PathPattern::AudioFiles, PathPattern::MediaFiles}) {
            // ASSERT stops at the first round that differs, which keeps one mistake from filling
            // the log with hundreds of rounds.
            ASSERT_EQ(path_pattern_matches(data, pattern), regex_spans(data, pattern)) << "round " << round;
        }
    }
}

// Walks the first three Unicode planes from U+0001, so a character class written by hand cannot
// drift from the expression's at a single code point.
TEST(PathStrings, RunClassIsThatOfTheRegularExpression) {
    // Every character before ".wav": in the run exactly when the expression says so.
    for (char32_t c = 1; c < 0x30000; ++c) {
        // The 2,048 surrogates are no characters and have no well-formed UTF-8 encoding.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string data;
        append_utf8(data, c);
        data += ".wav";
        // The code point is printed in hexadecimal, as the character itself may be invisible in
        // the log.
        ASSERT_EQ(path_pattern_matches(data, PathPattern::AudioFiles), regex_spans(data, PathPattern::AudioFiles))
            << "U+" << std::hex << static_cast<std::uint32_t>(c);
    }
}

// What the scans are defined as: the raw bytes, then the whole output of
// the UTF-16 extraction. The scans look only at the runs that can match.
TEST(PathStrings, ScansAgreeWithTheExtractedText) {
    // Single-byte pieces such as "\xd8" and "\xff" shift what follows by one byte, so the UTF-16
    // pieces land at even and at odd offsets. Some of them have no closing zero and can run into
    // the next piece.
    const std::vector<std::string> pieces = {"a",
                                             "Z",
                                             ".",
                                             ":",
                                             "/",
                                             "\\",
                                             std::string(1, '\0'),
                                             std::string(2, '\0'),
                                             utf16le("C:/x.wav"),
                                             utf16le("Audio"),
                                             utf16le(".wav"),
                                             "\xd8",
                                             "\xff",
                                             "/home/u/k.mp3",
                                             "D:\\d",
                                             utf16le("/Users/a/b.aif") + std::string(2, '\0')};
    std::mt19937 random(77);
    for (int round = 0; round < 400; ++round) {
        std::string data;
        const std::size_t count = random() % 200;
        for (std::size_t i = 0; i < count; ++i) data += pieces[random() % pieces.size()];
        // Collects what the plain definition finds, without the shortcuts of the real scan.
        FoundPathSet literal;
        for (const auto& text : {data, extract_utf16_strings(data)}) {
            // Each match is passed to find_path_strings on its own, so both sides cut and filter a
            // match by the same rules. What this compares is therefore where the scan looks; the
            // cutting rules themselves are pinned by FindsPathLikeTexts.
            for (const auto& [begin, end] : path_pattern_matches(text, PathPattern::AudioFiles)) {
                // Any path the literal definition finds must be found, and nothing else.
                FoundPathSet one =
                    find_path_strings(text.substr(begin, end - begin) + std::string(1, '\0'), PathPattern::AudioFiles);
                literal.insert(one.begin(), one.end());
            }
        }
        ASSERT_EQ(find_path_strings(data, PathPattern::AudioFiles), literal) << "round " << round;

        std::vector<std::string> runs;
        // Each run arrives as a view and is copied into a string, so the list does not depend on
        // how long the view stays valid.
        for_each_path_run(data, [&](std::string_view run) { runs.emplace_back(run); });
        std::vector<std::string> expected;
        // A run is a drive with its separator or one of five folder names, then 1 to 300
        // characters. The prefix alone is no run, and control characters end one.
        const Regex run_pattern("(?:[A-Za-z]:[\\\\/]|/(?:Users|Volumes|home|media|mnt)/)[ -~\\x80-\\xff]{1,300}",
                                Regex::InvalidUtf);
        // The raw bytes come first and the extracted text second. Unlike the set above, this list
        // keeps order and duplicates, so a scan that reports a run twice or too early fails.
        for (const auto& text : {data, extract_utf16_strings(data)}) {
            for (const auto& m : run_pattern.match_all(text)) expected.emplace_back(*m.group(0));
        }
        ASSERT_EQ(runs, expected) << "round " << round;
    }
}

// The folder-path scan walks only the bytes around ":" and "/"; what it
// finds must stay exactly what the expression finds.
TEST(PathStrings, PathRunsAreThoseOfTheRegularExpression) {
    // Shared by all the edges and rounds below, so it is compiled only once for this test.
    const Regex run_pattern("(?:[A-Za-z]:[\\\\/]|/(?:Users|Volumes|home|media|mnt)/)[ -~\\x80-\\xff]{1,300}",
                            Regex::InvalidUtf);
    const auto expected_runs = [&](const std::string& data) {
        std::vector<std::string> runs;
        for (const auto& text : {data, extract_utf16_strings(data)}) {
            for (const auto& m : run_pattern.match_all(text)) runs.emplace_back(*m.group(0));
        }
        return runs;
    };
    // Copies the runs in the order of the callbacks, as that order is part of what is compared.
    const auto found_runs = [](const std::string& data) {
        std::vector<std::string> runs;
        for_each_path_run(data, [&](std::string_view run) { runs.emplace_back(run); });
        return runs;
    };
    const std::string z(1, '\0');
    // The length edges depend on the limit of 300. After "C:/", 299 letters and the bar fill one
    // run and the ten b's are left out. With 301 letters the run stops one short, and "D:/x" after
    // the last letter starts a second run. "/Users/x/Volumes/y" stays one run, because the search
    // goes on after the end of a match.
    const std::vector<std::string> edges = {
        "C:\\a",
        "c:/a",
        "1:/a 9:\\a _:/a",
        "C:\\" + z + "C:/",
        "CD:/x",
        "::/a :/a",
        "/Users/x/Volumes/y",
        "/Users/" + z + "/Volumes/v" + z + "/media/m" + z + "/mnt/n" + z + "/home/h",
        "/users/x /HOME/x /opt/x /Userss/x",
        "//home/x ///mnt/y",
        "C:/" + std::string(299, 'a') + "|" + std::string(10, 'b'),
        "C:/" + std::string(301, 'a') + "D:/x",
        "C:/" + std::string(400, 'a') + "/home/u",
        "/mnt/j\xc3\xb6rg \xc2\x80\xc2\xbf\xc3\xbf end",
        "/mnt/a\xc4\x80"
        "b /mnt/a\xc3 /mnt/a\xc3\xc3\xa9 /mnt/a\xc3\xa9\xa9",
        "/mnt/\xc3\xa9 C:\\\xc2\xa0x /mnt/\xe2\x82\xac",
        "\xc3"
        "C:/a \xe2\x82"
        "C:/b \xff/home/c \x80/mnt/d \xf0\x9f\x8e/Users/e",
        "/mnt/a\x7f /mnt/\x1f /mnt/~\t",
        "C:/x\nD:/y\r\nE:\\z",
    };
    for (const auto& data : edges) EXPECT_EQ(found_runs(data), expected_runs(data)) << data;

    // Prefixes come whole and in parts: "C:" followed by "/" makes a drive, "/hom" never completes
    // by itself. Three of the 120-letter pieces in a row pass the limit of 300.
    const std::vector<std::string> pieces = {"a",
                                             "Z",
                                             "7",
                                             " ",
                                             ":",
                                             "/",
                                             "\\",
                                             "C:",
                                             "z:\\",
                                             "/Users/",
                                             "/Volumes/",
                                             "/home/",
                                             "/media/",
                                             "/mnt/",
                                             "/opt/",
                                             "/hom",
                                             z,
                                             "\n",
                                             "\x7f",
                                             "\xc2\xa0",
                                             "\xc3\xa9",
                                             "\xc3",
                                             "\xa9",
                                             "\xc4\x80",
                                             "\xe2\x82\xac",
                                             "\xff",
                                             std::string(120, 'x')};
    std::mt19937 random(515);
    for (int round = 0; round < 500; ++round) {
        std::string data;
        const std::size_t count = random() % 120;
        for (std::size_t i = 0; i < count; ++i) data += pieces[random() % pieces.size()];
        ASSERT_EQ(found_runs(data), expected_runs(data)) << "round " << round;
    }
}

TEST(PathStrings, PathRuns) {
    const std::string z(1, '\0');
    // "/opt/" is not among the known folders, and "/Users/" is followed directly by a zero byte,
    // so neither gives a run.
    const std::string data = z + "D:\\Samples\\Kit" + z + "C:/x" + z + "/home/u/Music" + z + "/opt/no" + z + "/Users/" +
                             z + utf16le("E:\\Wide") + z + z + "/mnt/" + std::string(400, 'm');
    std::vector<std::string> runs;
    for_each_path_run(data, [&](std::string_view run) { runs.emplace_back(run); });
    // The UTF-16 text comes last although it stands before "/mnt/" in the data, because the
    // extracted text is scanned after all the raw bytes. The 400 letters are cut to 300.
    EXPECT_EQ(runs, (std::vector<std::string>{"D:\\Samples\\Kit", "C:/x", "/home/u/Music",
                                              "/mnt/" + std::string(300, 'm'), "E:\\Wide"}));
}

TEST(PathStrings, Resolving) {
    testing::TempDir dir("path-resolve");
    dir.write_file("proj/Audio/b.wav", "x");
    dir.write_file("proj/c.wav", "x");
    // A folder that carries a media file's name: it must not count as an existing file.
    dir.make_dir("proj/folder.wav");
    const fs::path proj = dir / "proj";
    const FoundPathSet found = {"Audio\\b.wav",
                                "C:\\a\\b.wav",
                                "C:rel.wav",
                                "Sub/c.wav",
                                "folder.wav",
                                "gone.wav",
                                (dir / "proj/c.wav").string()};
    // Results follow the byte order of the found texts, not of the resolved paths, so the absolute
    // temporary path comes first. "Sub/c.wav" is not there as written but is found by its file
    // name, which lists proj/c.wav a second time. Texts that begin with a drive stay as they are,
    // and a relative text found nowhere becomes its file name in the fallback folder, marked as
    // missing.
    EXPECT_EQ(resolve_path_strings(found, {proj}, proj / "Audio"),
              (std::vector<MediaRef>{{(dir / "proj/c.wav").string(), true},
                                     {(proj / "Audio/b.wav").string(), true},
                                     {"C:\\a\\b.wav", false},
                                     {"C:rel.wav", false},
                                     {(proj / "c.wav").string(), true},
                                     {(proj / "Audio/folder.wav").string(), false},
                                     {(proj / "Audio/gone.wav").string(), false}}));
    // Without a fallback the texts found nowhere give nothing; the first folder wins.
    EXPECT_EQ(resolve_path_strings({"b.wav", "gone.wav"}, {proj, proj / "Audio"}, std::nullopt),
              (std::vector<MediaRef>{{(proj / "Audio/b.wav").string(), true}}));
}

TEST(FlpText, Utf16OrEightBit) {
    const std::string z("\0\0", 2);
    // The closing zero unit is not part of the text.
    EXPECT_EQ(decode_flp_text(utf16le("Piano") + z), "Piano");
    // Five bytes cannot be whole UTF-16 units; they are read as 8-bit and the closing zero is
    // dropped.
    EXPECT_EQ(decode_flp_text(std::string("Bass\0", 5)), "Bass");
    // The length is even, but read as units neither 0x4241 nor 0x4443 has a zero high byte, so the
    // text stays 8-bit.
    EXPECT_EQ(decode_flp_text("ABCD"), "ABCD");
    // Half the units with a zero high byte are enough; fewer are read as 8-bit.
    EXPECT_EQ(decode_flp_text(utf16le("\xe6\x97\xa5"
                                      "a")),
              "\xe6\x97\xa5"
              "a");
    // The units 0x65E5 and 0x672C have no zero high byte, so the bytes E5 65 2C 67 are read as
    // 8-bit: the first is ill-formed and becomes U+FFFD, the rest is "e,g". The expected literal
    // is split because "\xbd" would otherwise take the "e" as another hexadecimal digit.
    EXPECT_EQ(decode_flp_text(utf16le("\xe6\x97\xa5\xe6\x9c\xac")),
              "\xef\xbf\xbd"
              "e,g");
    // One unit of the two has a zero high byte, which is enough for UTF-16. The unpaired surrogate
    // 0xD800 then becomes U+FFFD and the text after it is kept.
    EXPECT_EQ(decode_flp_text(std::string("\x00\xd8"
                                          "a\0",
                                          4)),
              "\xef\xbf\xbd"
              "a");
    EXPECT_EQ(decode_flp_text(""), "");
    EXPECT_EQ(decode_flp_text("\xff"), "\xef\xbf\xbd");
}

}  // namespace
}  // namespace tolvane
