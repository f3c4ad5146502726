/*
 * Checks how session rows are stored, looked up, searched and pruned in the SQLite index. Each
 * test gets a fresh database in its own temporary folder, fills it with rows from small builders,
 * calls the functions under test and compares whole rows or sets of paths. Every stored row also
 * carries a `seen` stamp from the walk that last met it. Upserts raise that stamp, and pruning
 * later removes rows below a given stamp, so the storage tests and the pruning tests rest on the
 * same rule.
 */
#include "core/index/sessions.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <set>

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/json.h"
#include "core/index/projects.h"
#include "tests/fixtures/temp_dir.h"

using namespace tolvane;
using tolvane::testing::TempDir;

namespace {

// Builds a row whose folder and names are derived from the path alone. `version` stays unset even
// for "Song_v002.rpp", whose base name comes out as "Song_v002", so tests that need a parsed
// version set it by hand.
SessionRow session(const std::string& path, std::int64_t modified, const std::string& daw = "reaper",
                   std::optional<std::string> project = std::nullopt) {
    SessionRow row;
    row.path = path;
    // The path needs a slash. For "/mx.rpp" the slash is at 0, giving an empty `dir` and the name
    // "mx.rpp"; without a slash, both `dir` and `name` would be the whole path.
    auto slash = path.rfind('/');
    row.dir = path.substr(0, slash);
    row.name = path.substr(slash + 1);
    row.base_name = row.name.substr(0, row.name.rfind('.'));
    row.daw = daw;
    row.size = 1000;
    row.modified = modified;
    row.project_id = std::move(project);
    // A unit folder is only set along with a project, so rows without a project have both fields
    // empty.
    if (row.project_id) row.unit_folder = "01 Intro";
    return row;
}

// Only the id and the client differ between projects built here. The folder is not part of the
// metadata; callers pass it to `upsert_project` separately.
ProjectMeta client_project(const std::string& id, const std::string& client) {
    ProjectMeta meta;
    meta.id = id;
    meta.name = "Night";
    meta.client = client;
    meta.category = "Music";
    meta.template_id = "music-single";
    meta.unit_label = "Track";
    meta.created_at = "2026-01-01T00:00:00+00:00";
    return meta;
}

// Keeps the order of the rows, so comparing the result also checks sorting. The set-based helpers
// of the fixture below ignore order.
std::vector<std::string> paths_of(const std::vector<SessionRow>& rows) {
    std::vector<std::string> paths;
    for (const auto& row : rows) paths.push_back(row.path);
    return paths;
}

// Reads the tables with plain SQL where a check must not depend on the lookup functions being
// tested.
class SessionsTable : public ::testing::Test {
protected:
    std::set<std::string> all_session_paths() {
        auto stmt = db_.prepare("SELECT path FROM sessions");
        std::set<std::string> paths;
        while (stmt.step()) paths.insert(stmt.column_text(0));
        return paths;
    }
    std::set<std::string> all_project_paths() {
        auto stmt = db_.prepare("SELECT path FROM projects");
        std::set<std::string> paths;
        while (stmt.step()) paths.insert(stmt.column_text(0));
        return paths;
    }
    // The stamp is handed to the writers next to the row, not inside it, so comparing rows says
    // nothing about it and it is read from the table here. The check is an EXPECT because ASSERT
    // macros cannot be used in a function that returns a value.
    std::int64_t seen_of(const std::string& path) {
        auto stmt = db_.prepare("SELECT seen FROM sessions WHERE path = ?1");
        stmt.bind(1, path);
        EXPECT_TRUE(stmt.step());
        return stmt.column_int64(0);
    }

    // Declared before the database: members are destroyed in reverse order, so the database closes
    // before its folder object goes away.
    TempDir dir_{"sessions"};
    Database db_ = open_index_db(dir_ / "index.sqlite");
};

}  // namespace

