// The OSC codec: the one message the application sends, and decoding what
// Ardour sends back, malformed and hostile datagrams included.
#include "core/connect/osc.h"

#include <gtest/gtest.h>

#include "tests/fixtures/test_helpers.h"
#include "tests/support/fake_ardour.h"

namespace tolvane {
namespace {

using testing::osc_bundle;
using testing::osc_message;

TEST(Osc, AnArgumentlessMessageIsTheAddressPaddedThenAnEmptyTagString) {
    // Eleven characters and a NUL fill 12 bytes, and the comma with three NULs makes 16. The
    // explicit length is needed because a plain literal would end at the first NUL.
    EXPECT_EQ(encode_osc_message("/strip/list"), std::string("/strip/list\0,\0\0\0", 16));
    EXPECT_EQ(encode_osc_message("/save_state").size(), 16u);
    // An address whose length is a multiple of 4 still gets its NUL, and padding.
    EXPECT_EQ(encode_osc_message("/abc"), std::string("/abc\0\0\0\0,\0\0\0", 12));
}

TEST(Osc, DecodesEveryArgumentTypeInOrder) {
    // The helper's message has an empty four-byte tag string. It is swapped for the tags i, b, T
    // and s, which with their NUL pad to 8 bytes, and the argument bytes are appended by hand.
    std::string with_blob = osc_message("/x");
    with_blob.replace(with_blob.find(','), 4, std::string(",ibTs\0\0\0", 8));
    // The integer 7, a blob of size 3 padded to four bytes, then "hi" with its padding. T has no
    // bytes of its own.
    with_blob += std::string(
        "\0\0\0\7"
        "\0\0\0\3abc\0"
        "hi\0\0",
        16);

    // 1 << 40 doesn't fit in 32 bits, so reading the 64-bit integer at half its width would show.
    const auto typed = decode_osc_packet(
        osc_message("/reply", {std::int32_t{-3}, 1.5f, std::string("AT"), std::int64_t{1} << 40, 0.25}));
    ASSERT_EQ(typed.size(), 1u);
    EXPECT_EQ(typed[0].address, "/reply");
    EXPECT_EQ(typed[0].arguments,
              (std::vector<OscArgument>{std::int32_t{-3}, 1.5f, std::string("AT"), std::int64_t{1} << 40, 0.25}));

    const auto other = decode_osc_packet(with_blob);
    ASSERT_EQ(other.size(), 1u);
    // Blobs and T come back as `OscOther`, which keeps their place in the list. The final "hi" is
    // read correctly only if the blob's padding is skipped and T consumes nothing.
    EXPECT_EQ(other[0].arguments,
              (std::vector<OscArgument>{std::int32_t{7}, OscOther{}, OscOther{}, std::string("hi")}));
}

TEST(Osc, TheFirstTagCharacterIsSkippedUntested) {
    std::string message = osc_message("/m", {std::int32_t{5}});
    message[message.find(',')] = 'x';
    EXPECT_EQ(decode_osc_packet(message).at(0).arguments, (std::vector<OscArgument>{std::int32_t{5}}));
    // A message with no tag string at all has no arguments.
    EXPECT_TRUE(decode_osc_packet(std::string("/m\0\0", 4)).at(0).arguments.empty());
}

TEST(Osc, BundlesOpenDepthFirstAndTheirEdgesHoldNothing) {
    const std::string a = osc_message("/a");
    const std::string b = osc_message("/b");
    // The inner bundle's messages appear where that bundle stood, between the outer /a and /b.
    const auto flat = decode_osc_packet(osc_bundle({a, osc_bundle({b, a}), b}));
    std::vector<std::string> addresses;
    for (const auto& m : flat) addresses.push_back(m.address);
    EXPECT_EQ(addresses, (std::vector<std::string>{"/a", "/b", "/a", "/b"}));

    EXPECT_TRUE(decode_osc_packet(osc_bundle({})).empty()) << "16 bytes: no element";
    // Fewer than 4 bytes after the last element are ignored.
    EXPECT_EQ(decode_osc_packet(osc_bundle({a}) + std::string("\0\0", 2)).size(), 1u);
}

TEST(Osc, BundlesNestingTooDeeplyAreRefused) {
    std::string packet = osc_message("/deep");
    // Exactly `kMaxOscBundleDepth` layers still decode. The message inside isn't counted as a
    // layer, so the one extra bundle below is what crosses the limit.
    for (int depth = 0; depth < kMaxOscBundleDepth; ++depth) packet = osc_bundle({packet});
    EXPECT_EQ(decode_osc_packet(packet).size(), 1u);
    EXPECT_EQ(testing::error_of([&] { decode_osc_packet(osc_bundle({packet})); }), "OSC bundles nest too deeply");
}

TEST(Osc, MalformedDatagramsFailWithTheirReason) {
    std::string huge_element = osc_bundle({osc_message("/a")});
    // Offset 16 is the first element's size, after the 8-byte "#bundle" string and the 8-byte time
    // tag. In 32 bits, 20 + (2^32 − 4) would wrap to 16 and seem to lie inside the packet.
    huge_element.replace(16, 4, "\xff\xff\xff\xfc");  // a size near 2^32 must not wrap
    std::string huge_blob = osc_message("/x");
    huge_blob.replace(huge_blob.find(','), 4, std::string(",b\0\0", 4));
    // This size is 2^32 − 2. Rounded up to a multiple of 4 in 32 bits it would become 0, and the
    // blob would pass as empty.
    huge_blob += "\xff\xff\xff\xfe";
    struct Case {
        const char* what;
        std::string packet;
        const char* error;
    };
    // In "padding past the end" the address fills four bytes, and the fifth starts an empty tag
    // string whose padding would reach byte 8. The cut integer keeps two of its four bytes, the
    // cut double four of its eight. A bad element fails the whole bundle, and the good /a before
    // it isn't returned.
    const Case cases[] = {
        {"empty", "", "unterminated OSC string"},
        {"no NUL", "/strip", "unterminated OSC string"},
        {"padding past the end", std::string("/ab\0\0", 5), "OSC string runs past the packet"},
        {"address without slash", std::string("strip\0\0\0", 8), "not an OSC message"},
        {"empty address", std::string("\0\0\0\0", 4), "not an OSC message"},
        {"integer cut short", osc_message("/x", {std::int32_t{1}}).substr(0, 10), "OSC packet too short"},
        {"double cut short", osc_message("/x", {1.0}).substr(0, 12), "OSC packet too short"},
        {"element larger than the bundle", huge_element, "OSC packet too short"},
        {"blob larger than the packet", huge_blob, "OSC packet too short"},
        {"bad element fails the bundle", osc_bundle({osc_message("/a"), std::string("nope\0\0\0\0", 8)}),
         "not an OSC message"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(testing::error_of([&] { decode_osc_packet(c.packet); }), c.error) << c.what;
    }
}

}  // namespace
}  // namespace tolvane
