/*
 * Checks the session search over an index: its limits, the fields it matches, its order, and that
 * it notices changes although its cache is reused between calls. For rows and order the reference
 * is query_sessions, run on the same database with the same arguments. The last test is separate
 * and covers the DAW catalogue, which combines session counts with a set of running DAWs.
 */
#include <gtest/gtest.h>

#include <functional>

#include <fmt/format.h>

#include "base/json.h"
#include "core/browse/search.h"
#include "core/index/change_watch.h"
#include "core/index/sessions.h"
#include "tests/core/browse_test_support.h"

namespace tolvane {
namespace {

using testing::browse_meta;
using testing::browse_row;
using testing::BrowseIndex;

TEST(SearchSessions, LimitRules) {
    IndexChangeWatches watch;
    SessionSearchCache search_cache(watch);
    BrowseIndex index;
    {
        // A single transaction spares a commit for each row. 2100 rows are more than the largest
        // answer of 2000, so the cap can be seen.
        Transaction tx(index.db);
        for (int i = 0; i < 2100; ++i) index.add(browse_row(fmt::format("/lib/s{:04}.rpp", i), "reaper", i));
        tx.commit();
    }
    struct Case {
        std::optional<std::uint64_t> limit;
        std::size_t rows;
    };
    // No limit gives 400, and 5000 is cut to 2000. Zero really means no rows and does not fall
    // back to the default.
    for (const Case& c : {Case{std::nullopt, 400}, Case{5000, 2000}, Case{0, 0}, Case{7, 7}, Case{2000, 2000}}) {
        auto rows = search_sessions(search_cache, index.db, "", std::nullopt, c.limit);
        EXPECT_EQ(rows.size(), c.rows) << (c.limit ? std::to_string(*c.limit) : "none");
    }
    // The loop number is also the save time, so the last row written, s2099, must come first.
    auto rows = search_sessions(search_cache, index.db, "", std::nullopt, 3);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, "s2099.rpp");  // newest first
    EXPECT_EQ(rows[2].name, "s2097.rpp");
}

TEST(SearchSessions, MatchesNameFolderAndProjectAndFiltersByDaw) {
    IndexChangeWatches watch;
    SessionSearchCache search_cache(watch);
    BrowseIndex index;
    // "Zebra" appears here only in the project's record, so finding Intro and Outro by it proves
    // that the project is searched too.
    index.add("/lib/Night", browse_meta("p1", "Night Drive", "Client Zebra"));
    index.add(browse_row("/lib/Night/Sessions/Intro.rpp", "reaper", 5, "p1"));
    index.add(browse_row("/lib/Night/Sessions/Outro.ptx", "pro-tools", 4, "p1"));
    // This row and the next differ only by the percent sign. Treated as a wildcard, "50%" would
    // find both; it has to find just this one.
    index.add(browse_row("/lib/Beats/Kick 50%.als", "ableton", 3));
    index.add(browse_row("/lib/Beats/Kick 50.als", "ableton", 2));
    index.add(browse_row("/lib/ZEBRA stripes/x.rpp", "reaper", 1));

    auto names = [&](std::string_view q, std::optional<std::string> daw = std::nullopt) {
        std::vector<std::string> out;
        for (const auto& row : search_sessions(search_cache, index.db, q, daw, std::nullopt)) out.push_back(row.name);
        return out;
    };
    // The spaces around the text are dropped and case is ignored. The first two match through
    // their project and x.rpp through its folder, in order of save times 5, 4 and 1.
    EXPECT_EQ(names("  zebra "), (std::vector<std::string>{"Intro.rpp", "Outro.ptx", "x.rpp"}));
    EXPECT_EQ(names("zebra", "reaper"), (std::vector<std::string>{"Intro.rpp", "x.rpp"}));
    EXPECT_EQ(names("50%"), (std::vector<std::string>{"Kick 50%.als"}));
    EXPECT_EQ(names("intro"), (std::vector<std::string>{"Intro.rpp"}));
    // An unknown DAW gives no rows; the filter is not simply ignored.
    EXPECT_TRUE(names("", "not-a-daw").empty());
    EXPECT_EQ(names("", "ableton").size(), 2u);
}

// Rows as JSON, every column compared.
Json as_json(const std::vector<SessionRow>& rows) { return Json(rows); }

TEST(SearchSessions, AnswersTheRowsAndOrderOfTheIndexStatement) {
    IndexChangeWatches watch;
    SessionSearchCache search_cache(watch);
    BrowseIndex index;
    index.add("/lib/Night", browse_meta("p1", "Night Drive", "Client Zebra"));
    index.add("/lib/Day", browse_meta("p2", "Daylight", "Élan Records"));
    const char* const daws[] = {"reaper", "ableton", "pro-tools"};
    {
        Transaction tx(index.db);
        // Saves that share a second (as a copied library's do) come in the
        // order their rows were written, not in the order of any text.
        for (int i = 0; i < 90; ++i) {
            // Rows rotate through two projects and none, in step with the DAWs: i = 0 is p1 with
            // reaper, 1 is p2 with ableton, 2 has no project and pro-tools.
            const char* project = i % 3 == 0 ? "p1" : i % 3 == 1 ? "p2" : nullptr;
            const std::string folder = project == nullptr ? "/lib/Loose"
                                       : i % 3 == 0       ? "/lib/Night/Sessions"
                                                          : "/lib/Day/Sessions";
            std::optional<std::string> id;
            if (project) id = project;
            // i / 10 gives ten rows the same second, and 90 - i makes the names count down while
            // the rows are written. Row 0 is "90 take_00" and row 89 is "1 take_05", so sorting
            // ties by text would give a different order.
            index.add(browse_row(fmt::format("{}/{} take_{:02}.rpp", folder, 90 - i, i % 7), daws[i % 3], i / 10, id));
        }
        index.add(browse_row("/lib/Odd/Kick 50%.als", "ableton", 3));
        // Partner of the row above: "50%" or "50_" read as a pattern would match this name too.
        index.add(browse_row("/lib/Odd/Kick 50x.als", "ableton", 3));
        index.add(browse_row("/lib/Odd/back\\slash.rpp", "reaper", 3));
        // This name and the next differ in the case of é as well, which folding ASCII letters
        // alone does not join. Whatever query_sessions matches here, the cached search must match
        // too.
        index.add(browse_row("/lib/Odd/café.rpp", "reaper", 3));
        index.add(browse_row("/lib/Odd/CAFÉ.rpp", "reaper", 3));
        // The project id has no record behind it, so both searches have to treat a row with a
        // missing project alike.
        index.add(browse_row("/lib/Gone/orphan.rpp", "reaper", 3, "no-such-project"));
        tx.commit();
    }
    // Includes pattern characters, a backslash, text of one or two characters, and "Sessions/8",
    // which runs across the border between folder and file name. The last text contains a NUL; its
    // explicit length of 8 keeps the part behind it.
    const std::vector<std::string> texts = {
        "",
        "   ",
        "take",
        "TAKE_0",
        "night",
        "zebra",
        "élan",
        "ÉLAN",
        "café",
        "CAFÉ",
        "50%",
        "50_",
        "_",
        "%",
        "back\\slash",
        "\\",
        "Sessions/8",
        "/lib/loose/",
        "no such text",
        "ta",
        "Daylight",
        "no-such",
        std::string("take\0zzz", 8),
    };
    const std::vector<std::optional<std::string_view>> filters = {std::nullopt, "reaper", "ableton", "not-a-daw"};
    for (const auto& text : texts) {
        for (const auto& daw : filters) {
            // With no text or filter, limits 1 and 7 cut inside the ten rows of the newest second,
            // so the tie order decides which rows are returned. 400 exceeds the number of rows and
            // compares them all.
            for (std::uint64_t limit : {1u, 7u, 30u, 400u}) {
                SCOPED_TRACE(fmt::format("\"{}\" {} {}", text, daw.value_or("(any)"), limit));
                std::optional<std::string> filter;
                if (daw) filter = std::string(*daw);
                // One cache serves all the combinations, so anything wrongly carried over from an
                // earlier question would show up here.
                EXPECT_EQ(as_json(search_sessions(search_cache, index.db, text, filter, limit)),
                          as_json(query_sessions(index.db, text, daw, limit)));
            }
        }
    }
}

TEST(SearchSessions, SeesEveryChangeOfTheIndex) {
    IndexChangeWatches watch;
    // Deliberately shared by the cases while each opens its own index, so the cache also has to
    // tell one index from the next.
    SessionSearchCache search_cache(watch);
    struct Case {
        const char* how;
        std::function<void(BrowseIndex&)> change;
    };
    const Case cases[] = {
        {"a row written on the same connection",
         [](BrowseIndex& index) { index.add(browse_row("/lib/new.rpp", "reaper", 9)); }},
        {"a row written by another connection",
         [](BrowseIndex& index) {
             // A second connection to the same file: the write does not pass through the
             // connection that the search uses.
             Database other = open_index_db(index.dir / "index.sqlite");
             upsert_session(other, browse_row("/lib/new.rpp", "reaper", 9), 1);
         }},
        {"a project record changed",
         [](BrowseIndex& index) { index.add("/lib/P", browse_meta("p1", "P", "new client")); }},
        {"a new file at the same path",
         [](BrowseIndex& index) {
             // The path stays the same while the file behind it changes, so recognising the index
             // by its path alone would not be enough.
             index.replace_with_new_file();
             index.add(browse_row("/lib/new.rpp", "reaper", 9));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        BrowseIndex index;
        index.add("/lib/P", browse_meta("p1", "P"));
        index.add(browse_row("/lib/P/old.rpp", "reaper", 1, "p1"));
        // Fills the cache before the change. From the second case on, it also shows that the match
        // found in the previous index is gone.
        ASSERT_EQ(search_sessions(search_cache, index.db, "new", std::nullopt, std::nullopt).size(), 0u);
        c.change(index);
        // For the changed project record the single match is old.rpp, found through "new client";
        // in the other cases it is new.rpp.
        EXPECT_EQ(search_sessions(search_cache, index.db, "new", std::nullopt, std::nullopt).size(), 1u);
    }

    // Inside a transaction of its caller the search sees the caller's own
    // writes, not yet committed.
    BrowseIndex index;
    // Searching before the transaction leaves an empty result that the uncommitted write must
    // override.
    ASSERT_TRUE(search_sessions(search_cache, index.db, "new", std::nullopt, std::nullopt).empty());
    Transaction tx(index.db);
    index.add(browse_row("/lib/new.rpp", "reaper", 9));
    EXPECT_EQ(search_sessions(search_cache, index.db, "new", std::nullopt, std::nullopt).size(), 1u);
    tx.commit();
}

TEST(DawCatalogEntries, ThirteenWithCountsAndRunningFlags) {
    BrowseIndex index;
    index.add(browse_row("/a/1.rpp", "reaper", 1));
    index.add(browse_row("/a/2.rpp", "reaper", 1));
    index.add(browse_row("/a/3.band", "garageband", 1));
    // A DAW the catalogue does not know: its count adds no entry, and the total below stays at
    // thirteen.
    index.add(browse_row("/a/4.xyz", "mystery", 1));

    // "garage-band" is the id used by the front end, while running DAWs are looked up by key,
    // "garageband". It therefore marks nothing as running.
    auto entries = daw_catalog_entries(session_counts_by_daw(index.db), {"ableton", "reaper", "garage-band"});
    ASSERT_EQ(entries.size(), 13u);
    // An entry's position equals its DawKind value, which is what lets the checks below pick
    // entries by number: 0 is reaper, 5 ableton and 12 garageband.
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].info->kind, static_cast<DawKind>(i));
    EXPECT_EQ(entries[0].sessions, 2u);
    EXPECT_TRUE(entries[0].running);
    EXPECT_TRUE(entries[5].running);  // running without sessions
    EXPECT_EQ(entries[5].sessions, 0u);
    EXPECT_EQ(entries[12].sessions, 1u);
    EXPECT_FALSE(entries[12].running);  // the front end's id is not the key
    EXPECT_FALSE(entries[1].running);

    // The JSON carries both spellings of GarageBand, so a reader can match on either the id or the
    // key.
    Json json = Json(entries[12]);
    EXPECT_EQ(json["info"]["id"], "garage-band");
    EXPECT_EQ(json["info"]["key"], "garageband");
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"info", "running", "sessions"}));

    BrowseIndex empty("browse-empty");
    // With no sessions and nothing running, whatever entries come back must have a count of zero.
    for (const auto& entry : daw_catalog_entries(session_counts_by_daw(empty.db), {})) {
        EXPECT_EQ(entry.sessions, 0u);
    }
}

}  // namespace
}  // namespace tolvane
