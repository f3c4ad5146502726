#pragma once
// The number syntaxes session files are read with. Nothing but the number
// may stand in the text, not even white space.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// An optional sign, then digits with an optional fraction and exponent (at
// least one digit before or after the point), or inf, infinity or nan in any
// letter case.
std::optional<double> parse_decimal_float(std::string_view text);

// The same, but only a finite value counts: what a reader keeps as a tempo
// or a position (a stored record must read back).
std::optional<double> parse_finite_decimal(std::string_view text);

// An optional "+" and one or more digits, at most 4294967295.
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text);

// A float as unsigned 32-bit with saturation: negative and NaN give 0,
// values above the range its top, fractions cut off.
std::uint32_t saturate_to_u32(double value);

// The shortest decimal form that reads back as the same float, without an
// exponent and without a fraction when whole: 1, 0.5, 1000000, 0.0000001;
// "inf", "-inf" and "NaN" for the others.
std::string plain_decimal_text(double value);

}  // namespace tolvane
