/*
 * Checks the Z85 encoder against fixed byte and text pairs, then the generated keys for length,
 * alphabet and freshness.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/startup/invoke_key.h"

namespace tolvane {
namespace {

TEST(InvokeKey, Z85MatchesTheReferenceVector) {
    const unsigned char hello[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
    EXPECT_EQ(z85_encode(hello, sizeof hello), "HelloWorld");
    // The two extremes of a four-byte group: each group gives exactly five characters, so zeros
    // must keep their leading '0's.
    const unsigned char edges[] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(z85_encode(edges, sizeof edges), "00000%nSc0");
}

TEST(InvokeKey, IsTwentyZ85CharactersAndFreshEachTime) {
    const std::string alphabet =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
    std::set<std::string> keys;
    for (int i = 0; i < 20; ++i) {
        const std::string key = make_invoke_key();
        ASSERT_EQ(key.size(), 20u);
        EXPECT_EQ(key.find_first_not_of(alphabet), std::string::npos);
        keys.insert(key);
    }
    // The set drops duplicates, so 20 entries mean no key came twice.
    EXPECT_EQ(keys.size(), 20u);
}

}  // namespace
}  // namespace tolvane
