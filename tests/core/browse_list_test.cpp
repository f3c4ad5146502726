#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <fmt/format.h>

#include "base/json.h"
#include "core/browse/project_list.h"
#include "core/index/change_watch.h"
#include "tests/core/browse_test_support.h"

namespace tolvane {
namespace {

using testing::browse_meta;
using testing::browse_row;
using testing::browse_unit;
using testing::BrowseIndex;

constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::int64_t kDay = 86'400;

std::vector<std::string> names(const std::vector<ProjectSummary>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.meta.name);
    return out;
}

TEST(ProjectList, EmptyIndexAnswersNothing) {
    IndexChangeWatches watch;
    ProjectListCache list_cache(watch);
    BrowseIndex index;
    EXPECT_TRUE(list_project_summaries(list_cache, index.db, kNow).empty());
}

TEST(ProjectList, FiguresOfOneProject) {
    IndexChangeWatches watch;
    ProjectListCache list_cache(watch);
    BrowseIndex index;
    ProjectMeta meta = browse_meta("p1", "Night");
    meta.units = {browse_unit("01", "A", "Approved"), browse_unit("02", "B", "done"),
                  browse_unit("03", "C", "Published"), browse_unit("04", "D", "Mastered")};
    index.add("/lib/Night", meta);
    const std::int64_t window_start = kNow - 42 * kDay;
    index.add(browse_row("/lib/Night/Sessions/a.rpp", "reaper", window_start, "p1"));         // not counted
    index.add(browse_row("/lib/Night/Sessions/b.rpp", "reaper", window_start + 1, "p1"));     // bucket 0
    index.add(browse_row("/lib/Night/Sessions/c.ptx", "pro-tools", kNow - 10, "p1"));         // bucket 41
    index.add(browse_row("/lib/Night/Sessions/d.ptx", "pro-tools", kNow + 5 * kDay, "p1"));   // future: 41
    index.add(browse_row("/lib/Night/Sessions/e.rpp", "reaper", kNow - 2 * kDay - 1, "p1"));  // bucket 39
    index.add(browse_row("/lib/Loose/x.rpp", "ableton", kNow, std::nullopt));                 // no project

    auto list = list_project_summaries(list_cache, index.db, kNow);
    ASSERT_EQ(list.size(), 1u);
    const ProjectSummary& s = list[0];
    EXPECT_EQ(s.path, "/lib/Night");
    EXPECT_EQ(s.session_count, 5u);
    EXPECT_EQ(s.daws, (std::vector<std::string>{"pro-tools", "reaper"}));
    EXPECT_EQ(s.last_modified, kNow + 5 * kDay);
    EXPECT_EQ(s.units_done, 2u);
    EXPECT_EQ(s.units_total, 4u);
    std::array<std::uint32_t, 42> expected{};
    expected[0] = 1;
    expected[39] = 1;
    expected[41] = 2;
    EXPECT_EQ(s.activity, expected);

    Json json = Json(s);
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"meta", "path", "sessionCount", "daws", "lastModified", "unitsDone",
                                              "unitsTotal", "activity"}));
    EXPECT_EQ(json["meta"].dump(), Json(meta).dump());
    EXPECT_EQ(json["activity"].size(), 42u);
}

TEST(ProjectList, ProjectWithoutSessions) {
    IndexChangeWatches watch;
    ProjectListCache list_cache(watch);
    BrowseIndex index;
    index.add("/lib/Empty", browse_meta("p1", "Empty"));
    auto list = list_project_summaries(list_cache, index.db, kNow);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].session_count, 0u);
    EXPECT_TRUE(list[0].daws.empty());
    EXPECT_EQ(list[0].last_modified, std::nullopt);
    EXPECT_EQ(list[0].activity, (std::array<std::uint32_t, 42>{}));
    Json json = Json(list[0]);
    EXPECT_TRUE(json["lastModified"].is_null());
}

