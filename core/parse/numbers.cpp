/*
 * Converts between numbers and the plain text forms session files use, without regard to the
 * locale. Parsing is strict: the whole text must be the number, or there is no result. In the
 * other direction, plain_decimal_text moves the decimal point of the scientific form by hand.
 */
#include "core/parse/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "base/text.h"

namespace tolvane {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether `text` (sign already removed) is digits with an optional fraction
// and exponent, with at least one digit in the mantissa.
bool is_plain_decimal(std::string_view text) {
    std::size_t i = 0;
    std::size_t mantissa_digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++mantissa_digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) ++i, ++mantissa_digits;
    }
    if (mantissa_digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        const std::size_t exponent_start = i;
        while (i < text.size() && is_digit(text[i])) ++i;
        if (i == exponent_start) return false;
    }
    // Anything left over, such as a space or a unit, makes the text no number.
    return i == text.size();
}

}  // namespace

std::optional<double> parse_decimal_float(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const std::string lower = ascii_lower(text);
    if (lower == "inf" || lower == "infinity") {
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (lower == "nan") {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return negative ? -nan : nan;
    }
    // Screens out what from_chars would take by itself, such as the second sign in "+-5" or the
    // form "nan(1)".
    if (!is_plain_decimal(text)) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Out of range: from_chars leaves the value alone, but the number is
    // still one (it overflows to infinity or underflows to zero).
    if (ec == std::errc::result_out_of_range) {
        const auto e = text.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && text.substr(e + 1).starts_with('-');
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    // The sign was removed before parsing and is put back here, so "-0" gives negative zero.
    return negative ? -value : value;
}

std::optional<double> parse_finite_decimal(std::string_view text) {
    auto value = parse_decimal_float(text);
    // Catches "inf" and "nan" as well as numbers too large for a double, such as "1e999".
    if (value && !std::isfinite(*value)) return std::nullopt;
    return value;
}

std::optional<std::uint32_t> parse_u32_decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so the 64-bit value never goes past 42949672959 and cannot
        // wrap, however long the text. 4294967295 passes and 4294967296 does not.
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::uint32_t saturate_to_u32(double value) {
    // Converting a NaN or an out-of-range double to an integer is undefined, so these cases are
    // settled before the cast.
    if (std::isnan(value) || value <= 0) return 0;
    if (value >= 4294967295.0) return UINT32_MAX;
    return static_cast<std::uint32_t>(value);
}

std::string plain_decimal_text(double value) {
    // NaN and the infinities are answered first because their text has no exponent for the code
    // below to find.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Shortest round-trip digits in scientific form, then the point moved.
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits += c;
    }
    int exponent = 0;
    // from_chars accepts a leading "-" but not a "+", so the "+" is stepped over.
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    const int point = exponent + 1;  // digits before the decimal point
    // The value is below 1: 0.05 is "5e-02", so point is -1 and one zero goes between "0." and the
    // 5.
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        // A whole number: 1000000 is "1e+06", so point is 7 and six zeros follow the 1. Zero
        // itself comes out as "0".
        out += digits;
        out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        // The point falls inside the digits: 1234.5 gives the digits 12345 and point 4.
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

}  // namespace tolvane
