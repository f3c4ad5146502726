// The DAW catalogue's kept session counts: counted again after every change
// of the sessions the views show, and only then.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/json.h"
#include "core/browse/daw_counts.h"
#include "core/browse/search.h"
#include "core/index/change_watch.h"
#include "core/index/sessions.h"
#include "tests/core/browse_test_support.h"

namespace tolvane {
namespace {

using testing::browse_row;
using testing::BrowseIndex;

// Each case starts with a fresh index and cache, counts twice before the write and once after it.
// The cache's own tally of countings then tells a kept answer from a repeated count that happens
// to give the same figures.
TEST(DawCountCache, CountsAgainAfterEveryShownChangeOnly) {
    struct Case {
        const char* change;
        std::function<void(Database&)> write;
        // True when the write alters the counts. It decides both the changed result and the
        // expected tally: 2 countings when true, 1 when false.
        bool shown;
    };
    // The index starts with two reaper sessions. The new session makes it reaper 2 and ableton 1,
    // the changed DAW makes it one of each, and the removal leaves reaper 1.
    const std::vector<Case> cases = {
        {"a new session", [](Database& db) { upsert_session(db, browse_row("/lib/b.als", "ableton", 9), 7); }, true},
        {"a session's DAW changed",
         [](Database& db) { db.exec("UPDATE sessions SET daw = 'ableton' WHERE path = '/lib/a.rpp'"); }, true},
        {"a session removed", [](Database& db) { delete_session(db, "/lib/a.rpp"); }, true},
        {"every session marked seen by a rescan",
         [](Database& db) { EXPECT_TRUE(mark_unchanged_session_seen(db, browse_row("/lib/a.rpp", "reaper", 5), 7)); },
         false},
    };
    // Each write is tried through the connection that counts and through a second one on the same
    // file, because a cache that noticed only its own connection's writes would pass the first
    // round.
    for (const bool other_connection : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(fmt::format("{}{}", c.change, other_connection ? ", by another connection" : ""));
            BrowseIndex index("daw-counts");
            index.add(browse_row("/lib/a.rpp", "reaper", 5));
            index.add(browse_row("/lib/c.rpp", "reaper", 4));
            IndexChangeWatches watches;
            DawCountCache cache(watches);
            const DawSessionCounts before = kept_session_counts_by_daw(cache, index.db);
            // Nothing was written since the first call, so this one must be answered from what was
            // kept and leave the tally at 1.
            EXPECT_EQ(kept_session_counts_by_daw(cache, index.db), before);
            ASSERT_EQ(cache.countings(), 1u);
            if (other_connection) {
                Database other = open_index_db(index.dir / "index.sqlite");
                c.write(other);
            } else {
                c.write(index.db);
            }
            const DawSessionCounts after = kept_session_counts_by_daw(cache, index.db);
            // Compared with a direct count of the table, so a stale answer fails even if the tally
            // moved.
            EXPECT_EQ(after, session_counts_by_daw(index.db));
            EXPECT_EQ(after != before, c.shown);
            EXPECT_EQ(cache.countings(), c.shown ? 2u : 1u);
        }
    }
}

// Inside a transaction of its caller the counts show the caller's own
// writes and are not kept for the others.
TEST(DawCountCache, ACallersOwnTransactionIsNeverKept) {
    BrowseIndex index("daw-counts-tx");
    index.add(browse_row("/lib/a.rpp", "reaper", 5));
    IndexChangeWatches watches;
    DawCountCache cache(watches);
    // Keeps reaper 1 before the transaction opens, so the call inside it has to look past a kept
    // answer to show the ableton row.
    const DawSessionCounts before = kept_session_counts_by_daw(cache, index.db);
    {
        Transaction tx(index.db);
        index.add(browse_row("/lib/b.als", "ableton", 9));
        EXPECT_EQ(kept_session_counts_by_daw(cache, index.db), session_counts_by_daw(index.db));
    }  // rolled back
    // Had the counts from inside the transaction been kept, the ableton row would still show here.
    EXPECT_EQ(kept_session_counts_by_daw(cache, index.db), before);
}

// The answer is the entries' JSON for the counts and running DAWs asked
// with; the text written last is answered again only for the same ones.
TEST(DawCountCache, TheAnswerFollowsTheCountsAndTheRunningDaws) {
    struct Call {
        const char* what;
        DawSessionCounts counts;
        std::vector<std::string> running;
        bool same_text_as_before;
    };
    // Each row is compared with the call just before it, so the order matters: after the first, a
    // row either repeats its predecessor or changes one input, the counts or the running DAWs.
    const std::vector<Call> calls = {
        {"first", {{"reaper", 2}}, {}, false},
        {"asked again", {{"reaper", 2}}, {}, true},
        {"a count moved", {{"reaper", 3}}, {}, false},
        {"a DAW started", {{"reaper", 3}}, {"ableton"}, false},
        {"asked again while it runs", {{"reaper", 3}}, {"ableton"}, true},
        {"another DAW's count", {{"reaper", 3}, {"ableton", 1}}, {"ableton"}, false},
        {"the DAW stopped", {{"reaper", 3}, {"ableton", 1}}, {}, false},
    };
    IndexChangeWatches watches;
    DawCountCache cache(watches);
    JsonText before;
    for (const auto& call : calls) {
        SCOPED_TRACE(call.what);
        const JsonText text = daw_catalog_answer(cache, call.counts, call.running);
        EXPECT_EQ(*text, json_compact(Json(daw_catalog_entries(call.counts, call.running))));
        EXPECT_EQ(text == before, call.same_text_as_before);
        before = text;
    }
}

}  // namespace
}  // namespace tolvane
