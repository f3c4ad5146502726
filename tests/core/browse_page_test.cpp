/*
 * Checks how session rows are gathered into families of versions and how a project's families are
 * shared out among its units. The grouping tests hand rows straight to group_sessions, while the
 * detail tests fill an index, load the project back from it and then look at its JSON form. Two
 * helpers flatten the groups to strings, so a single comparison covers both content and order.
 */
#include <gtest/gtest.h>

#include "base/json.h"
#include "core/browse/project_page.h"
#include "tests/core/browse_test_support.h"

namespace tolvane {
namespace {

using testing::browse_meta;
using testing::browse_row;
using testing::browse_unit;
using testing::BrowseIndex;

// Each group becomes text such as "reaper:Mix@/p/a", with the folder taken from its latest
// session, so a failed comparison shows the whole order at once.
std::vector<std::string> group_names(const std::vector<SessionGroup>& groups) {
    std::vector<std::string> out;
    for (const auto& g : groups) out.push_back(g.daw + ":" + g.base_name + "@" + g.latest.dir);
    return out;
}

std::vector<std::string> version_names(const SessionGroup& group) {
    std::vector<std::string> out;
    for (const auto& row : group.versions) out.push_back(row.name);
    return out;
}

TEST(GroupSessions, VersionsOfOneSongFormOneFamily) {
    // The version number outranks the save time: version 10 saved at 50 comes before version 2
    // saved at 100, and the unnumbered file comes last although it was saved at 300. Letter case
    // does not split the family.
    const std::vector<SessionRow> rows = {
        browse_row("/p/S/01 A/Song.rpp", "reaper", 300),
        browse_row("/p/S/01 A/song_v002.rpp", "reaper", 100),
        browse_row("/p/S/01 A/Song_v010.rpp", "reaper", 50),
    };
    auto groups = group_sessions(rows);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].base_name, "Song");
    EXPECT_EQ(groups[0].latest.name, "Song_v010.rpp");
    EXPECT_EQ(version_names(groups[0]), (std::vector<std::string>{"Song_v010.rpp", "song_v002.rpp", "Song.rpp"}));
}

TEST(GroupSessions, EqualVersionsNewestFirstThenQueryOrder) {
    const std::vector<SessionRow> rows = {
        browse_row("/p/a.rpp", "reaper", 100),  browse_row("/p/a v1.rpp", "reaper", 100),  // version 1
        browse_row("/p/A.RPP", "reaper", 200),  browse_row("/p/a-copy.rpp", "reaper", 999),
        browse_row("/p/a.rpp2", "reaper", 100),  // same base name, no version: ties keep their order
    };
    // Version 1 leads although it was saved at 100. Of the unnumbered files, A.RPP comes next with
    // 200, and the two saved at 100 stay in input order. "a-copy" is a different base name, so it
    // forms its own family despite being the newest.
    auto groups = group_sessions(rows);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(version_names(groups[0]), (std::vector<std::string>{"a v1.rpp", "A.RPP", "a.rpp", "a.rpp2"}));
    EXPECT_EQ(groups[0].base_name, "a");
    EXPECT_EQ(version_names(groups[1]), (std::vector<std::string>{"a-copy.rpp"}));
}

TEST(GroupSessions, FoldersAndDawsSplitFamiliesInKeyOrder) {
    // Names are ordered without regard to case, so alpha comes before Mix. The name also outranks
    // the folder: Zed in /p/a follows Mix in /p/b.
    const std::vector<SessionRow> rows = {
        browse_row("/p/b/Mix.rpp", "reaper", 1),    browse_row("/p/a/Mix.rpp", "reaper", 1),
        browse_row("/p/a/Mix.ptx", "pro-tools", 1), browse_row("/p/a/Zed.rpp", "reaper", 1),
        browse_row("/p/a/alpha.rpp", "reaper", 1),
    };
    EXPECT_EQ(group_names(group_sessions(rows)),
              (std::vector<std::string>{"reaper:alpha@/p/a", "pro-tools:Mix@/p/a", "reaper:Mix@/p/a", "reaper:Mix@/p/b",
                                        "reaper:Zed@/p/a"}));
}

TEST(ProjectDetail, UnknownProject) {
    BrowseIndex index;
    EXPECT_EQ(load_project_detail(index.db, "nope"), std::nullopt);
}

TEST(ProjectDetail, SessionsSplitByUnitFolder) {
    BrowseIndex index;
    ProjectMeta meta = browse_meta("p1", "Night");
    // The third unit names its folder outright and repeats "01 Intro", so two units claim the same
    // sessions.
    meta.units = {browse_unit("01", "Intro", "Writing"), browse_unit("02", "Empty", "Mixing"),
                  Unit{"03", "Twin", "Writing", "01 Intro"}};
    index.add("/lib/Night", meta);
    index.add(browse_row("/lib/Night/Sessions/01 Intro/Intro.rpp", "reaper", 10, "p1", "01 Intro"));
    index.add(browse_row("/lib/Night/Sessions/01 Intro/Intro_v002.rpp", "reaper", 20, "p1", "01 Intro"));
    // No unit uses the folder "99 Gone", so this session has to turn up among the other sessions
    // instead of being dropped.
    index.add(browse_row("/lib/Night/Sessions/99 Gone/Old.rpp", "reaper", 30, "p1", "99 Gone"));
    index.add(browse_row("/lib/Night/Loose.als", "ableton", 40, "p1"));
    // Another project's session with the same unit folder: it must stay out, so matching on the
    // folder name alone is not enough.
    index.add(browse_row("/lib/Other/x.rpp", "reaper", 40, "p2", "01 Intro"));

    auto detail = load_project_detail(index.db, "p1");
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->path, "/lib/Night");
    ASSERT_EQ(detail->units.size(), 3u);
    // Both Intro files count as one family, hence one entry with two versions.
    ASSERT_EQ(detail->units[0].sessions.size(), 1u);
    EXPECT_EQ(version_names(detail->units[0].sessions[0]), (std::vector<std::string>{"Intro_v002.rpp", "Intro.rpp"}));
    EXPECT_TRUE(detail->units[1].sessions.empty());
    EXPECT_TRUE(detail->units[2].sessions.empty());  // the folder went to the first unit naming it
    EXPECT_EQ(group_names(detail->other_sessions),
              (std::vector<std::string>{"ableton:Loose@/lib/Night", "reaper:Old@/lib/Night/Sessions/99 Gone"}));

    Json json = Json(*detail);
    EXPECT_EQ(json.begin().key(), "meta");
    EXPECT_EQ(json["units"][0]["unit"].dump(), Json(meta.units[0]).dump());
    // A unit without sessions is written as an empty array, not as null or a missing key.
    EXPECT_EQ(json["units"][1]["sessions"], Json::array());
    const Json& group = json["units"][0]["sessions"][0];
    std::vector<std::string> keys;
    for (auto it = group.begin(); it != group.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"baseName", "daw", "latest", "versions"}));
    EXPECT_EQ(group["latest"]["name"], "Intro_v002.rpp");
    EXPECT_EQ(group["versions"].size(), 2u);
    // The latest session is written twice: on its own and again as the first of the versions.
    EXPECT_EQ(group["versions"][0], group["latest"]);
}

}  // namespace
}  // namespace tolvane
