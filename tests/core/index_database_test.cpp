#include "core/index/database.h"

#include <chrono>
#include <future>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "base/error.h"
#include "core/index/index_size_limit.h"
#include "core/index/settings.h"
#include "core/index/writer_turns.h"
#include "tests/fixtures/temp_dir.h"

using namespace tolvane;
using tolvane::testing::TempDir;

namespace {

// Names beginning with `sqlite_` belong to SQLite itself, such as the automatic index behind a
// TEXT PRIMARY KEY. Without the filter the index set would hold more than the schema declares.
std::set<std::string> schema_names(Database& db, const char* type) {
    auto stmt = db.prepare("SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%'");
    stmt.bind(1, type);
    std::set<std::string> names;
    while (stmt.step()) names.insert(stmt.column_text(0));
    return names;
}

// Everything the schema consists of, as SQLite keeps it.
std::vector<std::string> schema_dump(Database& db) {
    // `sql` is NULL for automatic indexes, and joining NULL with || makes the whole row NULL,
    // hence the ifnull. The fixed order lets two dumps be compared as vectors.
    auto stmt = db.prepare("SELECT type || ' ' || name || ' ' || ifnull(sql, '') FROM sqlite_master ORDER BY name");
    std::vector<std::string> rows;
    while (stmt.step()) rows.push_back(stmt.column_text(0));
    return rows;
}

std::int64_t pragma_int(Database& db, const char* pragma) {
    auto stmt = db.prepare(std::string("PRAGMA ") + pragma);
    EXPECT_TRUE(stmt.step());
    return stmt.column_int64(0);
}

// Catches `Error` alone; another exception type escapes and fails the test. A body that succeeds
// yields "(no error)", so a failure that did not happen shows up as a text mismatch.
std::string database_error_text(const std::function<void()>& body) {
    try {
        body();
    } catch (const Error& e) {
        return e.text();
    }
    return "(no error)";
}

}  // namespace

TEST(IndexDatabase, FreshPathGetsFolderTablesIndexesAndSettings) {
    TempDir dir("index");
    auto path = dir / "deep/er/index.sqlite";
    auto db = open_index_db(path);
    EXPECT_TRUE(std::filesystem::exists(path));

    // The sets are compared whole, so a table, index or trigger added to the schema must be added
    // here as well.
    const std::set<std::string> tables = {"settings", "roots",   "projects", "sessions", "notes",      "parse_cache",
                                          "journal",  "ignored", "inbox",    "backups",  "deliveries", "index_changes"};
    const std::set<std::string> indexes = {"sessions_project", "sessions_modified", "sessions_dir",      "sessions_daw",
                                           "sessions_search",  "notes_session",     "deliveries_project"};
    EXPECT_EQ(schema_names(db, "table"), tables);
    EXPECT_EQ(schema_names(db, "index"), indexes);
    EXPECT_EQ(schema_names(db, "trigger"),
              (std::set<std::string>{"sessions_changed", "sessions_removed", "projects_changed", "projects_removed"}));

    auto mode = db.prepare("PRAGMA journal_mode");
    ASSERT_TRUE(mode.step());
    EXPECT_EQ(mode.column_text(0), "wal");
    // SQLite keeps this setting per connection and not in the file, so each open has to switch it
    // on again.
    EXPECT_EQ(pragma_int(db, "foreign_keys"), 1);
    // Connections wait for a lock in a handler of their own (see
    // writer_turns.h), which SQLite's busy_timeout pragma does not show.
    EXPECT_EQ(index_busy_timeout(), std::chrono::milliseconds(5000));
}

