/*
 * Checks the exact results of the base helpers for text, timestamps, errors, regular expressions
 * and UUIDs. Several tests walk a table of inputs with the output each must give, so a new edge
 * case is usually one more row there. The tests share no state. The two error tests go together:
 * one shows how contexts are joined, the other which texts may stand at the innermost place.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/json.h"
#include "base/regex.h"
#include "base/text.h"
#include "platform/random.h"

using namespace tolvane;

TEST(Text, FullLowerCaseAndWhiteSpaceTrim) {
    // The sigma that ends a word becomes ς while the other becomes σ, and İ becomes two code
    // points, i and a combining dot, so neither a letter-by-letter mapping nor a fixed length
    // would do.
    EXPECT_EQ(unicode_lower("ÀÉÎ ΣΑΣ İ"), "àéî σας i̇");
    // Pure ASCII takes a shorter road to the same result; one non-ASCII
    // character anywhere sends the whole text through the full mapping.
    EXPECT_EQ(unicode_lower("Audio FILES_01 @[]"), "audio files_01 @[]");
    EXPECT_EQ(unicode_lower(std::string_view("A\0B", 3)), std::string_view("a\0b", 3));
    EXPECT_EQ(unicode_lower("\u212Aontakt Samples"), "kontakt samples");  // the Kelvin sign
    EXPECT_EQ(unicode_lower("Bad\xC3 Byte"), "bad\uFFFD byte");
    EXPECT_EQ(trim_unicode("\u00a0\u2003 a b \t\u3000"), "a b");
    EXPECT_EQ(trim_unicode("   "), "");
    EXPECT_EQ(to_valid_utf8("ok\xC3"), "ok\xEF\xBF\xBD");
    EXPECT_EQ(utf8_length("Mörk"), 4u);
}

TEST(Text, OverlongTextsAreShortenedForMessages) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::string edge(kMessageTextLimit, 'x');
    const std::string long_name = "/home/u/" + std::string(300, 'd') + "/Kick take 1.wav";
    const std::string wide =
        std::string(200, 'a') + std::string(100, 'b') + "\u00e9\u00e9/end";  // two-byte letters near the cut
    // One character over the limit, a text keeps its first 53 characters and its last 106 around
    // one ellipsis: 53 + 1 + 106 = 160. The 324-character path is cut the same way, which keeps
    // the file name at its end.
    const Case cases[] = {
        {"", ""},
        {"/Music/a.wav", "/Music/a.wav"},
        {edge, edge},
        {edge + "y", std::string(53, 'x') + "\u2026" + std::string(105, 'x') + "y"},
        {long_name, long_name.substr(0, 53) + "\u2026" + long_name.substr(long_name.size() - 106)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 30));
        const std::string shortened = shorten_for_message(c.text);
        EXPECT_EQ(shortened, c.expected);
        EXPECT_LE(utf8_length(shortened), kMessageTextLimit);
    }
    // The limit counts characters, not bytes: a tail of 106 bytes would hold only 104 characters
    // here, as each é takes two, and the length check below would fail.
    const std::string cut = shorten_for_message(wide);
    EXPECT_TRUE(is_valid_utf8(cut)) << cut;
    EXPECT_TRUE(cut.ends_with("b\u00e9\u00e9/end"));
    EXPECT_EQ(utf8_length(cut), kMessageTextLimit);
}

TEST(Text, FullUpperCaseAndWhiteSpaceRemoval) {
    EXPECT_EQ(unicode_upper("straße ǆ ı plug-ins"), "STRASSE Ǆ I PLUG-INS");
    EXPECT_EQ(remove_unicode_white_space("P L\tU\u00a0G\u2003-\r\nIN\u3000S"), "PLUG-INS");
    // U+200B does not have the White_Space property, so it stays while the plain space goes.
    EXPECT_EQ(remove_unicode_white_space("\u200bzero-width stays"), "\u200bzero-widthstays");
    // Unlike lower-casing, this leaves a broken byte as it is. The expected literal is split
    // because the b after \xC3 would otherwise be read as another hex digit.
    EXPECT_EQ(remove_unicode_white_space("bad\xC3 byte"),
              "bad\xC3"
              "byte");
}

TEST(Text, ReplaceAllNeverSearchesItsOwnReplacement) {
    struct ReplaceCase {
        std::string text;
        std::string from;
        std::string to;
        std::string expected;
    };
    const std::vector<ReplaceCase> cases = {
        {"{name} - {name}", "{name}", "Mix", "Mix - Mix"},
        {"aaa", "a", "aa", "aaaaaa"},  // the replacement holds what is looked for
        {"Song ()", " ()", "", "Song"},
        {"no marks", "{year}", "2026", "no marks"},
        {"kept", "", "x", "kept"},  // nothing to look for: unchanged, and it ends
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        replace_all(text, c.from, c.to);
        EXPECT_EQ(text, c.expected) << c.text << " / " << c.from;
    }
}

TEST(Rfc3339, FractionOnlyWhenNotZeroInFewestExactDigits) {
    using namespace std::chrono;
    struct Case {
        nanoseconds sub;
        const char* expected;
    };
    // Digits come in groups of three: half a second is .500 and not .5, and 7ns needs all nine.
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
    // 20,804 days of 86,400 seconds, plus 29,103 for 08:05:03.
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

TEST(ErrorChain, ALibrarysInternalTextNeverReachesTheUser) {
    const std::string memory = "Tolvane ran out of memory. Close other programs or choose less at once, and try again.";
    const std::string internal =
        "Something went wrong inside Tolvane, so this was stopped. Try again; if it keeps happening, please report it.";
    struct Case {
        const char* name;
        std::function<void()> fail;
        std::string text;
    };
    // The exception type alone cannot decide: at(3) and the program's own range error both throw
    // std::out_of_range, yet only the first has its text replaced. The string growth fails with
    // std::length_error, so it counts as internal and not as lack of memory.
    const std::vector<Case> cases{
        {"memory", [] { throw std::bad_alloc(); }, memory},
        {"array size", [] { throw std::bad_array_new_length(); }, memory},
        {"range check", [] { (void)std::vector<int>().at(3); }, internal},
        {"substring", [] { (void)std::string("ab").substr(5); }, internal},
        {"number text", [] { (void)std::stoi("kick"); }, internal},
        {"JSON type", [] { (void)Json("x").get<int>(); }, internal},
        {"empty function", [] { std::function<void()>()(); }, internal},
        {"empty optional", [] { (void)std::optional<int>().value(); }, internal},
        {"string growth", [] { std::string().reserve(std::string().max_size() + 1); }, internal},
        // The program's own texts stay as they are.
        {"own runtime error", [] { throw std::runtime_error("test fault"); }, "test fault"},
        {"own range error", [] { throw std::out_of_range("index 7 past the end"); }, "index 7 past the end"},
        {"own error", [] { throw Error("Project not found"); }, "Project not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.fail();
            ADD_FAILURE() << "no failure";
        } catch (...) {
            // Takes the exception being handled, so it has to be called inside the handler.
            EXPECT_EQ(current_error().text(), c.text);
        }
        try {
            with_context("reading /x.rpp", c.fail);
        } catch (const Error& e) {
            EXPECT_EQ(e.text(), "reading /x.rpp: " + c.text);
        }
    }
}

TEST(RegexWrapper, NamedGroupsAndUnicodeDigits) {
    // The lazy base leaves the whole run " - " to the separators; a greedy one would give "Song
    // -".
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
    // Both forms hold 32 digits: the 13th is the version, 4, and the 17th, the variant, is 8, 9, a
    // or b.
    Regex simple("^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$");
    // A random digit would pass the version check one time in 16, so a single sample proves
    // little.
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(hyphenated.matches(uuid_v4_hyphenated()));
        EXPECT_TRUE(simple.matches(uuid_v4_simple()));
    }
    EXPECT_NE(uuid_v4_simple(), uuid_v4_simple());
}
