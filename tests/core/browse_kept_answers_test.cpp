// The project list and the session search keep what they worked out while
// nothing they show changes in the index: a rescan that finds nothing new
// (it writes every row's `seen` stamp) keeps them, and every real change
// shows at the next call.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <latch>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/json.h"
#include "core/browse/project_list.h"
#include "core/browse/search.h"
#include "core/index/change_watch.h"
#include "core/index/settings.h"
#include "core/scan/root_walk.h"
#include "tests/core/browse_test_support.h"
#include "tests/core/scan_test_support.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::browse_meta;
using testing::browse_row;
using testing::BrowseIndex;

// One fixed time for every call here, so the clock can never be why a listing differs.
constexpr std::int64_t kKeptAnswersNow = 1'800'000'000;

// Reads the version, makes one write and reads it again. Writes that leave the shown columns as
// they were must not move it, even though they touch the same tables.
TEST(IndexChangeWatch, OnlyChangesTheViewsShowMoveTheVersion) {
    struct Case {
        const char* change;
        std::function<void(Database&)> write;
        bool shown;
    };
    // The row already in the index, shared by several cases. Writing it back unchanged must not
    // count as a change, so the setup and those cases have to use the same values.
    const SessionRow kept_row = browse_row("/lib/P/a.rpp", "reaper", 10, "p1");
    const std::vector<Case> cases = {
        {"every session marked seen by a rescan",
         [&](Database& db) { EXPECT_TRUE(mark_unchanged_session_seen(db, kept_row, 7)); }, false},
        {"an unchanged session written again", [&](Database& db) { upsert_session(db, kept_row, 7); }, false},
        {"an unchanged project written again",
         [](Database& db) { upsert_project(db, "/lib/P", browse_meta("p1", "P"), 7); }, false},
        {"a setting", [](Database& db) { put_setting(db, "theme", "dark"); }, false},
        {"a new session", [](Database& db) { upsert_session(db, browse_row("/lib/P/b.rpp", "reaper", 10, "p1"), 7); },
         true},
        {"a session saved again",
         [&](Database& db) {
             // A copy that differs in one field, the save time going from 10 to 11, which is
             // enough to move the version.
             SessionRow row = kept_row;
             row.modified = 11;
             upsert_session(db, row, 7);
         },
         true},
        {"a session renamed in place",
         [](Database& db) {
             // Changes the path and name of an existing row, with no insert or delete to notice.
             db.exec("UPDATE sessions SET path = '/lib/P/c.rpp', name = 'c.rpp' WHERE path = '/lib/P/a.rpp'");
         },
         true},
        {"a session taken out of its project", [](Database& db) { db.exec("UPDATE sessions SET project_id = NULL"); },
         true},
        {"a session removed", [](Database& db) { db.exec("DELETE FROM sessions"); }, true},
        {"a project's record changed",
         [](Database& db) { upsert_project(db, "/lib/P", browse_meta("p1", "Renamed"), 7); }, true},
        {"a new project", [](Database& db) { upsert_project(db, "/lib/Q", browse_meta("p2", "Q"), 7); }, true},
        {"a project removed", [](Database& db) { db.exec("DELETE FROM projects"); }, true},
    };
    for (const bool other_connection : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(fmt::format("{}{}", c.change, other_connection ? ", by another connection" : ""));
            BrowseIndex index;
            index.add("/lib/P", browse_meta("p1", "P"));
            index.add(kept_row);
            IndexChangeWatches watches;
            const auto watch = watches.of(index.db);
            // Stops the case here when there is no watch, because the next line dereferences it.
            ASSERT_NE(watch, nullptr);
            // Taken after the setup rows are in; read earlier, it would count the setup itself as
            // a change and the unchanged cases would fail.
            const IndexVersion before = watch->version();
            if (other_connection) {
                // Lives only in this block, so the second connection is closed before the version
                // is read again.
                Database other = open_index_db(index.dir / "index.sqlite");
                c.write(other);
            } else {
                c.write(index.db);
            }
            EXPECT_EQ(watch->version() != before, c.shown);
        }
    }
}

// Calls that come while one works out the list wait for it and answer from
// it, rather than each working out the same list beside it.
TEST(ProjectList, CallsAtOnceWorkItOutOnce) {
    constexpr int kCalls = 8;
    BrowseIndex index;
    {
        // 200 projects with 20 sessions each, 4,000 rows in one transaction. It has to be
        // committed before the calls start, since their own connections could not see uncommitted
        // rows.
        Transaction tx(index.db);
        for (int p = 0; p < 200; ++p) {
            const std::string id = fmt::format("p{}", p);
            index.add(fmt::format("/lib/{}", id), browse_meta(id, id));
            for (int s = 0; s < 20; ++s) {
                index.add(browse_row(fmt::format("/lib/{}/s{}.rpp", id, s), "reaper", kKeptAnswersNow - s, id));
            }
        }
        tx.commit();
    }
    IndexChangeWatches watches;
    ProjectListCache list_cache(watches);
    // Holds each call until all eight have opened their connection, so that they ask for the list
    // together and opening the database does not spread them out.
    std::latch start(kCalls);
    std::vector<std::future<JsonText>> calls;
    for (int i = 0; i < kCalls; ++i) {
        // The async policy is needed: deferred calls would run one by one inside get(), and the
        // first would wait at the latch forever for the other seven.
        calls.push_back(std::async(std::launch::async, [&] {
            Database db = open_index_db(index.dir / "index.sqlite");
            start.arrive_and_wait();
            return list_projects_answer(list_cache, db, kKeptAnswersNow);
        }));
    }
    const JsonText first = calls[0].get();
    for (int i = 1; i < kCalls; ++i) EXPECT_EQ(*calls[i].get(), *first);
    // Read only after every future has been collected. The index does not change meanwhile, so a
    // call arriving after the listing is done must also be answered from it.
    EXPECT_EQ(list_cache.listings_worked_out(), 1u);
}

