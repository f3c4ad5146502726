// The session search's kept answers: the same text as a search worked out
// now, never one question's answer for another, and every change the views
// show seen at the next call.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/json.h"
#include "core/browse/search.h"
#include "core/browse/search_answers.h"
#include "core/index/change_watch.h"
#include "core/index/sessions.h"
#include "tests/core/browse_test_support.h"

namespace tolvane {
namespace {

using testing::browse_meta;
using testing::browse_row;
using testing::BrowseIndex;

// One question to the search. A missing daw means any, and a missing limit means the default.
struct AskedSearch {
    std::string text;
    std::optional<std::string> daw;
    std::optional<std::uint64_t> limit;
};

std::string describe_search(const AskedSearch& q) {
    return fmt::format("\"{}\" {} {}", q.text, q.daw.value_or("(any)"), q.limit ? std::to_string(*q.limit) : "(none)");
}

class SearchAnswersTest : public ::testing::Test {
protected:
    // Three names contain "take", spread over three DAWs, while "night" can only match through the
    // folder or the project. The texts asked below therefore give different answers.
    SearchAnswersTest() {
        index.add("/lib/Night", browse_meta("p1", "Night Drive", "Client Zebra"));
        index.add(browse_row("/lib/Night/Sessions/take 1.rpp", "reaper", 5, "p1"));
        index.add(browse_row("/lib/Night/Sessions/take 2.ptx", "pro-tools", 4, "p1"));
        index.add(browse_row("/lib/Beats/take 3.als", "ableton", 3));
        index.add(browse_row("/lib/Beats/loop.rpp", "reaper", 2));
    }

    // Copies the text out of the returned handle, so the result can be compared after later calls.
    std::string answer(const AskedSearch& q) {
        return *search_sessions_answer(answers, search, index.db, q.text, q.daw, q.limit);
    }
    // The same search worked out now, written as the host writes an answer.
    std::string worked_out(const AskedSearch& q) {
        // Watches and cache are new on each call, so the expected text cannot come from anything
        // the fixture has kept.
        IndexChangeWatches fresh_watches;
        SessionSearchCache fresh(fresh_watches);
        return json_compact(Json(search_sessions(fresh, index.db, q.text, q.daw, q.limit)));
    }

