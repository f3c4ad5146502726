// The media references of REAPER projects: which lines are FILE lines, and
// the one rewrite of them that history restores, organizing and gathering
// share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/parse/rpp_file_lines.h"

namespace tolvane {
namespace {

// The name becomes part of the test's own name, so it must be unique and hold only letters, digits
// and underscores. The refs are the expected paths in line order, without their quotes.
struct RefsCase {
    const char* name;
    std::string text;
    std::vector<std::string> refs;
};

class RppFileRefs : public ::testing::TestWithParam<RefsCase> {};

TEST_P(RppFileRefs, ReadsThePathOfEachFileLine) { EXPECT_EQ(rpp_file_refs(GetParam().text), GetParam().refs); }

// White space before the keyword is skipped, but the keyword itself must be upper case and
// followed by a space, so a tab after it disqualifies the line. Any of the three quote characters
// may enclose a path, which lets the back-quoted case keep its inner double quotes.
INSTANTIATE_TEST_SUITE_P(
    Lines, RppFileRefs,
    ::testing::Values(
        RefsCase{"indented_by_spaces_and_tabs", "  FILE a.wav\n\t\tFILE \"b c.wav\" 1\n", {"a.wav", "b c.wav"}},
        RefsCase{"crlf_endings", "FILE 'x.wav'\r\nFILE y.wav\r\n", {"x.wav", "y.wav"}},
        RefsCase{"tab_after_keyword_is_no_file_line", "FILE\tx.wav\n", {}},
        RefsCase{"lower_case_keyword_is_no_file_line", "file x.wav\n", {}},
        RefsCase{"one_token_only", "FILE \n  FILE\n", {}},
        RefsCase{"empty_quoted_path_is_skipped", "FILE \"\"\nFILE z.wav", {"z.wav"}},
        RefsCase{"other_keywords", "FILENAME x.wav\nRECORD_PATH Media \"\"\n", {}},
        RefsCase{"last_line_without_line_feed", "<SOURCE\nFILE `q \"1\".wav`", {"q \"1\".wav"}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Accepts each reference it is given, so the rewritten line count equals the number of FILE lines
// that carry a path.
std::optional<std::string> to_media_folder(const std::string& reference) { return "Media/" + reference; }

TEST(RewriteRppFileLines, KeepsIndentationEndingAndOtherTokensAndNothingElse) {
    const std::string text =
        "<REAPER_PROJECT\r\n"
        "    FILE kick.wav   1  \"a b\"\r\n"
        "  NAME \"FILE x\"\n"
        "\tFILE \"snare one.wav\"\n"
        "FILE last.wav";
    // The NAME line only mentions FILE inside a value, so three lines count. On a rewritten line
    // the indentation and the line ending survive, but runs of spaces between tokens shrink to
    // one. Quotes appear only where a token holds a space.
    const auto out = rewrite_rpp_file_lines(text, to_media_folder);
    EXPECT_EQ(out.lines, 3u);
    EXPECT_EQ(out.text,
              "<REAPER_PROJECT\r\n"
              "    FILE Media/kick.wav 1 \"a b\"\r\n"
              "  NAME \"FILE x\"\n"
              "\tFILE \"Media/snare one.wav\"\n"
              "FILE Media/last.wav");
}

TEST(RewriteRppFileLines, LeavesLinesTheCallerDeclinesOrThatCannotBeQuoted) {
    const std::string text = "FILE keep.wav\nFILE quotes.wav\nFILE change.wav\n";
    const auto out = rewrite_rpp_file_lines(text, [](const std::string& reference) -> std::optional<std::string> {
        if (reference == "keep.wav") return std::nullopt;
        // This path holds all three quote characters, so none is left to enclose it. The line then
        // stays as it was and is not counted, just like the declined one, leaving a count of 1.
        if (reference == "quotes.wav") return "a\"b'c`d.wav";
        return "new.wav";
    });
    EXPECT_EQ(out.lines, 1u);
    EXPECT_EQ(out.text, "FILE keep.wav\nFILE quotes.wav\nFILE new.wav\n");
}

TEST(RewriteRppFileLines, ATextWithoutFileLinesComesBackByteForByte) {
    // Mixed line endings, an empty line, a FILE without a path and a missing final line feed must
    // all survive.
    const std::string text = "<REAPER_PROJECT 0.1\n  TEMPO 120\r\n\n  FILE\n>";
    const auto out = rewrite_rpp_file_lines(text, to_media_folder);
    EXPECT_EQ(out.lines, 0u);
    EXPECT_EQ(out.text, text);
}

}  // namespace
}  // namespace tolvane