// A small library on disk, walked as the scan walks it.
class KeptAnswers : public ::testing::Test {
protected:
    // The files are laid down first, then the root is registered and walked. The caches are still
    // empty afterwards, so each test decides when they are first filled.
    KeptAnswers() {
        f.lib.project("Night", testing::sample_project_meta("night", "Night"));
        f.lib.session("Night/Sessions/first.rpp");
        f.lib.session("Night/Sessions/second.rpp");
        f.lib.session("Loose/loose.rpp");
        f.add_root(f.root());
        rescan();
    }

    // Raises the stamp on every walk, from 1001 for the one in the constructor, so that a rescan
    // writes new `seen` values even when the files are the same.
    void rescan() { index_root(f.db, f.root(), ++stamp, walk_always_continues); }

    std::uint32_t night_sessions() {
        for (const auto& card : list_project_summaries(list_cache, f.db, kKeptAnswersNow)) {
            if (card.meta.name == "Night") return card.session_count;
        }
        // A missing project reads as 0 sessions, so losing its card fails the count checks as
        // well.
        return 0;
    }
    std::vector<std::string> found(std::string_view text) {
        std::vector<std::string> names;
        for (const auto& row : search_sessions(search_cache, f.db, text, std::nullopt, std::nullopt)) {
            names.push_back(row.name);
        }
        // Sorted so the expectations do not depend on the order in which the search ranks its
        // results.
        std::sort(names.begin(), names.end());
        return names;
    }

    testing::ScanFixture f{"kept-answers"};
    std::int64_t stamp = 1000;
    // Declared before the two caches because they are constructed from it: members are built in
    // this order and destroyed in reverse, so the watches outlive both.
    IndexChangeWatches watches;
    ProjectListCache list_cache{watches};
    SessionSearchCache search_cache{watches};
};

TEST_F(KeptAnswers, ARescanThatFindsNothingNewKeepsThem) {
    const JsonText listed = list_projects_answer(list_cache, f.db, kKeptAnswersNow);
    // Also makes the search take its first picture, so the tally read next already includes it and
    // any later rise comes from the rescans.
    ASSERT_EQ(found("rpp").size(), 3u);
    const auto pictures = search_cache.pictures_taken();

    rescan();
    rescan();
    // Compares the answer object itself, not the text behind it as the other tests do with a
    // dereference.
    EXPECT_EQ(list_projects_answer(list_cache, f.db, kKeptAnswersNow), listed) << "the list was worked out again";
    EXPECT_EQ(found("rpp").size(), 3u);
    EXPECT_EQ(search_cache.pictures_taken(), pictures) << "the search took a new picture";
}

TEST_F(KeptAnswers, EveryRealChangeShowsAtOnce) {
    // These first calls fill both caches. Without them the later answers would be worked out fresh
    // and show nothing about noticing a change.
    ASSERT_EQ(night_sessions(), 2u);
    ASSERT_EQ(found("rpp"), (std::vector<std::string>{"first.rpp", "loose.rpp", "second.rpp"}));

    f.lib.session("Night/Sessions/third.rpp");
    rescan();
    EXPECT_EQ(night_sessions(), 3u);
    EXPECT_EQ(found("rpp"), (std::vector<std::string>{"first.rpp", "loose.rpp", "second.rpp", "third.rpp"}));

    // The count stays at 3 across a rename, so only the search's names can show that it was
    // noticed.
    fs::rename(f.lib / "Night/Sessions/second.rpp", f.lib / "Night/Sessions/renamed.rpp");
    rescan();
    EXPECT_EQ(night_sessions(), 3u);
    EXPECT_EQ(found("rpp"), (std::vector<std::string>{"first.rpp", "loose.rpp", "renamed.rpp", "third.rpp"}));

    fs::remove(f.lib / "Night/Sessions/first.rpp");
    rescan();
    EXPECT_EQ(night_sessions(), 2u);
    EXPECT_EQ(found("rpp"), (std::vector<std::string>{"loose.rpp", "renamed.rpp", "third.rpp"}));

    // Moves a session into the project. The names found stay the same, so here it is the project's
    // count, going from 2 to 3, that shows the change.
    fs::rename(f.lib / "Loose/loose.rpp", f.lib / "Night/Sessions/loose.rpp");
    rescan();
    EXPECT_EQ(night_sessions(), 3u);
    EXPECT_EQ(found("rpp"), (std::vector<std::string>{"loose.rpp", "renamed.rpp", "third.rpp"}));
}

}  // namespace
}  // namespace tolvane