TEST(ProjectList, SortedByLowerCasedClientThenNewestSave) {
    IndexChangeWatches watch;
    ProjectListCache list_cache(watch);
    BrowseIndex index;
    // Loading order: the table's own (insertion here).
    index.add("/l/1", browse_meta("p1", "beta-old", "beta"));
    index.add("/l/2", browse_meta("p2", "Alpha-old", "Alpha"));
    index.add("/l/3", browse_meta("p3", "alpha-new", "alpha"));
    index.add("/l/4", browse_meta("p4", "Alpha-never", "Alpha"));
    index.add("/l/5", browse_meta("p5", "Émile", "Émile"));
    index.add("/l/6", browse_meta("p6", "emile", "emile"));
    index.add("/l/7", browse_meta("p7", "alphabet", "alphabet"));
    index.add("/l/8", browse_meta("p8", "alpha-tie", "ALPHA"));
    index.add(browse_row("/l/1/a.rpp", "reaper", 500, "p1"));
    index.add(browse_row("/l/2/a.rpp", "reaper", 100, "p2"));
    index.add(browse_row("/l/3/a.rpp", "reaper", 300, "p3"));
    index.add(browse_row("/l/8/a.rpp", "reaper", 100, "p8"));
    index.add(browse_row("/l/7/a.rpp", "reaper", 900, "p7"));

    // "alpha" clients: newest first, equal times keep loading order, the
    // never-saved last; "alphabet" after "alpha" (prefix first); "émile"
    // after "emile" by bytes of the lower-cased text.
    EXPECT_EQ(names(list_project_summaries(list_cache, index.db, kNow)),
              (std::vector<std::string>{"alpha-new", "Alpha-old", "alpha-tie", "Alpha-never", "alphabet", "beta-old",
                                        "emile", "Émile"}));
}

TEST(ProjectList, EveryCallShowsTheRecordsAsStoredNow) {
    IndexChangeWatches watch;
    ProjectListCache list_cache(watch);
    // Records are parsed once and kept while their stored text stays the
    // same: a changed record, an unreadable one, and another index holding
    // the same ids must each show as stored.
    BrowseIndex index;
    BrowseIndex other("browse-other");
    index.add("/lib/A", browse_meta("p1", "First name"));
    index.add("/lib/B", browse_meta("p2", "Kept"));
    other.add("/other/A", browse_meta("p1", "Other index"));
    EXPECT_EQ(names(list_project_summaries(list_cache, index.db, kNow)),
              (std::vector<std::string>{"First name", "Kept"}));

    index.add("/lib/A", browse_meta("p1", "Renamed"));
    EXPECT_EQ(names(list_project_summaries(list_cache, index.db, kNow)), (std::vector<std::string>{"Renamed", "Kept"}));
    EXPECT_EQ(names(list_project_summaries(list_cache, other.db, kNow)), (std::vector<std::string>{"Other index"}));

    index.db.prepare("UPDATE projects SET meta_json = '{' WHERE id = 'p2'").run();
    EXPECT_EQ(names(list_project_summaries(list_cache, index.db, kNow)), (std::vector<std::string>{"Renamed"}));
}

// The answer is written straight from kept pieces: it must be the summaries'
// own JSON whatever the texts hold, however many DAWs there are, when two
// records claim one id, and while the search index is set aside.
TEST(ProjectList, AnswerIsTheSummariesAsJson) {
    IndexChangeWatches watch;
    ProjectListCache list_cache(watch);
    for (const bool search_index_present : {true, false}) {
        SCOPED_TRACE(search_index_present ? "search index present" : "search index set aside");
        BrowseIndex index;
        ProjectMeta odd = browse_meta("p1", "Quote \" back \\ tab \t bell \x07", "Ünïcode \"Client\"");
        odd.units = {browse_unit("01", "A", "Done"), browse_unit("02", "B", "Writing")};
        index.add("/lib/with \"quote\" and \\ back\tslash", odd);
        index.add("/lib/Empty", browse_meta("p2", "No sessions", "Ünïcode \"Client\""));
        // A record stored under another key that names p1 as its id.
        index.db.prepare("INSERT INTO projects(id, path, meta_json) VALUES ('copy', '/lib/Copy', ?1)")
            .bind(1, project_meta_compact(browse_meta("p1", "Copy of p1", "b")))
            .run();
        // Seventy DAW keys, met in descending order, one of them needing escapes.
        std::vector<std::string> daws;
        for (int d = 69; d >= 0; --d) daws.push_back(d == 42 ? "da\"w\\42" : fmt::format("daw{:02}", d));
        for (std::size_t i = 0; i < daws.size(); ++i) {
            index.add(browse_row(fmt::format("/lib/p1/s{}.rpp", i), daws[i], kNow - static_cast<std::int64_t>(i) * kDay,
                                 "p1"));
        }
        index.add(browse_row("/lib/p1/again.rpp", daws[0], kNow - 3, "p1"));
        index.add(browse_row("/lib/unknown/x.rpp", "reaper", kNow, "no such project"));
        if (!search_index_present) index.db.exec("DROP INDEX sessions_search");

        const auto list = list_project_summaries(list_cache, index.db, kNow);
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(names(list), (std::vector<std::string>{"Copy of p1", odd.name, "No sessions"}));
        std::ranges::sort(daws);
        for (const auto* card : {&list[0], &list[1]}) {
            EXPECT_EQ(card->session_count, 71u);
            EXPECT_EQ(card->daws, daws);
            EXPECT_EQ(card->last_modified, kNow);
            EXPECT_EQ(card->activity[41], 3u);
        }
        EXPECT_EQ(list[1].units_done, 1u);
        EXPECT_EQ(*list_projects_answer(list_cache, index.db, kNow), json_compact(Json(list)));
        const std::int64_t later = kNow + 5 * kDay;
        EXPECT_EQ(*list_projects_answer(list_cache, index.db, later),
                  json_compact(Json(list_project_summaries(list_cache, index.db, later))));
    }
}

