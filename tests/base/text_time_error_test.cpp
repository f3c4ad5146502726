#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/error.h"
#include "base/regex.h"
#include "base/text.h"
#include "platform/random.h"

using namespace tolvane;

TEST(Text, FullLowerCaseAndWhiteSpaceTrim) {
    EXPECT_EQ(unicode_lower("ÀÉÎ ΣΑΣ İ"), "àéî σας i̇");
    EXPECT_EQ(trim_unicode("\u00a0\u2003 a b \t\u3000"), "a b");
    EXPECT_EQ(trim_unicode("   "), "");
    EXPECT_EQ(to_valid_utf8("ok\xC3"), "ok\xEF\xBF\xBD");
    EXPECT_EQ(utf8_length("Mörk"), 4u);
}

TEST(Text, FullUpperCaseAndWhiteSpaceRemoval) {
    EXPECT_EQ(unicode_upper("straße ǆ ı plug-ins"), "STRASSE Ǆ I PLUG-INS");
    EXPECT_EQ(remove_unicode_white_space("P L\tU\u00a0G\u2003-\r\nIN\u3000S"), "PLUG-INS");
    EXPECT_EQ(remove_unicode_white_space("\u200bzero-width stays"), "\u200bzero-widthstays");
    EXPECT_EQ(remove_unicode_white_space("bad\xC3 byte"), "bad\xC3" "byte");
}

TEST(Rfc3339, FractionOnlyWhenNotZeroInFewestExactDigits) {
    using namespace std::chrono;
    struct Case {
        nanoseconds sub;
        const char* expected;
    };
    const Case cases[] = {
        {0ns, "2026-12-17T08:05:03+00:00"},
        {500ms, "2026-12-17T08:05:03.500+00:00"},
        {123456us, "2026-12-17T08:05:03.123456+00:00"},
        {7ns, "2026-12-17T08:05:03.000000007+00:00"},
    };
    SystemTime base = sys_days{year{2026} / 12 / 17} + 8h + 5min + 3s;
    for (const auto& c : cases) {
        EXPECT_EQ(format_rfc3339(base + duration_cast<SystemTime::duration>(c.sub)), c.expected);
    }
    ScopedClockOverride pin(base);
    EXPECT_EQ(now_rfc3339(), "2026-12-17T08:05:03+00:00");
    EXPECT_EQ(unix_seconds(), 1797494703);
}

TEST(ErrorChain, JoinsContextsWithColons) {
    Error inner("disk full");
    Error outer = inner.context("writing a.json").context("saving project");
    EXPECT_EQ(outer.text(), "saving project: writing a.json: disk full");
    EXPECT_EQ(outer.message(), "saving project");
    try {
        with_context("reading x", [] { throw std::runtime_error("boom"); });
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), "reading x: boom");
    }
}

TEST(RegexWrapper, NamedGroupsAndUnicodeDigits) {
    Regex re("(?i)^(?P<base>.*?)[ _\\-.]+v(?P<n>\\d{1,4})$");
    auto m = re.match("Song - V12");
    ASSERT_TRUE(m);
    EXPECT_EQ(*m->group(re.group_index("base")), "Song");
    EXPECT_EQ(*m->group(re.group_index("n")), "12");
    EXPECT_TRUE(re.matches("Song_v\u0661\u0662"));  // Arabic-Indic digits are digits
    EXPECT_THROW(Regex("("), Error);
}

TEST(Uuid, VersionFourInBothForms) {
    Regex hyphenated("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    Regex simple("^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$");
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(hyphenated.matches(uuid_v4_hyphenated()));
        EXPECT_TRUE(simple.matches(uuid_v4_simple()));
    }
    EXPECT_NE(uuid_v4_simple(), uuid_v4_simple());
}
