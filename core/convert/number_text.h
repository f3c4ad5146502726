#pragma once
// Reading and writing the numbers of project files: one set of rules for
// every conversion reader and writer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// Conversions read decimals and 32-bit unsigned integers with the session
// readers' rules (core/parse/numbers.h); these are the other forms.

// An unsigned byte in decimal: optional "+", then digits only, at most 255.
std::optional<std::uint8_t> parse_u8(std::string_view text);
// Signed 32-bit decimal integer with an optional "+" or "-".
std::optional<std::int32_t> parse_i32(std::string_view text);
// One byte in hexadecimal (digits of either case, optional "+").
std::optional<std::uint8_t> parse_hex_byte(std::string_view text);

// A number as an XML attribute value: "inf", "-inf", "NaN", or nine
// correctly rounded fraction digits with trailing zeros (and a lone point)
// removed; "-0" becomes "0".
std::string format_xml_number(double value);

// A size for messages: "1 GiB", "512 MiB", "100 bytes".
std::string byte_size_text(std::uint64_t bytes);

// Round half away from zero, then convert with saturation; not-a-number
// gives 0.
std::int64_t round_to_i64(double value);

}  // namespace tolvane