    BrowseIndex index{"search-answers"};
    // Has to be declared before the two caches: both are constructed from it, and members are
    // built in order of declaration and destroyed in reverse.
    IndexChangeWatches watches;
    SessionSearchCache search{watches};
    SearchAnswers answers{watches};
};

TEST_F(SearchAnswersTest, EachQuestionKeepsItsOwnAnswer) {
    std::vector<AskedSearch> questions;
    // Four texts, two filters and two limits make 16 questions.
    for (const char* text : {"take", "night", "", "no such text"}) {
        for (const auto& daw : {std::optional<std::string>(), std::optional<std::string>("reaper")}) {
            for (const auto& limit : {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(1)}) {
                questions.push_back({text, daw, limit});
            }
        }
    }
    // With a smaller bound the early answers would be pushed out and the second pass would fail
    // for a reason unrelated to what it checks.
    ASSERT_LE(questions.size(), kKeptSearchAnswers);
    for (const auto& q : questions) {
        SCOPED_TRACE(describe_search(q));
        EXPECT_EQ(answer(q), worked_out(q));
    }
    const auto written = answers.answers_written();
    // One answer is written per question, even where the texts are equal, as for "no such text"
    // with either limit. Calls to worked_out do not count, since they never touch the kept
    // answers.
    EXPECT_EQ(written, questions.size());
    // Asked again in the other order, each from what was kept.
    for (auto it = questions.rbegin(); it != questions.rend(); ++it) {
        SCOPED_TRACE(describe_search(*it));
        EXPECT_EQ(answer(*it), worked_out(*it));
    }
    EXPECT_EQ(answers.answers_written(), written) << "an answer was worked out again";

    // Texts of the same search share their answer; the default limit is 400.
    for (const AskedSearch& same :
         {AskedSearch{"  take ", std::nullopt, std::nullopt}, AskedSearch{"take", std::nullopt, 400}}) {
        SCOPED_TRACE(describe_search(same));
        EXPECT_EQ(answer(same), worked_out(same));
    }
    EXPECT_EQ(answers.answers_written(), written);
}

TEST_F(SearchAnswersTest, KeepsNoMoreThanItsBound) {
    const AskedSearch first{"take", std::nullopt, 1};
    answer(first);
    // Asks as many further questions as the bound allows, differing only in the limit. Together
    // with the first that is one too many, so the first has to give way.
    for (std::uint64_t limit = 2; limit <= kKeptSearchAnswers + 1; ++limit) answer({"take", std::nullopt, limit});
    const auto written = answers.answers_written();
    EXPECT_EQ(answer(first), worked_out(first));
    // Exactly one more answer was written, which shows the first question had to be worked out
    // anew.
    EXPECT_EQ(answers.answers_written(), written + 1) << "the oldest answer was still kept";
}

TEST(SearchAnswers, EveryChangeShowsAtTheNextCall) {
    struct Case {
        const char* change;
        // Takes the connection as an argument so the same change can be made on the searching
        // connection or on a second one.
        std::function<void(Database&)> write;
        AskedSearch question;
        // Serves as two expectations: whether the answer's text changes and whether an answer is
        // written again.
        bool shown;
    };
    const std::vector<Case> cases = {
        {"a new session",
         [](Database& db) { upsert_session(db, browse_row("/lib/Beats/take 4.rpp", "reaper", 9), 7); },
         {"take", std::nullopt, std::nullopt},
         true},
        {"a session saved again",
         [](Database& db) { upsert_session(db, browse_row("/lib/Beats/take 3.als", "ableton", 10), 7); },
         {"take", std::nullopt, std::nullopt},
         true},
        {"a session renamed",
         [](Database& db) {
             // Changes the row with plain SQL, so the change has to be noticed without help from
             // the functions that normally store sessions.
             db.exec(
                 "UPDATE sessions SET path = '/lib/Beats/other.als', name = 'other.als' "
                 "WHERE path = '/lib/Beats/take 3.als'");
         },
         {"take", std::nullopt, std::nullopt},
         true},
        {"a session removed",
         [](Database& db) { delete_session(db, "/lib/Night/Sessions/take 1.rpp"); },
         {"take", "reaper", std::nullopt},
         true},
        {"a project's record changed",
         [](Database& db) { upsert_project(db, "/lib/Night", browse_meta("p1", "Night Drive", "Client Other"), 7); },
         {"zebra", std::nullopt, std::nullopt},
         true},
        {"every session marked seen by a rescan",
         [](Database& db) {
             // The row equals the stored one, and the result must be true. Otherwise nothing was
             // marked and the case would pass without testing anything.
             EXPECT_TRUE(mark_unchanged_session_seen(db, browse_row("/lib/Beats/loop.rpp", "reaper", 2), 7));
         },
         {"take", std::nullopt, std::nullopt},
         false},
    };
    for (const bool other_connection : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(fmt::format("{}{}", c.change, other_connection ? ", by another connection" : ""));
            // Index and caches are new for each case, because an earlier change would alter the
            // answer the next one starts from.
            BrowseIndex fresh{"search-answers-change"};
            fresh.add("/lib/Night", browse_meta("p1", "Night Drive", "Client Zebra"));
            fresh.add(browse_row("/lib/Night/Sessions/take 1.rpp", "reaper", 5, "p1"));
            fresh.add(browse_row("/lib/Beats/take 3.als", "ableton", 3));
            fresh.add(browse_row("/lib/Beats/loop.rpp", "reaper", 2));
            IndexChangeWatches change_watches;
            SessionSearchCache change_search(change_watches);
            SearchAnswers change_answers(change_watches);
            const AskedSearch& q = c.question;
            auto ask = [&] {
                return *search_sessions_answer(change_answers, change_search, fresh.db, q.text, q.daw, q.limit);
            };
            // Asking first puts an answer in store. Without it the second question would be worked
            // out in any case, and a stale answer could not show.
            const std::string before = ask();
            if (other_connection) {
                Database other = open_index_db(fresh.dir / "index.sqlite");
                c.write(other);
            } else {
                c.write(fresh.db);
            }
            // Counted after the change and before the second question, so the difference belongs
            // to that question alone.
            const auto written = change_answers.answers_written();
            const std::string after = ask();
            IndexChangeWatches now_watches;
            SessionSearchCache now(now_watches);
            EXPECT_EQ(after, json_compact(Json(search_sessions(now, fresh.db, q.text, q.daw, q.limit))));
            EXPECT_EQ(after != before, c.shown);
            // Guards both directions: a visible change must cause a new answer, and a mere rescan
            // must not throw away the kept one.
            EXPECT_EQ(change_answers.answers_written() != written, c.shown);
        }
    }
}

// Inside a transaction of its caller the answer shows the caller's own
// writes, and is not kept for the others.
TEST_F(SearchAnswersTest, ACallersOwnTransactionIsNeverKept) {
    const AskedSearch q{"fresh", std::nullopt, std::nullopt};
    // This empty answer may be kept, so the transaction below starts with a stored answer that its
    // own write makes wrong.
    ASSERT_EQ(answer(q), "[]");
    {
        Transaction tx(index.db);
        index.add(browse_row("/lib/Beats/fresh.rpp", "reaper", 9));
        // worked_out searches over the same connection, so it sees the uncommitted row as well.
        EXPECT_EQ(answer(q), worked_out(q));
        EXPECT_NE(answer(q), "[]");
    }  // rolled back
    // Had the answer from inside the transaction been kept, it would still list the row that was
    // rolled back.
    EXPECT_EQ(answer(q), "[]");
}

}  // namespace
}  // namespace tolvane
