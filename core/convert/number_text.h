#pragma once
// Reading and writing the numbers of project files: one set of rules for
// every conversion reader and writer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// A decimal floating-point number: optional sign, digits with an optional
// fraction (at least one digit on either side of the point), optional
// exponent; or "inf", "infinity", "nan" in any letter case. Nothing else may
// stand in the text, not even white space. Too large gives infinity, too
// small zero.
std::optional<double> parse_decimal(std::string_view text);

// Unsigned decimal integers: optional "+", then digits only, within range.
std::optional<std::uint32_t> parse_u32(std::string_view text);
std::optional<std::uint8_t> parse_u8(std::string_view text);
// Signed 32-bit decimal integer with an optional "+" or "-".
std::optional<std::int32_t> parse_i32(std::string_view text);
// One byte in hexadecimal (digits of either case, optional "+").
std::optional<std::uint8_t> parse_hex_byte(std::string_view text);

// The shortest decimal text that reads back as the same value, never with an
// exponent and without a fraction for whole numbers: 1, 0.25, 0.0000001.
// Infinities are "inf" and "-inf", not-a-number "nan".
std::string format_shortest_decimal(double value);

// A number as an XML attribute value: "inf", "-inf", "NaN", or nine
// correctly rounded fraction digits with trailing zeros (and a lone point)
// removed; "-0" becomes "0".
std::string format_xml_number(double value);

// A size for messages: "1 GiB", "512 MiB".
std::string byte_size_text(std::uint64_t bytes);

// Round half away from zero, then convert with saturation; not-a-number
// gives 0.
std::int64_t round_to_i64(double value);

}  // namespace tolvane
