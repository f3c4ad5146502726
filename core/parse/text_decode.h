#pragma once
// Decoding the text encodings found inside session files into UTF-8.

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane {

// Appends one Unicode scalar value as UTF-8.
void append_utf8(std::string& out, char32_t c);

// UTF-16LE: the byte count is rounded down to an even number; an unpaired
// surrogate becomes U+FFFD.
std::string utf16le_to_utf8(std::string_view bytes);

// UTF-32LE: the byte count is rounded down to a multiple of 4; a unit that is
// no Unicode scalar value (a surrogate, or above U+10FFFF) is dropped.
std::string utf32le_to_utf8(std::string_view bytes);

// Whether the second character of well-formed UTF-8 text is ":" (as in
// "C:foo.wav"): such texts are taken as they stand, never joined to a folder.
bool second_character_is_colon(std::string_view text);

// Whether well-formed UTF-8 text holds a Unicode alphabetic or numeric
// character.
bool contains_alphanumeric(std::string_view text);

}  // namespace tolvane