TEST(IndexDatabase, ANewFileTakesLargePagesAnOlderOneKeepsItsOwnAndTheSizeCapCountsBytes) {
    TempDir dir("index");
    struct Case {
        const char* what;
        int older_page_bytes;  // of a file made before; 0 for none
        std::int64_t page_bytes;
        std::int64_t checkpoint_pages;  // the same 4,096,000 bytes of log
    };
    // Both rows describe one log size: 250 pages of 16384 bytes and 1000 pages of 4096 bytes are
    // 4,096,000 bytes each. A fixed page count would make the log of a new file four times as
    // long.
    const std::vector<Case> cases = {{"new file", 0, 16384, 250}, {"older file", 4096, 4096, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = dir / c.what / "index.sqlite";
        if (c.older_page_bytes != 0) {
            std::filesystem::create_directories(path.parent_path());
            sqlite3* raw = nullptr;
            ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
            // The page size has to be set before the first table is created, since the first write
            // fixes it in the file. The raw handle keeps the settings of `open_index_db` out of
            // this older file.
            const std::string made = "PRAGMA page_size = " + std::to_string(c.older_page_bytes) +
                                     "; CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                                     "INSERT INTO settings VALUES ('theme', 'dark');";
            EXPECT_EQ(sqlite3_exec(raw, made.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(raw);
        }
        // The cap is given in bytes while SQLite counts pages: 655,360 bytes become 40 pages of
        // 16384 or 160 pages of 4096.
        const ScopedIndexSizeLimit cap(640 * 1024);
        auto db = open_index_db(path);
        EXPECT_EQ(pragma_int(db, "page_size"), c.page_bytes);
        EXPECT_EQ(pragma_int(db, "wal_autocheckpoint"), c.checkpoint_pages);
        EXPECT_EQ(pragma_int(db, "cache_size"), 500) << "pages, whatever their size";
        EXPECT_EQ(pragma_int(db, "max_page_count"), 640 * 1024 / c.page_bytes);
        if (c.older_page_bytes != 0) {
            // Shows that the older file was opened with its content and not replaced by a new one.
            EXPECT_EQ(get_setting(db, "theme"), "dark");
        }
    }
}

TEST(IndexDatabase, ReopeningChangesNothing) {
    TempDir dir("index");
    auto path = dir / "index.sqlite";
    std::vector<std::string> before;
    {
        auto db = open_index_db(path);
        put_setting(db, "theme", "dark");
        before = schema_dump(db);
    }
    // Two rounds also cover a reopen that follows a reopen. The dump holds the SQL text of each
    // entry, so an object rebuilt in another form would show even under the same name.
    for (int i = 0; i < 2; ++i) {
        auto db = open_index_db(path);
        EXPECT_EQ(schema_dump(db), before);
        EXPECT_EQ(get_setting(db, "theme"), "dark");
    }
}

TEST(IndexDatabase, OlderTableWithoutAColumnIsLeftAlone) {
    TempDir dir("index");
    auto path = dir / "index.sqlite";
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
        Database old(raw);
        // An older layout without `unit_folder`.
        old.exec(
            "CREATE TABLE sessions (path TEXT PRIMARY KEY, daw TEXT NOT NULL, name TEXT NOT NULL, "
            "base_name TEXT NOT NULL, version INTEGER, dir TEXT NOT NULL, size INTEGER NOT NULL DEFAULT 0, "
            "modified INTEGER NOT NULL, project_id TEXT, seen INTEGER NOT NULL DEFAULT 0)");
    }
    auto db = open_index_db(path);
    auto cols = db.prepare("SELECT count(*) FROM pragma_table_info('sessions')");
    ASSERT_TRUE(cols.step());
    // The ten columns of the CREATE above: opening neither adds the missing column nor rebuilds
    // the table.
    EXPECT_EQ(cols.column_int64(0), 10);
    EXPECT_NE(
        database_error_text([&] { db.exec("SELECT unit_folder FROM sessions"); }).find("no such column: unit_folder"),
        std::string::npos);
}

// The inserts bypass `upsert_root`, so it is the table's own CHECK that refuses the kind. It
// compares case and all: "Library" fails where "library" passes.
TEST(IndexDatabase, RootKindOutsideTheTwoWordsIsRefused) {
    TempDir dir("index");
    auto db = open_index_db(dir / "index.sqlite");
    for (const char* kind : {"library", "index"}) {
        auto stmt = db.prepare("INSERT INTO roots(path, kind) VALUES (?1, ?2)");
        stmt.bind(1, std::string("/r/") + kind).bind(2, kind);
        EXPECT_NO_THROW(stmt.run()) << kind;
    }
    for (const char* kind : {"Library", "archive", ""}) {
        auto stmt = db.prepare("INSERT INTO roots(path, kind) VALUES ('/x', ?1)");
        stmt.bind(1, kind);
        EXPECT_NE(database_error_text([&] { stmt.run(); }).find("CHECK constraint failed"), std::string::npos) << kind;
    }
    auto count = db.prepare("SELECT count(*) FROM roots");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.column_int64(0), 2);
}

TEST(IndexDatabase, FailuresCarryTheirContext) {
    TempDir dir("index");
    // A folder where the file should be: SQLite cannot open it.
    auto folder = dir.make_dir("index.sqlite");
    std::string text = database_error_text([&] { open_index_db(folder); });
    // `rfind` with position 0 can match only at the start, so a result of 0 means that the text
    // begins with this prefix.
    EXPECT_EQ(text.rfind("opening index " + folder.string() + ": ", 0), 0u) << text;

    // A file where a parent folder should be: the file system's error alone.
    dir.write_file("blocker", "x");
    text = database_error_text([&] { open_index_db(dir / "blocker/index.sqlite"); });
    EXPECT_NE(text.find("Not a directory"), std::string::npos) << text;
    EXPECT_EQ(text.find("opening index"), std::string::npos) << text;
}

TEST(IndexDatabase, FailuresOfTheFileNameTheFile) {
    TempDir dir("index");
    // A file that is no database: SQLite notices at the first statement, and
    // it is still said as opening that file.
    auto garbage = dir.write_file("garbage/index.sqlite", std::string(8192, 'x'));
    EXPECT_EQ(database_error_text([&] { open_index_db(garbage); }),
              "opening index " + garbage.string() + ": file is not a database");

    // A file where a parent folder should be: the folder is named.
    dir.write_file("blocker", "x");
    // The message names `blocker`, the folder that could not be made, and not the index path below
    // it.
    EXPECT_EQ(database_error_text([&] {
                  open_index_db(dir / "blocker/index.sqlite");
              }).rfind("creating " + (dir / "blocker").string() + ": ", 0),
              0u);

    // A full disk while writing names the index it could not write, on a
    // statement and on a commit alike.
    auto path = dir / "full/index.sqlite";
    auto db = open_index_db(path);
    // SQLite can leave WAL mode only while no other connection has the file open, which holds
    // here.
    db.exec("PRAGMA journal_mode = DELETE");
    // Leaves room for two more pages, 32,768 bytes at the page size of a new file. The loop below
    // offers up to 400,000 bytes of values, so it fails long before its end.
    db.exec("PRAGMA max_page_count = " + std::to_string(pragma_int(db, "page_count") + 2));
    const std::string full = "writing index " + path.string() + ": database or disk is full";
    EXPECT_EQ(database_error_text([&] {
                  for (int i = 0; i < 100; ++i) put_setting(db, "k" + std::to_string(i), std::string(4000, 'v'));
              }),
              full);
    // A read that fails for another reason (a missing table) says nothing of the file.
    EXPECT_EQ(database_error_text([&] { db.exec("SELECT * FROM no_such_table"); }), "no such table: no_such_table");
}

TEST(IndexDatabase, SecondWriterWaitsForTheFirst) {
    TempDir dir("index");
    auto path = dir / "index.sqlite";
    auto first = open_index_db(path);
    auto second = open_index_db(path);

    Transaction hold(first);
    // The write makes sure that `first` holds the write lock before the other thread starts.
    put_setting(first, "a", "1");
    // Taken before the thread starts and before the sleep, so the measured span contains the full
    // 150 ms however late the thread gets to run. `second` belongs to that thread until `get`
    // returns.
    auto started = std::chrono::steady_clock::now();
    auto writer = std::async(std::launch::async, [&] {
        put_setting(second, "b", "2");
        return std::chrono::steady_clock::now() - started;
    });
    // Long enough that a writer which did not wait would have failed already.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    hold.commit();
    auto waited = writer.get();  // rethrows a busy error
    EXPECT_GE(waited, std::chrono::milliseconds(150));
    EXPECT_EQ(get_setting(second, "a"), "1");
    EXPECT_EQ(get_setting(first, "b"), "2");
}

TEST(IndexDatabase, WriterGivesUpWithBusyErrorAfterTheTimeout) {
    TempDir dir("index");
    auto path = dir / "index.sqlite";
    auto first = open_index_db(path);
    // The real five seconds are too long for a test; the rule is the same.
    constexpr std::chrono::milliseconds kShortWait{50};
    // `second` is the connection that has to wait, so the short wait is in place before it opens.
    const ScopedIndexBusyTimeout short_wait(kShortWait);
    auto second = open_index_db(path);

    Transaction hold(first);
    put_setting(first, "a", "1");
    const auto start = std::chrono::steady_clock::now();
    // The whole text is compared: unlike a full disk, a lock that stays taken is reported without
    // the file's path.
    EXPECT_EQ(database_error_text([&] { put_setting(second, "b", "2"); }), "database is locked");
    EXPECT_GE(std::chrono::steady_clock::now() - start, kShortWait);
}

TEST(IndexDatabase, TransactionRollsBackUnlessCommitted) {
    TempDir dir("index");
    auto db = open_index_db(dir / "index.sqlite");
    {
        Transaction tx(db);
        put_setting(db, "kept", "1");
        tx.commit();
    }
    try {
        // The throw destroys `tx` before the handler runs, and a transaction destroyed without
        // commit is rolled back. The one above shows that leaving the scope after a commit undoes
        // nothing.
        Transaction tx(db);
        put_setting(db, "dropped", "1");
        throw Error("failure on the way");
    } catch (const Error&) {
    }
    EXPECT_EQ(get_setting(db, "kept"), "1");
    EXPECT_EQ(get_setting(db, "dropped"), std::nullopt);
}

// SQLite's own column calls convert silently, so the text 'x' would read as the integer 0. These
// readers refuse another type and name the column in the error. The optional forms accept NULL as
// an empty value but are just as strict otherwise, as the real number 1.5 shows.
TEST(IndexDatabase, TypedColumnReadsAreStrict) {
    TempDir dir("index");
    auto db = open_index_db(dir / "index.sqlite");
    auto stmt = db.prepare("SELECT 7 AS n, 'x' AS t, NULL AS z, 1.5 AS r");
    ASSERT_TRUE(stmt.step());
    EXPECT_EQ(stmt.column_int64("n"), 7);
    EXPECT_EQ(stmt.column_text("t"), "x");
    EXPECT_EQ(stmt.column_text_view(1), "x");
    EXPECT_EQ(stmt.column_optional_text("z"), std::nullopt);
    EXPECT_EQ(stmt.column_optional_int64("z"), std::nullopt);
    EXPECT_EQ(database_error_text([&] { stmt.column_int64("t"); }), "column `t` holds text, expected an integer");
    EXPECT_EQ(database_error_text([&] { stmt.column_text("n"); }), "column `n` holds an integer, expected text");
    EXPECT_EQ(database_error_text([&] { stmt.column_text_view(2); }), "column `z` holds NULL, expected text");
    EXPECT_EQ(database_error_text([&] { stmt.column_int64("z"); }), "column `z` holds NULL, expected an integer");
    EXPECT_EQ(database_error_text([&] { stmt.column_optional_int64("r"); }),
              "column `r` holds a real number, expected an integer");
    EXPECT_EQ(database_error_text([&] { stmt.column_text("missing"); }), "no column named `missing` in the result");
    // The refused reads did not disturb the statement: it still steps past its single row to the
    // end.
    EXPECT_FALSE(stmt.step());
}

// A default `string_view` has a null data pointer, and SQLite binds a null text pointer as NULL.
// Passed on unchanged, an empty string would break NOT NULL columns; only an empty optional may
// become NULL.
TEST(IndexDatabase, EmptyTextBindsAsTextAndNotNull) {
    TempDir dir("index");
    auto db = open_index_db(dir / "index.sqlite");
    auto stmt = db.prepare("SELECT typeof(?1), typeof(?2), typeof(?3)");
    stmt.bind(1, std::string_view()).bind(2, std::optional<std::string>()).bind(3, std::optional<std::int64_t>(4));
    ASSERT_TRUE(stmt.step());
    EXPECT_EQ(stmt.column_text(0), "text");
    EXPECT_EQ(stmt.column_text(1), "null");
    EXPECT_EQ(stmt.column_text(2), "integer");
}

TEST(IndexDatabase, CachedStatementIsLentOnceAndResetAfterUse) {
    TempDir dir("index");
    auto path = dir / "index.sqlite";
    auto db = open_index_db(path);
    put_setting(db, "a", "1");
    put_setting(db, "b", "2");
    const char* sql = "SELECT value FROM settings ORDER BY key";
    {
        auto outer = db.cached(sql);
        ASSERT_TRUE(outer->step());
        // A second loan while the first is out must not disturb it.
        auto inner = db.cached(sql);
        // Two distinct statements are out at once. With a shared one, the step of `inner` would
        // move `outer`, which must still go from "1" to "2".
        EXPECT_NE(&*inner, &*outer);
        ASSERT_TRUE(inner->step());
        EXPECT_EQ(inner->column_text(0), "1");
        ASSERT_TRUE(outer->step());
        EXPECT_EQ(outer->column_text(0), "2");
    }
    {
        // The loan above ended mid-result; its read snapshot must be gone,
        // so another connection's write is seen here.
        auto other = open_index_db(path);
        put_setting(other, "a", "changed");
        auto again = db.cached(sql);
        ASSERT_TRUE(again->step());
        // Reading key `a` also shows that the statement starts over at the first row instead of
        // going on from where its last loan stopped.
        EXPECT_EQ(again->column_text(0), "changed");
    }
    // No loan is out at this point. The new owner must be able to lend statements for the same
    // connection.
    Database moved = std::move(db);
    auto after_move = moved.cached(sql);
    EXPECT_TRUE(after_move->step());
}

TEST(IndexDatabase, CommitsSyncOnlyInsideDurableWrites) {
    TempDir dir;
    Database db = open_index_db(dir / "index.sqlite");
    auto synchronous = [&] {
        auto stmt = db.prepare("PRAGMA synchronous");
        EXPECT_TRUE(stmt.step());
        return stmt.column_int64(0);
    };
    EXPECT_EQ(synchronous(), 1);  // NORMAL
    {
        DurableWrites durable(db);
        EXPECT_EQ(synchronous(), 2);  // FULL
    }
    EXPECT_EQ(synchronous(), 1);
}
