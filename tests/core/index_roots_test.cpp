/*
 * Checks how root folders are stored and listed, and how rows under other spellings of a path are
 * brought to one form. `upsert_root` normalizes a path by its text before storing it and refuses
 * one that is not absolute. `normalize_stored_roots` does the same for roots already in the table
 * and carries the rows that depend on them along. Since `upsert_root` would clean up such
 * spellings, the tests for that step insert their rows with raw SQL.
 */
#include "core/index/roots.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/json.h"
#include "tests/fixtures/temp_dir.h"

using namespace tolvane;
using tolvane::testing::TempDir;

namespace {

// Each test has its own database, so the counts and ids it compares start from an empty table.
class RootsTable : public ::testing::Test {
protected:
    TempDir dir_{"roots"};
    Database db_ = open_index_db(dir_ / "index.sqlite");
};

}  // namespace

TEST_F(RootsTable, IndexRootsComeFirstThenEachKindByPath) {
    upsert_root(db_, "/music/b", "library");
    upsert_root(db_, "/z", "index");
    upsert_root(db_, "/music/a", "library");
    upsert_root(db_, "/c", "index");
    upsert_root(db_, "/C", "index");
    std::vector<std::string> order;
    for (const auto& root : load_roots(db_)) order.push_back(root.kind + " " + root.path);
    // Paths are compared by byte, which puts `/C` before `/c` and keeps them as two roots. The
    // rows were added in another order, so insertion order cannot produce this list.
    const std::vector<std::string> expected = {"index /C", "index /c", "index /z", "library /music/a",
                                               "library /music/b"};
    EXPECT_EQ(order, expected);
}

TEST_F(RootsTable, AddingAKnownPathKeepsItsIdAndChangesTheKind) {
    Root first = upsert_root(db_, "/music", "library");
    // With a second root present, deleting and reinserting `/music` would be likely to show as a
    // new id. In a table with a single row, SQLite could hand out the same id again.
    upsert_root(db_, "/other", "index");
    Root again = upsert_root(db_, "/music", "index");
    EXPECT_EQ(again.id, first.id);
    EXPECT_EQ(again.kind, "index");
    auto roots = load_roots(db_);
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0], (Root{first.id, "/music", "index"}));
}

TEST_F(RootsTable, OneFolderIsOneRootHoweverItIsSpelled) {
    const Root plain = upsert_root(db_, "/x/lib", "index");
    // Each spelling reduces to `/x/lib`: in `/x/y/../lib` the `..` removes `y`, and in
    // `/../x/lib/.` the leading `..` has nothing to remove and is dropped. The kind of the latest
    // call wins while the id stays.
    for (const char* spelling : {"/x/lib/", "/x/./lib", "/x/y/../lib", "/x//lib//", "/../x/lib/."}) {
        SCOPED_TRACE(spelling);
        const Root again = upsert_root(db_, spelling, "library");
        EXPECT_EQ(again, (Root{plain.id, "/x/lib", "library"}));
    }
    EXPECT_EQ(load_roots(db_).size(), 1u);
    // The root folder keeps its slash, as stripping it would leave an empty path.
    EXPECT_EQ(upsert_root(db_, "/", "index").path, "/");
}

