#pragma once
// Unicode text rules shared by the whole program.

#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// Full Unicode lower-case mapping (final sigma included), locale-neutral.
std::string unicode_lower(std::string_view text);
// Full Unicode upper-case mapping, locale-neutral ("ß" becomes "SS").
std::string unicode_upper(std::string_view text);
// ASCII-only lower-case; other bytes unchanged.
std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);
// Removes characters with the Unicode White_Space property from both ends.
std::string_view trim_unicode(std::string_view text);
// Removes every character with the Unicode White_Space property.
std::string remove_unicode_white_space(std::string_view text);
// Replaces ill-formed UTF-8 sequences with U+FFFD.
std::string to_valid_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
// Compares two secrets byte for byte whatever the first difference, so the
// time taken says nothing about the secret; an empty expected secret never matches.
bool secrets_equal(std::string_view given, std::string_view expected);
// Whether every byte of the text is plain ASCII.
bool is_ascii(std::string_view text);

// Number of Unicode scalar values in well-formed UTF-8 text.
std::size_t utf8_length(std::string_view text);

// Paths and other texts longer than this many characters are shortened in
// messages.
inline constexpr std::size_t kMessageTextLimit = 160;
// A path (or any text) as a message quotes it: as it is up to
// kMessageTextLimit characters; longer, its start and its end (where the
// file name is) around "…", cut between characters.
std::string shorten_for_message(std::string_view text);
// The maximal runs of alphanumeric characters (Unicode letters and
// numbers), in order: "Beats 2024" gives "Beats" and "2024".
std::vector<std::string_view> alphanumeric_words(std::string_view text);
// Whether the text is not empty and every character is a Unicode number.
bool all_numeric(std::string_view text);

// The number of Unicode scalar values two well-formed UTF-8 texts share at
// their start.
std::size_t common_prefix_length(std::string_view a, std::string_view b);

// Replaces every occurrence of `from` in `text` with `to`, left to right; a
// replacement is never searched again. An empty `from` changes nothing.
void replace_all(std::string& text, std::string_view from, std::string_view to);

}  // namespace tolvane
