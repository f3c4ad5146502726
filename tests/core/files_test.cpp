#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/files/paths.h"

using namespace tolvane;
namespace fs = std::filesystem;

TEST(Paths, NormalizeIsLexical) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"/a//b/./c/", "/a/b/c"},
        {"/a/b/../c", "/a/c"},
        {"../x/../y", "../y"},
        {"../../y", "../../y"},
        {"/..", "/.."},
        {"/../a", "/../a"},
        {"a/b/../..", ""},
        {"./a", "a"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_path(c.in).native(), c.out) << c.in;
}

TEST(Paths, KeysCompareSpellingsOfOnePath) {
    EXPECT_EQ(path_key("/Music//Songs/./a.rpp"), path_key("/Music/Songs/x/../a.rpp"));
    // Linux file names tell letter case apart, so keys keep it.
    EXPECT_NE(path_key("/Music/Song.rpp"), path_key("/music/song.rpp"));
    EXPECT_EQ(path_key(fs::path("/bad\xff")).native(), "/bad\xEF\xBF\xBD");
}

TEST(Paths, WithinComparesWholeComponents) {
    struct Case {
        const char* path;
        const char* folder;
        bool within;
    };
    const Case cases[] = {
        {"/a/b", "/a", true},
        {"/a/b/c.rpp", "/a/", true},
        {"/a", "/a", true},
        {"/ab", "/a", false},
        {"/a", "/a/b", false},
        {"/a/../b", "/a", false},
        {"/a/./b", "/a/b", true},
        {"/x/y", "/", true},
        {"a/b", "/a", false},
        {"/a", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(path_is_within(c.path, c.folder), c.within) << c.path << " in " << c.folder;
}

TEST(Paths, TextAndSqlPrefix) {
    EXPECT_EQ(path_to_text(fs::path("/m/ok\xC3")), "/m/ok\xEF\xBF\xBD");
    EXPECT_EQ(sql_prefix_for("/music/lib"), "/music/lib/");
    EXPECT_EQ(sql_prefix_for("/music/lib///"), "/music/lib/");
    EXPECT_EQ(sql_prefix_for("/"), "/");
}

TEST(Paths, ParentAndFileName) {
    EXPECT_EQ(parent_folder("/m/Song.rpp"), fs::path("/m"));
    EXPECT_EQ(parent_folder("Song.rpp"), fs::path(""));
    EXPECT_EQ(parent_folder("/"), std::nullopt);
    EXPECT_EQ(parent_folder(""), std::nullopt);
    EXPECT_EQ(file_name_of("/m/Song.logicx/"), fs::path("Song.logicx"));
    EXPECT_EQ(file_name_of("/m/.."), std::nullopt);
}