TEST_F(SessionsTable, UpsertStoresAndThenReplacesEveryColumn) {
    SessionRow row = session("/m/song/Song_v002.rpp", 1700000000);
    row.version = 2;
    row.size = 0xFFFF'FFFF'FFFF'FFF0ull;  // beyond the signed range: kept bit for bit
    upsert_session(db_, row, 10);
    EXPECT_EQ(session_by_path(db_, row.path), row);
    EXPECT_EQ(seen_of(row.path), 10);

    // Changes every column except the path, which is the key. The new names do not match the path,
    // which shows that they are stored as given and not derived again.
    SessionRow changed = row;
    changed.daw = "ardour";
    changed.name = "other";
    changed.base_name = "o";
    changed.version = std::nullopt;
    changed.dir = "/elsewhere";
    changed.size = 5;
    changed.modified = 1;
    changed.project_id = "p1";
    changed.unit_folder = "01 A";
    upsert_session(db_, changed, 20);
    EXPECT_EQ(session_by_path(db_, row.path), changed);
    EXPECT_EQ(seen_of(row.path), 20);
    EXPECT_EQ(all_session_paths().size(), 1u);

    // Going back from a value to none must write NULL; an update that skipped empty fields would
    // leave "p1" and "01 A" behind.
    changed.project_id.reset();
    changed.unit_folder.reset();
    upsert_session(db_, changed, 30);
    EXPECT_EQ(session_by_path(db_, row.path), changed);
}

