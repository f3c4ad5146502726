/*
 * Runs the path rules over tables of texts, for Windows and POSIX alike, whatever machine the
 * tests run on. Each row goes through one helper that asks for the absolute flag, the file name,
 * the parent and the normalized form of the same text. The later tests cover choosing rules from a
 * text, building comparison keys and splitting into components. The rules work on text alone, so
 * none of the paths named here has to exist.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/path_rules.h"

using tolvane::platform::PathComponent;
using tolvane::platform::PathRules;
using tolvane::platform::PathStyle;

namespace {

// An absent name or parent differs from an empty one: "x.wav" has the parent "", while "C:\" has
// none at all.
struct RulesCase {
    const char* text;
    bool absolute;
    std::optional<std::string> file_name;
    std::optional<std::string> parent;
    const char* normalized;
};

// The trace puts the row's text into every failure, since the loops that call this give no other
// hint which row failed.
void check(const PathRules& rules, const RulesCase& c) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(rules.is_absolute(c.text), c.absolute);
    EXPECT_EQ(rules.file_name(c.text), c.file_name);
    EXPECT_EQ(rules.parent(c.text), c.parent);
    EXPECT_EQ(rules.normalize(c.text), c.normalized);
}

}  // namespace

// The parent is cut from the text as written, keeping its separators and dots, while normalizing
// rewrites both. In C:\a\..\..\b the first ".." cancels "a" and the second has nothing left to
// cancel, so it stays: C:\..\b. A drive without a root, or a root without a drive, does not count
// as absolute.
TEST(PathRules, WindowsTextsFromSessionFiles) {
    const RulesCase cases[] = {
        {"C:\\Audio\\kick.wav", true, "kick.wav", "C:\\Audio", "C:\\Audio\\kick.wav"},
        {"C:/Audio/./Drums/../kick.wav", true, "kick.wav", "C:/Audio/./Drums/..", "C:\\Audio\\kick.wav"},
        {"c:\\", true, std::nullopt, std::nullopt, "c:\\"},
        {"C:\\..", true, std::nullopt, "C:\\", "C:\\.."},
        {"C:\\a\\..\\..\\b", true, "b", "C:\\a\\..\\..", "C:\\..\\b"},
        {"C:relative\\x.wav", false, "x.wav", "C:relative", "C:relative\\x.wav"},
        {"\\\\server\\share\\Media\\x.wav", true, "x.wav", "\\\\server\\share\\Media",
         "\\\\server\\share\\Media\\x.wav"},
        {"\\\\server\\share", true, std::nullopt, std::nullopt, "\\\\server\\share\\"},
        {"//server/share/x.wav", true, "x.wav", "//server/share/", "\\\\server\\share\\x.wav"},
        {"\\\\?\\C:\\Long\\x.wav", true, "x.wav", "\\\\?\\C:\\Long", "\\\\?\\C:\\Long\\x.wav"},
        {"\\\\?\\UNC\\server\\share\\x", true, "x", "\\\\?\\UNC\\server\\share\\", "\\\\?\\UNC\\server\\share\\x"},
        {"\\\\.\\pipe\\ToSrvPipe", true, "ToSrvPipe", "\\\\.\\pipe\\", "\\\\.\\pipe\\ToSrvPipe"},
        {"\\Audio\\x.wav", false, "x.wav", "\\Audio", "\\Audio\\x.wav"},
        {"Audio\\Drums\\", false, "Drums", "Audio", "Audio\\Drums"},
        {"..\\..\\x.wav", false, "x.wav", "..\\..", "..\\..\\x.wav"},
        {"x.wav", false, "x.wav", "", "x.wav"},
        {"", false, std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) check(PathRules::windows(), c);
}

// A leading ".." survives in a relative text: ./a/../../b loses "." and "a/..", leaving ../b. When
// everything cancels, as in a/.., the result is the empty text. A backslash is an ordinary
// character here, so C:\x.wav is a single file name.
TEST(PathRules, PosixTexts) {
    const RulesCase cases[] = {
        {"/home/u/Music/Song.rpp", true, "Song.rpp", "/home/u/Music", "/home/u/Music/Song.rpp"},
        {"/home//u/./Music/../Song.rpp", true, "Song.rpp", "/home//u/./Music/..", "/home/u/Song.rpp"},
        {"/", true, std::nullopt, std::nullopt, "/"},
        {"/..", true, std::nullopt, "/", "/.."},
        {"/a", true, "a", "/", "/a"},
        {"a/b/", false, "b", "a", "a/b"},
        {"./a/../../b", false, "b", "./a/../..", "../b"},
        {"../../x", false, "x", "../..", "../../x"},
        {"a/..", false, std::nullopt, "a", ""},
        {"C:\\x.wav", false, "C:\\x.wav", "", "C:\\x.wav"},
        {"", false, std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) check(PathRules::posix(), c);
}

TEST(PathRules, ForTextPicksWindowsRulesForWindowsAbsolutePaths) {
    EXPECT_EQ(PathRules::for_text("C:\\Audio\\x.wav").style(), PathStyle::Windows);
    EXPECT_EQ(PathRules::for_text("d:/Audio/x.wav").style(), PathStyle::Windows);
    EXPECT_EQ(PathRules::for_text("\\\\server\\share\\x.wav").style(), PathStyle::Windows);
    EXPECT_EQ(PathRules::for_text("\\\\?\\C:\\x").style(), PathStyle::Windows);
    // Texts without a Windows prefix fall to the rules of the machine, so the expectation is
    // compared with native() and not with a fixed style.
    EXPECT_EQ(PathRules::for_text("/home/u/x.wav").style(), PathRules::native().style());
    EXPECT_EQ(PathRules::for_text("Audio/x.wav").style(), PathRules::native().style());
    // Whatever machine reads them, these never resolve against the working folder.
    for (const char* text : {"C:\\Audio\\x.wav", "\\\\server\\share\\x.wav", "/home/u/x.wav"}) {
        EXPECT_TRUE(PathRules::for_text(text).is_absolute(text)) << text;
    }
}

TEST(PathRules, KeysFoldCaseOnlyWhereNamesIgnoreIt) {
    auto win = PathRules::windows();
    // One comparison covers case beyond ASCII, both separators and a dropped "." component.
    EXPECT_EQ(win.key("C:\\Músic\\ΣΟΦΙΑ\\.\\Song.RPP"), win.key("c:/músic/σοφια/song.rpp"));
    EXPECT_EQ(win.key("C:\\ΟΔΟΣ"), "c:\\οδος");  // final sigma
    auto posix = PathRules::posix();
    EXPECT_FALSE(posix.folds_case());
    EXPECT_NE(posix.key("/Music/Song.rpp"), posix.key("/music/song.rpp"));
    EXPECT_EQ(posix.key("/Music/./x/../Song.rpp"), "/Music/Song.rpp");
    // The byte FF is never valid in UTF-8; the key carries U+FFFD, encoded as EF BF BD, in its
    // place.
    EXPECT_EQ(posix.key("/bad\xff"), "/bad\xEF\xBF\xBD");
    EXPECT_TRUE(PathRules::posix(true).folds_case());
    EXPECT_EQ(PathRules::native().folds_case(), false);  // Linux names keep their case
}

TEST(PathRules, ComponentsKeepPrefixAndRootApart) {
    // Four components come out because "." is dropped, while the drive and the root behind it
    // count separately.
    auto comps = PathRules::windows().components("C:\\a\\.\\b");
    ASSERT_EQ(comps.size(), 4u);
    EXPECT_EQ(comps[0].kind, PathComponent::Kind::Prefix);
    EXPECT_EQ(comps[0].text, "C:");
    EXPECT_EQ(comps[1].kind, PathComponent::Kind::Root);
    EXPECT_EQ(comps[2].text, "a");
    EXPECT_EQ(comps[3].text, "b");
    // Verbatim paths take "/" and ".." literally.
    auto verbatim = PathRules::windows().components("\\\\?\\C:\\a/b\\..");
    ASSERT_EQ(verbatim.size(), 4u);
    EXPECT_EQ(verbatim[2].text, "a/b");
    EXPECT_EQ(verbatim[3].kind, PathComponent::Kind::Name);
}