// Answers are written into the buffers of answers given up: one a caller
// still holds must stay as it was, whatever is answered after it.
TEST(ProjectList, AnAnswerHeldStaysAsItWas) {
    IndexChangeWatches watch;
    ProjectListCache list_cache(watch);
    BrowseIndex index;
    index.add("/lib/A", browse_meta("p1", "A"));
    const JsonText held = list_projects_answer(list_cache, index.db, kNow);
    const std::string as_answered = *held;
    for (int i = 0; i < 3; ++i) {
        index.add(browse_row(fmt::format("/lib/A/s{}.rpp", i), "reaper", kNow - i, "p1"));
        EXPECT_EQ(list_project_summaries(list_cache, index.db, kNow).at(0).session_count,
                  static_cast<std::uint32_t>(i + 1));
        const std::int64_t now = kNow + i * kDay;
        EXPECT_EQ(*list_projects_answer(list_cache, index.db, now),
                  json_compact(Json(list_project_summaries(list_cache, index.db, now))));
    }
    EXPECT_EQ(*held, as_answered);
}

// The list is kept between calls while the index is not written: every way
// of changing what it shows must show at the next call, and the clock alone
// must move the charts.
TEST(ProjectList, ShowsEveryChangeMadeSinceTheLastCall) {
    IndexChangeWatches watch;
    ProjectListCache list_cache(watch);
    struct Case {
        const char* how;
        std::function<void(BrowseIndex&)> change;
    };
    const std::vector<Case> cases = {
        {"this connection", [](BrowseIndex& index) { index.add(browse_row("/lib/A/new.rpp", "ableton", kNow, "p1")); }},
        {"another connection",
         [](BrowseIndex& index) {
             Database other = open_index_db(index.dir / "index.sqlite");
             upsert_session(other, browse_row("/lib/A/new.rpp", "ableton", kNow, "p1"), 1);
         }},
        {"a new file at the same path",
         [](BrowseIndex& index) {
             index.replace_with_new_file();
             index.add("/lib/A", browse_meta("p1", "A"));
             index.add(browse_row("/lib/A/a.rpp", "reaper", kNow - kDay, "p1"));
             index.add(browse_row("/lib/A/new.rpp", "ableton", kNow, "p1"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        BrowseIndex index;
        index.add("/lib/A", browse_meta("p1", "A"));
        index.add(browse_row("/lib/A/a.rpp", "reaper", kNow - kDay, "p1"));
        ASSERT_EQ(list_project_summaries(list_cache, index.db, kNow).at(0).session_count, 1u);
        c.change(index);
        const auto list = list_project_summaries(list_cache, index.db, kNow);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].session_count, 2u);
        EXPECT_EQ(list[0].daws, (std::vector<std::string>{"ableton", "reaper"}));
        EXPECT_EQ(*list_projects_answer(list_cache, index.db, kNow), json_compact(Json(list)));
    }

    // Inside a transaction of its caller the list shows the caller's own
    // writes, not yet committed.
    BrowseIndex index;
    index.add("/lib/A", browse_meta("p1", "A"));
    ASSERT_EQ(list_project_summaries(list_cache, index.db, kNow).at(0).session_count, 0u);
    Transaction tx(index.db);
    index.add(browse_row("/lib/A/a.rpp", "reaper", kNow - kDay / 2, "p1"));
    EXPECT_EQ(list_project_summaries(list_cache, index.db, kNow).at(0).session_count, 1u);
    tx.commit();

    // Half a day old, the save counts on the last day; a day later on the
    // day before; forty-two days later it is out of the window. The answer is the list's own JSON each time.
    for (const auto& [later, bucket] :
         std::vector<std::pair<std::int64_t, int>>{{0, 41}, {kDay, 40}, {42 * kDay, -1}}) {
        SCOPED_TRACE(later);
        const auto list = list_project_summaries(list_cache, index.db, kNow + later);
        std::array<std::uint32_t, 42> expected{};
        if (bucket >= 0) expected[static_cast<std::size_t>(bucket)] = 1;
        EXPECT_EQ(list.at(0).activity, expected);
        EXPECT_EQ(*list_projects_answer(list_cache, index.db, kNow + later), json_compact(Json(list)));
    }
}

}  // namespace
}  // namespace tolvane
