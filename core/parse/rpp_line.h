#pragma once
// The one tokenizer of REAPER project lines, and its counterpart that quotes
// a token so the tokenizer reads it back unchanged.

#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// Tokens of one line: white space separates them; a token opened by ", ' or
// ` runs to the same quote (or the end of the line) and may be empty; there
// is no escape character.
std::vector<std::string> split_rpp_line(std::string_view line);
// The same tokens of a line that is well-formed UTF-8, as views into it.
// `tokens` is cleared first, so one vector can serve many lines.
void split_valid_rpp_line(std::string_view line, std::vector<std::string_view>& tokens);

// The written form of one token: as it is when it needs no quotes, else in
// the first quote character it does not contain; a text holding all three
// has its double quotes turned into single ones. "" for the empty text.
std::string rpp_quote(std::string_view token);

// Whether a Unicode scalar value is white space to REAPER lines (the Unicode
// White_Space set).
bool is_rpp_white_space(char32_t c);

}  // namespace tolvane