// The insert path for new rows must be interchangeable with `upsert_session`: same columns, same
// stamp, and a usable result when the path turns out to exist already.
TEST_F(SessionsTable, InsertingANewRowLeavesWhatTheUpsertWouldHaveLeft) {
    SessionRow row = session("/m/song/Song_v002.rpp", 1700000000, "reaper", "p1");
    row.version = 2;
    row.size = 0xFFFF'FFFF'FFFF'FFF0ull;  // beyond the signed range
    // One object serves all the inserts of this test, so it also has to work again after an insert
    // that met an existing row.
    NewSessionInserts inserts(db_);
    EXPECT_TRUE(inserts.insert(row, 10)) << "a new row";
    EXPECT_EQ(session_by_path(db_, row.path), row);
    EXPECT_EQ(seen_of(row.path), 10);

    // A row with the same path: every column replaced, `seen` never going back.
    struct Case {
        const char* what;
        std::int64_t stamp;
        std::int64_t seen;
    };
    // The cases run in order and build on each other: the first lifts `seen` from 10 to 20, the
    // second brings 15 and must leave 20. The other columns are replaced even by the older walk.
    const std::vector<Case> cases = {{"a newer walk", 20, 20}, {"an older walk", 15, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SessionRow changed = row;
        changed.daw = "ardour";
        changed.version.reset();
        changed.modified = c.stamp;
        changed.project_id.reset();
        changed.unit_folder.reset();
        // False means that the row was already there, not that the write failed; the next check
        // shows the new values in the table.
        EXPECT_FALSE(inserts.insert(changed, c.stamp));
        EXPECT_EQ(session_by_path(db_, row.path), changed);
        EXPECT_EQ(seen_of(row.path), c.seen);
    }
    EXPECT_EQ(all_session_paths().size(), 1u);
}

// `mark_unchanged_session_seen` returns true only if the stored row equals the given one in every
// column. Otherwise it writes nothing, and the caller still has to store the row.
TEST_F(SessionsTable, OnlyARowHoldingEveryValueAlreadyIsMarkedSeenInPlace) {
    SessionRow stored = session("/m/song/Song.rpp", 1700000000);
    // As a signed 64-bit integer this value is -16, so the comparison with the stored column has
    // to use the same conversion as the write.
    stored.size = 0xFFFF'FFFF'FFFF'FFF0ull;  // beyond the signed range
    EXPECT_FALSE(mark_unchanged_session_seen(db_, stored, 10)) << "no row yet";
    EXPECT_TRUE(all_session_paths().empty());
    upsert_session(db_, stored, 10);

    struct Case {
        const char* change;
        std::function<void(SessionRow&)> apply;
    };
    // Each case alters exactly one column, so a column left out of the comparison fails under its
    // own name. The cases that start from an empty field matter because in SQL `NULL = 'p1'` is
    // neither true nor false.
    const std::vector<Case> cases = {
        {"daw", [](SessionRow& r) { r.daw = "ardour"; }},
        {"name", [](SessionRow& r) { r.name = "Other.rpp"; }},
        {"base name", [](SessionRow& r) { r.base_name = "Other"; }},
        {"version appears", [](SessionRow& r) { r.version = 3; }},
        {"dir", [](SessionRow& r) { r.dir = "/m/other"; }},
        {"size", [](SessionRow& r) { r.size = 1; }},
        {"modified", [](SessionRow& r) { r.modified += 1; }},
        {"project appears", [](SessionRow& r) { r.project_id = "p1"; }},
        {"unit folder appears", [](SessionRow& r) { r.unit_folder = "01 A"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        SessionRow changed = stored;
        c.apply(changed);
        // The stamp 20 is newer than the stored 10, so a wrong match would show up as a raised
        // `seen`.
        EXPECT_FALSE(mark_unchanged_session_seen(db_, changed, 20));
        EXPECT_EQ(session_by_path(db_, stored.path), stored);
        EXPECT_EQ(seen_of(stored.path), 10);
    }

    // The stored row has no version, project or unit folder, so this match also needs NULL to
    // count as equal to NULL.
    EXPECT_TRUE(mark_unchanged_session_seen(db_, stored, 20));
    EXPECT_EQ(seen_of(stored.path), 20);
    EXPECT_TRUE(mark_unchanged_session_seen(db_, stored, 15)) << "an older scan";
    EXPECT_EQ(seen_of(stored.path), 20) << "never goes back";

    // The opposite direction: the stored row has a project and the new one has none. That
    // difference must also prevent the match, or the row would keep pointing at a project it has
    // left.
    SessionRow in_project = session("/m/song/Take.rpp", 1700000000, "reaper", "p1");
    in_project.version = 4;
    upsert_session(db_, in_project, 10);
    EXPECT_TRUE(mark_unchanged_session_seen(db_, in_project, 30));
    SessionRow project_gone = in_project;
    project_gone.project_id.reset();
    project_gone.unit_folder.reset();
    EXPECT_FALSE(mark_unchanged_session_seen(db_, project_gone, 40));
    EXPECT_EQ(seen_of(in_project.path), 30);
}

// SQLite can keep text, a fraction or a blob in a column meant for another type, so the reader has
// to check what it gets. A negative version has the right type but is refused as well.
TEST_F(SessionsTable, RowsWithWrongColumnTypesFailTheRead) {
    const char* bad[] = {
        "INSERT INTO sessions(path, daw, name, base_name, version, dir, size, modified) "
        "VALUES ('/v', 'reaper', 'n', 'b', 'two', '/', 1, 1)",
        "INSERT INTO sessions(path, daw, name, base_name, version, dir, size, modified) "
        "VALUES ('/v', 'reaper', 'n', 'b', -1, '/', 1, 1)",
        "INSERT INTO sessions(path, daw, name, base_name, version, dir, size, modified) "
        "VALUES ('/v', 'reaper', 'n', 'b', NULL, '/', 'big', 1)",
        "INSERT INTO sessions(path, daw, name, base_name, version, dir, size, modified) "
        "VALUES ('/v', 'reaper', 'n', 'b', NULL, '/', 1, 1.5)",
        "INSERT INTO sessions(path, daw, name, base_name, version, dir, size, modified) "
        "VALUES ('/v', 'reaper', X'6e', 'b', NULL, '/', 1, 1)",
    };
    // A good row of the same DAW, so the list read below has something it could return if it
    // skipped the bad row.
    upsert_session(db_, session("/m/good.rpp", 5), 1);
    for (const char* sql : bad) {
        // Removes the bad row of the previous round, since all of them use the path "/v". Both
        // statements stand outside the EXPECT_THROW checks, so an insert refused by the database
        // fails the test instead of passing for a read error.
        db_.exec("DELETE FROM sessions WHERE path = '/v'");
        db_.exec(sql);
        EXPECT_THROW(session_by_path(db_, "/v"), Error) << sql;
        // One bad row fails the whole list.
        EXPECT_THROW(sessions_of_daw(db_, "reaper"), Error) << sql;
    }
}

// A cached parse can be made again from the file, but a note is the user's own text, so it
// outlives the row.
TEST_F(SessionsTable, DeleteRemovesRowAndCachedParseButNotNotes) {
    upsert_session(db_, session("/m/a.rpp", 1), 1);
    db_.exec("INSERT INTO parse_cache(path, modified, json) VALUES ('/m/a.rpp', 1, '{}')");
    db_.exec("INSERT INTO notes(session_path, body, created_at) VALUES ('/m/a.rpp', 'hi', '2026')");
    delete_session(db_, "/m/a.rpp");
    EXPECT_EQ(session_by_path(db_, "/m/a.rpp"), std::nullopt);
    auto count = db_.prepare("SELECT (SELECT count(*) FROM parse_cache), (SELECT count(*) FROM notes)");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.column_int64(0), 0);
    EXPECT_EQ(count.column_int64(1), 1);
    // Deleting a path that has no row does nothing and is not an error.
    EXPECT_NO_THROW(delete_session(db_, "/m/never.rpp"));
}

// Five rows with distinct times, folders and DAWs, so every expected answer has a single possible
// order.
TEST_F(SessionsTable, LookupsByFolderDawAndTime) {
    upsert_session(db_, session("/m/x/old.rpp", 100), 1);
    upsert_session(db_, session("/m/x/new.rpp", 300), 1);
    upsert_session(db_, session("/m/x/mid.aup3", 200, "audacity"), 1);
    upsert_session(db_, session("/m/x/sub/deeper.rpp", 400), 1);
    upsert_session(db_, session("/m/y/late.rpp", 500), 1);

    // Newest first, and only direct children: "/m/x/sub/deeper.rpp" is newer than all three but
    // has another `dir`.
    EXPECT_EQ(paths_of(sessions_in_dir(db_, "/m/x")),
              (std::vector<std::string>{"/m/x/new.rpp", "/m/x/mid.aup3", "/m/x/old.rpp"}));
    // The folder is compared as exact text, so callers must pass it without a trailing slash.
    EXPECT_TRUE(sessions_in_dir(db_, "/m/x/").empty());
    EXPECT_EQ(sessions_of_daw(db_, "reaper").size(), 4u);
    EXPECT_TRUE(sessions_of_daw(db_, "logic").empty());

    // The result is an optional, read directly here because a matching row is known to exist. The
    // limit is inclusive, so 200 still finds the row saved at 200 and 201 does not.
    EXPECT_EQ(latest_session_since(db_, "reaper", 0)->path, "/m/y/late.rpp");
    EXPECT_EQ(latest_session_since(db_, "audacity", 200)->path, "/m/x/mid.aup3");  // at the time counts
    EXPECT_EQ(latest_session_since(db_, "audacity", 201), std::nullopt);
    EXPECT_EQ(latest_session_since(db_, "logic", 0), std::nullopt);
}

// Characters that are wildcards or escapes in LIKE must match only themselves. The names come in
// pairs that differ just there, such as "a_b" and "axb". Times fall from 10 to 2, so the expected
// order is the order of insertion.
TEST_F(SessionsTable, SearchMatchesTextLiterally) {
    upsert_project(db_, "/m/proj", client_project("p1", "Aster & Co"), 1);
    upsert_session(db_, session("/m/loose/100% Mix.rpp", 10), 1);
    upsert_session(db_, session("/m/loose/100 Mix.rpp", 9), 1);
    upsert_session(db_, session("/m/loose/a_b.rpp", 8), 1);
    upsert_session(db_, session("/m/loose/axb.rpp", 7), 1);
    upsert_session(db_, session("/m/loose/back\\slash.rpp", 6), 1);
    upsert_session(db_, session("/m/loose/backslash.rpp", 5), 1);
    upsert_session(db_, session("/m/loose/\xc3\x89t\xc3\xa9.als", 4, "ableton"), 1);
    upsert_session(db_, session("/m/proj/Night.rpp", 3, "reaper", "p1"), 1);
    upsert_session(db_, session("/m/proj/Night Alt.ptx", 2, "pro-tools", "p1"), 1);

    struct Case {
        std::string text;
        std::optional<std::string> daw;
        std::uint64_t limit;
        std::vector<std::string> expected;
    };
    // All nine rows, newest first, as returned when the search text is empty or only white space.
    const std::vector<std::string> everything = {"/m/loose/100% Mix.rpp",
                                                 "/m/loose/100 Mix.rpp",
                                                 "/m/loose/a_b.rpp",
                                                 "/m/loose/axb.rpp",
                                                 "/m/loose/back\\slash.rpp",
                                                 "/m/loose/backslash.rpp",
                                                 "/m/loose/\xc3\x89t\xc3\xa9.als",
                                                 "/m/proj/Night.rpp",
                                                 "/m/proj/Night Alt.ptx"};
    // Read as a pattern, "0% m" would also match "100 Mix.rpp", with the percent sign standing for
    // nothing. White space around the text is trimmed, including the ideographic space U+3000. The
    // limit applies after sorting, so 2 gives the two newest matches and 0 gives none. A DAW
    // filter must hold in addition to the text.
    const Case cases[] = {
        {"%", std::nullopt, 100, {"/m/loose/100% Mix.rpp"}},
        {"0% m", std::nullopt, 100, {"/m/loose/100% Mix.rpp"}},
        {"a_b", std::nullopt, 100, {"/m/loose/a_b.rpp"}},
        // "02_Sessions" is in every project's metadata.
        {"_", std::nullopt, 100, {"/m/loose/a_b.rpp", "/m/proj/Night.rpp", "/m/proj/Night Alt.ptx"}},
        {"\\", std::nullopt, 100, {"/m/loose/back\\slash.rpp"}},
        {"k\\s", std::nullopt, 100, {"/m/loose/back\\slash.rpp"}},
        {"MIX", std::nullopt, 100, {"/m/loose/100% Mix.rpp", "/m/loose/100 Mix.rpp"}},
        {"  mix \t\n", std::nullopt, 100, {"/m/loose/100% Mix.rpp", "/m/loose/100 Mix.rpp"}},
        {"\xc3\xa9t\xc3\xa9", std::nullopt, 100, {}},  // LIKE folds ASCII letters only
        {"client", std::nullopt, 100, {"/m/proj/Night.rpp", "/m/proj/Night Alt.ptx"}},
        {"aster & co", std::nullopt, 100, {"/m/proj/Night.rpp", "/m/proj/Night Alt.ptx"}},
        {"loose", std::nullopt, 2, {"/m/loose/100% Mix.rpp", "/m/loose/100 Mix.rpp"}},
        {"", std::nullopt, 100, everything},
        {" \t\u3000", std::nullopt, 3, {everything[0], everything[1], everything[2]}},
        {"", std::nullopt, 0, {}},
        {"", "pro-tools", 100, {"/m/proj/Night Alt.ptx"}},
        {"night", "reaper", 100, {"/m/proj/Night.rpp"}},
        {"", "garageband", 100, {}},
        {"%%", std::nullopt, 100, {}},
    };
    for (const auto& c : cases) {
        // The view points into the string held by the case, which outlives the call. No value
        // means no filter, which differs from a filter that matches nothing, as "garageband" does.
        std::optional<std::string_view> daw;
        if (c.daw) daw = *c.daw;
        EXPECT_EQ(paths_of(query_sessions(db_, c.text, daw, c.limit)), c.expected)
            << "\"" << c.text << "\" daw " << c.daw.value_or("-") << " limit " << c.limit;
    }
}

// With equal times the row indexed first comes first, so a limited list stays the same between
// calls.
TEST_F(SessionsTable, SavesOfOneSecondComeInTheOrderTheyWereIndexed) {
    // Whatever their names, folders, DAWs or projects: the search index
    // sorts them otherwise, and the answer must not follow it.
    const std::vector<std::string> indexed = {"/m/z/zeta.rpp", "/m/a/alpha.ptx", "/m/m/mid.als", "/m/a/beta.rpp",
                                              "/m/b/alpha.rpp"};
    const char* daws[] = {"reaper", "pro-tools", "ableton", "reaper", "reaper"};
    for (std::size_t i = 0; i < indexed.size(); ++i) {
        // Odd positions get a project and even ones do not, so grouping by project would break the
        // expected order too.
        upsert_session(db_, session(indexed[i], 7, daws[i], i % 2 ? std::optional<std::string>("p1") : std::nullopt),
                       1);
    }
    // Indexed last but one second newer, so it must still lead: time comes first and indexing
    // order only settles ties.
    upsert_session(db_, session("/m/newer.rpp", 8), 1);
    EXPECT_EQ(paths_of(query_sessions(db_, "", std::nullopt, 3)),
              (std::vector<std::string>{"/m/newer.rpp", indexed[0], indexed[1]}));
    std::vector<std::string> expected = {"/m/newer.rpp"};
    expected.insert(expected.end(), indexed.begin(), indexed.end());
    EXPECT_EQ(paths_of(query_sessions(db_, "", std::nullopt, 100)), expected);
    // "newer.rpp" is a reaper row too but is missing here: its path has no "a", and the "a" in the
    // DAW name does not count as a match.
    EXPECT_EQ(paths_of(query_sessions(db_, "a", "reaper", 100)),
              (std::vector<std::string>{indexed[0], indexed[3], indexed[4]}));
}

// The output is compared as text because comparing parsed objects could hide a changed key order.
// Empty optional fields are written as null, not left out.
TEST_F(SessionsTable, JsonFormKeepsItsKeyOrder) {
    SessionRow row = session("/m/a/Song_v003.rpp", 1700000000);
    row.version = 3;
    row.base_name = "Song";
    EXPECT_EQ(json_compact(Json(row)),
              R"({"path":"/m/a/Song_v003.rpp","daw":"reaper","name":"Song_v003.rpp","baseName":"Song",)"
              R"("version":3,"dir":"/m/a","size":1000,"modified":1700000000,"projectId":null,"unitFolder":null})");
    row = session("/m/p/x.rpp", 1, "reaper", "p1");
    EXPECT_EQ(json_compact(Json(row)),
              R"({"path":"/m/p/x.rpp","daw":"reaper","name":"x.rpp","baseName":"x","version":null,"dir":"/m/p",)"
              R"("size":1000,"modified":1,"projectId":"p1","unitFolder":"01 Intro"})");
}

// ---- pruning ----

namespace {

// Rows stamped `kOld` count as not met by the scan; those stamped `kScan` were met. Pruning
// removes stamps strictly below the one it is given, so equal stamps stay.
const std::int64_t kOld = 100;
const std::int64_t kScan = 200;

// The paths surround "/m" with near misses: "/m2" and "/mx.rpp" share its first letters, and "/M"
// differs only in case. Seven sessions and two projects are stored, and the counts in the tests
// add up both kinds.
class Pruning : public SessionsTable {
protected:
    void SetUp() override {
        for (const char* path : {"/m/a.rpp", "/m/sub/b.rpp", "/m/sub2/c.rpp", "/m2/d.rpp", "/mx.rpp", "/M/e.rpp"}) {
            upsert_session(db_, session(path, 1), kOld);
        }
        upsert_session(db_, session("/m/fresh.rpp", 1), kScan);
        upsert_project(db_, "/m/sub/proj", client_project("p-in", "A"), kOld);
        upsert_project(db_, "/m2/proj", client_project("p-sibling", "B"), kOld);
    }
};

}  // namespace

// The four removed rows are a.rpp, sub/b.rpp, sub2/c.rpp and the project "/m/sub/proj". The fresh
// session lies below the root too, but was seen by the scan.
TEST_F(Pruning, RootWithOrWithoutTrailingSlashRemovesTheSameRows) {
    for (const char* root : {"/m", "/m/", "/m//"}) {
        SetUp();  // put back what the previous round removed
        EXPECT_EQ(prune_unseen(db_, root, kScan, {}), 4u) << root;
        EXPECT_EQ(all_session_paths(), (std::set<std::string>{"/m/fresh.rpp", "/m2/d.rpp", "/mx.rpp", "/M/e.rpp"}))
            << root;
        EXPECT_EQ(all_project_paths(), (std::set<std::string>{"/m2/proj"})) << root;
    }
}

// LIKE ignores the case of ASCII letters, so a prefix match built on it would also take the rows
// below "/m".
TEST_F(Pruning, PrefixIsCaseExact) {
    EXPECT_EQ(prune_unseen(db_, "/M", kScan, {}), 1u);
    EXPECT_FALSE(all_session_paths().contains("/M/e.rpp"));
    EXPECT_TRUE(all_session_paths().contains("/m/a.rpp"));
}

// Two rows go: the session b.rpp and the project. "/m/sub2" begins with the same text but is
// another folder.
TEST_F(Pruning, NestedRootRemovesOnlyItsOwnPart) {
    EXPECT_EQ(prune_unseen(db_, "/m/sub", kScan, {}), 2u);
    EXPECT_EQ(all_session_paths(),
              (std::set<std::string>{"/m/a.rpp", "/m/sub2/c.rpp", "/m2/d.rpp", "/mx.rpp", "/M/e.rpp", "/m/fresh.rpp"}));
    EXPECT_EQ(all_project_paths(), (std::set<std::string>{"/m2/proj"}));
}

// The "ü" takes two bytes in UTF-8, so "/Müsik" has 6 characters but 7 bytes. SQLite's text
// functions count characters, so a prefix length taken in bytes would compare the wrong stretch.
// The last two rows are neighbours with one letter more and one less.
TEST_F(Pruning, NonAsciiRootCountsCharacters) {
    upsert_session(db_, session("/M\xc3\xbcsik/a.rpp", 1), kOld);
    upsert_session(db_, session("/M\xc3\xbcsik/deep/b.rpp", 1), kOld);
    upsert_session(db_, session("/M\xc3\xbcsik2/c.rpp", 1), kOld);
    upsert_session(db_, session("/M\xc3\xbcsi/k.rpp", 1), kOld);
    EXPECT_EQ(prune_unseen(db_, "/M\xc3\xbcsik", kScan, {}), 2u);
    auto left = all_session_paths();
    EXPECT_FALSE(left.contains("/M\xc3\xbcsik/a.rpp"));
    EXPECT_FALSE(left.contains("/M\xc3\xbcsik/deep/b.rpp"));
    EXPECT_TRUE(left.contains("/M\xc3\xbcsik2/c.rpp"));
    EXPECT_TRUE(left.contains("/M\xc3\xbcsi/k.rpp"));
}

TEST_F(Pruning, KeptFoldersProtectWholeComponentsOnly) {
    for (const char* kept : {"/m/sub", "/m/sub/"}) {
        // Stores the removed rows again, so both spellings of the kept folder start from the same
        // table.
        SetUp();
        // Kept: /m/sub/b.rpp and the project /m/sub/proj. Removed: /m/a.rpp and /m/sub2/c.rpp.
        EXPECT_EQ(prune_unseen(db_, "/m", kScan, {kept}), 2u) << kept;
        EXPECT_EQ(all_session_paths(),
                  (std::set<std::string>{"/m/sub/b.rpp", "/m/fresh.rpp", "/m2/d.rpp", "/mx.rpp", "/M/e.rpp"}))
            << kept;
        EXPECT_EQ(all_project_paths(), (std::set<std::string>{"/m/sub/proj", "/m2/proj"})) << kept;
    }
}

// A kept path protects a row with exactly that path, not just rows below it. The three stale
// sessions still go, and a kept folder outside the root has no effect.
TEST_F(Pruning, KeptFolderMayBeTheRowItself) {
    EXPECT_EQ(prune_unseen(db_, "/m", kScan, {"/m/sub/proj", "/elsewhere"}), 3u);
    EXPECT_TRUE(all_project_paths().contains("/m/sub/proj"));
}

// Even the fresh session is below this stamp, so five rows go instead of four. Rows outside the
// root stay whatever the stamp.
TEST_F(Pruning, LargestStampRemovesEverythingBelow) {
    EXPECT_EQ(prune_unseen(db_, "/m", std::numeric_limits<std::int64_t>::max(), {}), 5u);
    EXPECT_EQ(all_session_paths(), (std::set<std::string>{"/m2/d.rpp", "/mx.rpp", "/M/e.rpp"}));
}

// Unlike `delete_session`, which drops the cached parse with the row, pruning touches neither
// table.
TEST_F(Pruning, LeavesNotesAndParseCache) {
    db_.exec("INSERT INTO parse_cache(path, modified, json) VALUES ('/m/a.rpp', 1, '{}')");
    db_.exec("INSERT INTO notes(session_path, body, created_at) VALUES ('/m/a.rpp', 'hi', '2026')");
    prune_unseen(db_, "/m", kScan, {});
    auto count = db_.prepare("SELECT (SELECT count(*) FROM parse_cache), (SELECT count(*) FROM notes)");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.column_int64(0), 1);
    EXPECT_EQ(count.column_int64(1), 1);
}

// An empty root could otherwise act as a prefix of every path and clear the index. The refusal has
// to come before any delete, hence the full counts of 7 and 2 afterwards.
TEST_F(Pruning, EmptyRootIsRefusedAndRemovesNothing) {
    EXPECT_THROW(prune_unseen(db_, "", kScan, {}), Error);
    EXPECT_EQ(all_session_paths().size(), 7u);
    EXPECT_EQ(all_project_paths().size(), 2u);
    // The file-system root itself is a root like any other.
    EXPECT_EQ(prune_unseen(db_, "/", kScan, {}), 8u);
    EXPECT_EQ(all_session_paths(), (std::set<std::string>{"/m/fresh.rpp"}));
}
