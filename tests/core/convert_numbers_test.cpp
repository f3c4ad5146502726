// How conversions read and write numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/convert/number_text.h"
#include "core/parse/numbers.h"

namespace tolvane {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The REAPER writer writes its numbers in this form.
TEST(ConvertNumbers, ShortestDecimalHasNoExponentAndNoTrailingFraction) {
    // 0.1 must come out as the shortest digits that still mean the same double, not its long exact
    // expansion. Very large and very small values are written out in full, without an exponent.
    const std::pair<double, const char*> cases[] = {
        {1.0, "1"},
        {0.25, "0.25"},
        {120, "120"},
        {0.0000001, "0.0000001"},
        {-3.5, "-3.5"},
        {0.1, "0.1"},
        {1e21, "1000000000000000000000"},
        {44100.5, "44100.5"},
        {kInf, "inf"},
        {-kInf, "-inf"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(plain_decimal_text(value), text) << value;
    // Every written value reads back as itself.
    for (double value : {1.0 / 3.0, 2.0 / 3.0, 123.456789012345, 1e-300, 6.02214076e23}) {
        // The comparison is exact, with no tolerance. 1e-300 is written as 299 zeros after the
        // point and then a 1.
        EXPECT_EQ(parse_decimal_float(plain_decimal_text(value)), value);
    }
}

TEST(ConvertNumbers, XmlNumbersHaveAtMostNineRoundedFractionDigits) {
    // The ninth digit is rounded, not cut: 2/3 ends in 7. Values that round to zero lose their
    // sign, so -0.0000000001 gives "0" and not "-0".
    const std::pair<double, const char*> cases[] = {
        {120, "120"},
        {0.5, "0.5"},
        {1.0 / 3.0, "0.333333333"},
        {2.0 / 3.0, "0.666666667"},
        {0.0000000001, "0"},
        {-0.0000000001, "0"},
        {-0.0, "0"},
        {1e21, "1000000000000000000000"},
        {kInf, "inf"},
        {-kInf, "-inf"},
        {std::nan(""), "NaN"},
        {2.0 / 60.0, "0.033333333"},
        {-1.25, "-1.25"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(format_xml_number(value), text) << value;
}

// The conversion readers read their numbers with these rules.
TEST(ConvertNumbers, DecimalsFollowTheUsualSyntaxOnly) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // The whole text has to be a number: spaces, a comma or "0x10" reject it instead of yielding
    // the part before them. Out-of-range values are still accepted, with 1e400 becoming infinity
    // and 1e-400 becoming 0.
    const Case cases[] = {
        {"120", 120},
        {"0.5", 0.5},
        {"-3", -3},
        {"1e-3", 0.001},
        {"2e3", 2000},
        {"+7", 7},
        {".5", 0.5},
        {"5.", 5},
        {"inf", kInf},
        {"-inf", -kInf},
        {"Infinity", kInf},
        {"1e400", kInf},
        {"-1e400", -kInf},
        {"1e-400", 0},
        {"", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1,5", std::nullopt},
        {"0x10", std::nullopt},
        {"e5", std::nullopt},
        {"1e", std::nullopt},
        {"+-1", std::nullopt},
        {"nan(1)", std::nullopt},
        {".", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_decimal_float(c.text), c.value) << c.text;
    // NaN doesn't equal itself, so it can't sit in the table above. The ASSERT stops the test
    // before an empty optional is dereferenced.
    const auto nan = parse_decimal_float("NaN");
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan));
}

TEST(ConvertNumbers, IntegersAndHexBytes) {
    EXPECT_EQ(parse_u32_decimal("+4"), 4u);
    EXPECT_EQ(parse_u32_decimal("4294967295"), 4294967295u);
    // One past the largest 32-bit value (2^32) is refused; it doesn't wrap to 0.
    EXPECT_EQ(parse_u32_decimal("4294967296"), std::nullopt);
    EXPECT_EQ(parse_u32_decimal("-1"), std::nullopt);
    EXPECT_EQ(parse_u32_decimal("3.0"), std::nullopt);
    EXPECT_EQ(parse_u8("255"), 255);
    EXPECT_EQ(parse_u8("256"), std::nullopt);
    EXPECT_EQ(parse_i32("-2"), -2);
    EXPECT_EQ(parse_i32("+1"), 1);
    EXPECT_EQ(parse_i32("2147483648"), std::nullopt);
    EXPECT_EQ(parse_i32("x"), std::nullopt);
    EXPECT_EQ(parse_hex_byte("7f"), 0x7F);
    EXPECT_EQ(parse_hex_byte("B0"), 0xB0);
    // Three digits would be 256, more than a byte holds.
    EXPECT_EQ(parse_hex_byte("100"), std::nullopt);
    EXPECT_EQ(parse_hex_byte("g1"), std::nullopt);
}

TEST(ConvertNumbers, RoundingIsHalfAwayFromZeroAndSaturates) {
    // Rounding half to even would give 2 here.
    EXPECT_EQ(round_to_i64(2.5), 3);
    EXPECT_EQ(round_to_i64(-2.5), -3);
    // Converting a double outside the int64 range is undefined in C++, so such values have to be
    // clamped before the cast. NaN has no nearest integer and gives 0.
    EXPECT_EQ(round_to_i64(1e30), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(round_to_i64(-kInf), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(round_to_i64(std::nan("")), 0);
}

}  // namespace
}  // namespace tolvane
