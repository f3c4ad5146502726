/*
 * Checks the integer readers and writers for both byte orders against values written out by hand.
 * One test reads several widths from a shared string, through the string and the raw pointer
 * forms; the other appends values and reads them back, so the two directions are held to each
 * other.
 */
#include "base/byte_order.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace tolvane;

namespace {

// Bytes above 0x7F catch a reader that widens a signed char.
const std::string kBytes("\x01\x82\x03\xF4\x05\x96\x07\xF8\xAA", 9);

}  // namespace

TEST(ByteOrder, ReadsEachWidthInBothOrders) {
    struct Case {
        std::size_t at;
        std::size_t width;
        std::uint64_t le;
        std::uint64_t be;
    };
    // At offset 1 with width 3 the bytes are 82 03 F4, so little-endian gives 0xF40382 and
    // big-endian 0x8203F4. Width 0 reads nothing and gives 0.
    const Case cases[] = {
        {0, 0, 0, 0},
        {0, 1, 0x01, 0x01},
        {1, 1, 0x82, 0x82},
        {0, 2, 0x8201, 0x0182},
        {1, 3, 0xF40382, 0x8203F4},
        {0, 4, 0xF4038201, 0x018203F4},
        {1, 4, 0x05F40382, 0x8203F405},
        {0, 8, 0xF8079605'F4038201, 0x018203F4'059607F8},
        {1, 8, 0xAAF80796'05F40382, 0x8203F405'9607F8AA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.at << ", width " << c.width);
        EXPECT_EQ(load_le(kBytes, c.at, c.width), c.le);
        EXPECT_EQ(load_be(kBytes, c.at, c.width), c.be);
        // The pointer form takes no offset, so the pointer is moved there first.
        const auto* raw = reinterpret_cast<const unsigned char*>(kBytes.data()) + c.at;
        EXPECT_EQ(load_le(raw, c.width), c.le);
        EXPECT_EQ(load_be(raw, c.width), c.be);
    }
}

TEST(ByteOrder, WritesTheLowBytesOfAValueAndReadsThemBack) {
    struct Case {
        std::uint64_t value;
        std::size_t width;
        std::string le;
        std::string be;
    };
    const Case cases[] = {
        {0xFFFE, 2, "\xFE\xFF", "\xFF\xFE"},
        {0x12345678, 2, "\x78\x56", "\x56\x78"},
        {0x12345678, 4, "\x78\x56\x34\x12", "\x12\x34\x56\x78"},
        {0x80, 3, std::string("\x80\x00\x00", 3), std::string("\x00\x00\x80", 3)},
        {0x0102030405060708, 8, "\x08\x07\x06\x05\x04\x03\x02\x01", "\x01\x02\x03\x04\x05\x06\x07\x08"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.value << ", width " << c.width);
        // The leading "x" shows that appending keeps what the string held; the reads below
        // therefore start at 1.
        std::string le = "x";
        std::string be = "x";
        append_le(le, c.value, c.width);
        append_be(be, c.value, c.width);
        EXPECT_EQ(le, "x" + c.le);
        EXPECT_EQ(be, "x" + c.be);
        // Width 8 is kept apart because shifting a 64-bit value by 64 is undefined. For 0x12345678
        // at width 2 the mask is 0xFFFF, leaving 0x5678.
        const std::uint64_t low = c.width == 8 ? c.value : c.value & ((std::uint64_t{1} << (8 * c.width)) - 1);
        EXPECT_EQ(load_le(le, 1, c.width), low);
        EXPECT_EQ(load_be(be, 1, c.width), low);
    }
}
