/*
 * Converts between text and numbers without regard to the locale, using from_chars and to_chars.
 * The parsers accept a text only when it is consumed to its last character and fits the type, and
 * otherwise return none. The formatters and the rounding give a result for every input, including
 * infinities and not-a-number.
 */
#include "core/convert/number_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace tolvane {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

template <typename T>
std::optional<T> parse_unsigned(std::string_view text, int base) {
    // from_chars rejects a leading "+", so one is removed here; a "-" is left in place and makes
    // an unsigned parse fail.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Comparing `end` refuses trailing text: "12x" stops at the x and gives none. "256" read as a
    // byte fails through `ec`.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::uint8_t> parse_u8(std::string_view text) { return parse_unsigned<std::uint8_t>(text, 10); }

std::optional<std::uint8_t> parse_hex_byte(std::string_view text) { return parse_unsigned<std::uint8_t>(text, 16); }

std::optional<std::int32_t> parse_i32(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars would accept a "-" of its own, so without this digit check "--5" would be read as
    // 5.
    if (text.empty() || !is_digit(text.front())) return std::nullopt;
    // The magnitude needs 64 bits: "-2147483648" is valid, but 2147483648 does not fit 32 bits
    // before it is negated.
    std::int64_t magnitude = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, 10);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

std::string format_xml_number(double value) {
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (std::isnan(value)) return "NaN";
    // The largest double has 309 integer digits; sign, point and nine decimals still fit.
    std::array<char, 400> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 9);
    if (ec != std::errc()) return "0";
    std::string text(buffer.data(), end);
    while (!text.empty() && text.back() == '0') text.pop_back();
    // With nine decimals a point is present, so stripping zeros stops there: 100 becomes "100.",
    // then "100".
    if (!text.empty() && text.back() == '.') text.pop_back();
    if (text == "-0") text = "0";
    return text;
}

std::string byte_size_text(std::uint64_t bytes) {
    constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    // Whole GiB only, so 1.5 GiB reads "1536 MiB"; below that, MiB are rounded down.
    if (bytes >= kGiB && bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GiB";
    if (bytes >= kMiB) return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

std::int64_t round_to_i64(double value) {
    if (std::isnan(value)) return 0;
    const double rounded = std::round(value);
    // 2^63 is exactly representable; anything at or above it saturates.
    constexpr double kLimit = 9223372036854775808.0;
    if (rounded >= kLimit) return std::numeric_limits<std::int64_t>::max();
    // -2^63 itself fits the integer type, hence "<" here against ">=" above.
    if (rounded < -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(rounded);
}

}  // namespace tolvane
