#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/browse/search.h"
#include "tests/core/browse_test_support.h"

namespace tolvane {
namespace {

using testing::browse_meta;
using testing::browse_row;
using testing::BrowseIndex;

TEST(SearchSessions, LimitRules) {
    BrowseIndex index;
    {
        Transaction tx(index.db);
        for (int i = 0; i < 2100; ++i) index.add(browse_row(fmt::format("/lib/s{:04}.rpp", i), "reaper", i));
        tx.commit();
    }
    struct Case {
        std::optional<std::uint64_t> limit;
        std::size_t rows;
    };
    for (const Case& c : {Case{std::nullopt, 400}, Case{5000, 2000}, Case{0, 0}, Case{7, 7}, Case{2000, 2000}}) {
        auto rows = search_sessions(index.db, "", std::nullopt, c.limit);
        EXPECT_EQ(rows.size(), c.rows) << (c.limit ? std::to_string(*c.limit) : "none");
    }
    auto rows = search_sessions(index.db, "", std::nullopt, 3);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, "s2099.rpp");  // newest first
    EXPECT_EQ(rows[2].name, "s2097.rpp");
}

TEST(SearchSessions, MatchesNameFolderAndProjectAndFiltersByDaw) {
    BrowseIndex index;
    index.add("/lib/Night", browse_meta("p1", "Night Drive", "Client Zebra"));
    index.add(browse_row("/lib/Night/Sessions/Intro.rpp", "reaper", 5, "p1"));
    index.add(browse_row("/lib/Night/Sessions/Outro.ptx", "pro-tools", 4, "p1"));
    index.add(browse_row("/lib/Beats/Kick 50%.als", "ableton", 3));
    index.add(browse_row("/lib/Beats/Kick 50.als", "ableton", 2));
    index.add(browse_row("/lib/ZEBRA stripes/x.rpp", "reaper", 1));

    auto names = [&](std::string_view q, std::optional<std::string> daw = std::nullopt) {
        std::vector<std::string> out;
        for (const auto& row : search_sessions(index.db, q, daw, std::nullopt)) out.push_back(row.name);
        return out;
    };
    EXPECT_EQ(names("  zebra "), (std::vector<std::string>{"Intro.rpp", "Outro.ptx", "x.rpp"}));
    EXPECT_EQ(names("zebra", "reaper"), (std::vector<std::string>{"Intro.rpp", "x.rpp"}));
    EXPECT_EQ(names("50%"), (std::vector<std::string>{"Kick 50%.als"}));
    EXPECT_EQ(names("intro"), (std::vector<std::string>{"Intro.rpp"}));
    EXPECT_TRUE(names("", "not-a-daw").empty());
    EXPECT_EQ(names("", "ableton").size(), 2u);
}

TEST(DawCatalogEntries, ThirteenWithCountsAndRunningFlags) {
    BrowseIndex index;
    index.add(browse_row("/a/1.rpp", "reaper", 1));
    index.add(browse_row("/a/2.rpp", "reaper", 1));
    index.add(browse_row("/a/3.band", "garageband", 1));
    index.add(browse_row("/a/4.xyz", "mystery", 1));

    auto entries = daw_catalog_entries(session_counts_by_daw(index.db), {"ableton", "reaper", "garage-band"});
    ASSERT_EQ(entries.size(), 13u);
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].info->kind, static_cast<DawKind>(i));
    EXPECT_EQ(entries[0].sessions, 2u);
    EXPECT_TRUE(entries[0].running);
    EXPECT_TRUE(entries[5].running);  // running without sessions
    EXPECT_EQ(entries[5].sessions, 0u);
    EXPECT_EQ(entries[12].sessions, 1u);
    EXPECT_FALSE(entries[12].running);  // the front end's id is not the key
    EXPECT_FALSE(entries[1].running);

    Json json = Json(entries[12]);
    EXPECT_EQ(json["info"]["id"], "garage-band");
    EXPECT_EQ(json["info"]["key"], "garageband");
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"info", "running", "sessions"}));

    BrowseIndex empty("browse-empty");
    for (const auto& entry : daw_catalog_entries(session_counts_by_daw(empty.db), {})) {
        EXPECT_EQ(entry.sessions, 0u);
    }
}

}  // namespace
}  // namespace tolvane