TEST(RootSpelling, LexicalNormalForm) {
    // An empty optional means that the text is refused: it is relative, empty or holds a NUL byte.
    // In `/a/b/../../..` the first two `..` remove `b` and `a` and the third stays at `/`. Only
    // whole parts named `.` or `..` count, so `.hidden`, `b..c` and `...` are ordinary names.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"/music", "/music"},
        {"/music/", "/music"},
        {"/music///", "/music"},
        {"//music", "/music"},
        {"/a/./b/.", "/a/b"},
        {"/a/b/../c", "/a/c"},
        {"/a/b/../../..", "/"},
        {"/..", "/"},
        {"/a/link/../b", "/a/b"},  // lexical: links are not resolved
        {"/a/.hidden/b", "/a/.hidden/b"},
        {"/a/b..c/...", "/a/b..c/..."},
        {"music", std::nullopt},
        {"./music", std::nullopt},
        {"", std::nullopt},
        {std::string("/music\0/x", 9), std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(normalize_root_path(text), expected) << text;
}

TEST_F(RootsTable, ARootThatIsNoFullPathIsRefused) {
    EXPECT_THROW(upsert_root(db_, "music", "library"), Error);
    // The length of 9 is given because a plain literal would end at the NUL and arrive as the
    // valid path `/music`.
    EXPECT_THROW(upsert_root(db_, std::string("/music\0/x", 9), "library"), Error);
    EXPECT_TRUE(load_roots(db_).empty());
}

// Roots stored by older builds under other spellings, with the rows their
// walks wrote, as a test writes them straight into the tables.
class StoredSpellings : public RootsTable {
protected:
    void root(const std::string& path, const std::string& kind) {
        db_.prepare("INSERT INTO roots(path, kind) VALUES (?1, ?2)").bind(1, path).bind(2, kind).run();
    }
    // `path` and `dir` are passed separately, and both must carry the same spelling, since both
    // columns are expected to be rewritten.
    void session(const std::string& path, const std::string& dir, std::int64_t seen) {
        db_.prepare(
               "INSERT INTO sessions(path, daw, name, base_name, dir, modified, seen) "
               "VALUES (?1, 'reaper', 'x.rpp', 'x', ?2, 1, ?3)")
            .bind(1, path)
            .bind(2, dir)
            .bind(3, seen)
            .run();
    }
    // The record is an empty object, enough here because the tests read only the id and path
    // columns back.
    void project(const std::string& id, const std::string& path) {
        db_.prepare("INSERT INTO projects(id, path, meta_json) VALUES (?1, ?2, '{}')").bind(1, id).bind(2, path).run();
    }
    std::vector<std::string> column(const std::string& sql) {
        std::vector<std::string> out;
        auto stmt = db_.prepare(sql);
        while (stmt.step()) out.push_back(stmt.column_text(0));
        return out;
    }
};

TEST_F(StoredSpellings, BecomeOneRootAndTheirRowsMoveToItsSpelling) {
    root("/x/lib", "index");
    root("/x/./lib", "library");
    root("/y/z/../songs/", "index");
    root("relative/lib", "index");
    session("/x/lib/a.rpp", "/x/lib", 5);
    session("/x/./lib/a.rpp", "/x/./lib", 4);          // the same file, walked under the other spelling
    session("/x/./lib/Sub/b.rpp", "/x/./lib/Sub", 4);  // only walked under that spelling
    session("/y/z/../songs/c.rpp", "/y/z/../songs", 4);
    session("/x/library/d.rpp", "/x/library", 4);  // a sibling that only shares a leading text
    project("p1", "/x/./lib/Proj");
    project("p2", "/y/z/../songs");
    db_.prepare("INSERT INTO notes(session_path, body, created_at) VALUES ('/x/./lib/Sub/b.rpp', 'keep me', 't')")
        .run();
    db_.prepare("INSERT INTO ignored(path, reason) VALUES ('/x/./lib/Sub/b.rpp', 'by hand')").run();
    db_.prepare("INSERT INTO parse_cache(path, modified, json) VALUES ('/x/./lib/Sub/b.rpp', 1, '{}')").run();

    normalize_stored_roots(db_);

    std::vector<std::string> roots;
    for (const auto& r : load_roots(db_)) roots.push_back(r.kind + " " + r.path);
    // Four stored roots become three: the two spellings of `/x/lib`, one of each kind, end as a
    // library. `relative/lib` has no absolute form and stays as it was.
    EXPECT_EQ(roots, (std::vector<std::string>{"index /y/songs", "index relative/lib", "library /x/lib"}));
    // Five rows become four. The two for `a.rpp` merge into the one with `seen` 5, while `b.rpp`
    // moves because nothing stood at its new path. `/x/library` must stay untouched, so a match
    // has to end at a slash and not just begin with `/x/lib`.
    EXPECT_EQ(column("SELECT path || ' ' || dir || ' ' || seen FROM sessions ORDER BY path"),
              (std::vector<std::string>{"/x/lib/Sub/b.rpp /x/lib/Sub 4", "/x/lib/a.rpp /x/lib 5",
                                        "/x/library/d.rpp /x/library 4", "/y/songs/c.rpp /y/songs 4"}));
    // `p2` lies at the root itself and not below it, and its path is rewritten too.
    EXPECT_EQ(column("SELECT id || ' ' || path FROM projects ORDER BY id"),
              (std::vector<std::string>{"p1 /x/lib/Proj", "p2 /y/songs"}));
    EXPECT_EQ(column("SELECT session_path || ' ' || body FROM notes"),
              std::vector<std::string>{"/x/lib/Sub/b.rpp keep me"});
    EXPECT_EQ(column("SELECT path FROM ignored"), std::vector<std::string>{"/x/lib/Sub/b.rpp"});
    // The cache row is dropped and not moved, unlike the note and the ignored entry for the same
    // file.
    EXPECT_TRUE(column("SELECT path FROM parse_cache").empty());

    // Running again changes nothing.
    normalize_stored_roots(db_);
    EXPECT_EQ(load_roots(db_).size(), 3u);
    EXPECT_EQ(column("SELECT path FROM sessions").size(), 4u);
}

TEST_F(StoredSpellings, RowsLeftBehindByARemovedSpellingGo) {
    root("/x/lib", "library");
    session("/x/lib/a.rpp", "/x/lib", 5);
    session("/x/./lib/a.rpp", "/x/./lib", 4);  // its root was removed, but /x/lib held the rows back
    session("/x//lib/b.rpp", "/x//lib", 4);
    project("p1", "/x/lib/../lib/Proj");
    normalize_stored_roots(db_);
    // No stored root has these other spellings, so their rows are deleted and not moved: `b.rpp`
    // does not reappear as `/x/lib/b.rpp`, though nothing stood there. The project goes as well,
    // even though its text begins with `/x/lib/`.
    EXPECT_EQ(column("SELECT path FROM sessions"), std::vector<std::string>{"/x/lib/a.rpp"});
    EXPECT_TRUE(column("SELECT path FROM projects").empty());
}

TEST_F(RootsTable, UnknownKindStoresNothing) {
    EXPECT_THROW(upsert_root(db_, "/music", "archive"), Error);
    upsert_root(db_, "/kept", "index");
    // A refused kind must leave a known root as it was, so the list below still holds `/kept` as
    // an index root.
    EXPECT_THROW(upsert_root(db_, "/kept", "Library"), Error);
    auto roots = load_roots(db_);
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0].kind, "index");
}

TEST_F(RootsTable, JsonForm) {
    EXPECT_EQ(json_compact(Json(Root{7, "/m/\"x\"", "index"})), R"({"id":7,"path":"/m/\"x\"","kind":"index"})");
}
