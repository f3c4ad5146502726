/*
 * Exercises the project rows of the index, along with notes and inbox items, on a fresh database
 * for each test. Rows are written by the functions under test, or by raw SQL where a test needs
 * broken records or chosen times, and are read back through the loaders or a plain SELECT. The
 * project tests share one rule: an id and a folder each belong to at most one row, so an upsert
 * that meets a known one replaces or moves a row instead of adding a second.
 */
#include "core/index/projects.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/error.h"
#include "base/json.h"
#include "core/index/sessions.h"
#include "tests/fixtures/temp_dir.h"

using namespace tolvane;
using tolvane::testing::TempDir;

namespace {

// Everything but the id and name is constant, so two calls with the same arguments give equal
// records. Tests rely on this when they compare a loaded record with a newly built one.
ProjectMeta project(const std::string& id, const std::string& name) {
    ProjectMeta meta;
    meta.id = id;
    meta.name = name;
    meta.client = "Aster";
    meta.category = "Music";
    meta.template_id = "music-single";
    meta.unit_label = "Track";
    meta.created_at = "2026-01-01T00:00:00+00:00";
    return meta;
}

class ProjectRows : public ::testing::Test {
protected:
    std::vector<std::string> rows() {
        auto stmt = db_.prepare("SELECT id || ' ' || path || ' ' || seen FROM projects ORDER BY id");
        std::vector<std::string> out;
        while (stmt.step()) out.push_back(stmt.column_text(0));
        return out;
    }
    // Writes the row directly so that a test can choose `created_at`, which decides the order of
    // notes. The path needs no row in `sessions`; the tests here add none for it.
    void add_note(const std::string& path, const std::string& body, const std::string& created_at,
                  std::optional<std::string> tag = std::nullopt) {
        auto stmt = db_.prepare("INSERT INTO notes(session_path, body, tag, created_at) VALUES (?1, ?2, ?3, ?4)");
        stmt.bind(1, path).bind(2, body).bind(3, tag).bind(4, created_at);
        stmt.run();
    }
    static std::vector<std::string> bodies(const std::vector<Note>& notes) {
        std::vector<std::string> out;
        for (const auto& note : notes) out.push_back(note.body);
        return out;
    }

    // Declared before `db_` because members are built in this order and destroyed in reverse: the
    // folder is there when the database opens, and the connection closes before the folder object
    // goes.
    TempDir dir_{"projects"};
    Database db_ = open_index_db(dir_ / "index.sqlite");
};

}  // namespace

TEST_F(ProjectRows, StoresTheCompactRecord) {
    upsert_project(db_, "/m/Night", project("p1", "Night"), 42);
    auto stmt = db_.prepare("SELECT meta_json FROM projects WHERE id = 'p1'");
    ASSERT_TRUE(stmt.step());
    EXPECT_EQ(stmt.column_text(0), project_meta_compact(project("p1", "Night")));
    EXPECT_EQ(rows(), std::vector<std::string>{"p1 /m/Night 42"});
}

// The new id takes over the folder and the row under the old id goes, so looking up "old" finds
// nothing. The row of the other folder keeps its `seen` of 1, which shows that the replacement
// reaches no further.
TEST_F(ProjectRows, NewIdAtAKnownFolderReplacesTheOldRow) {
    upsert_project(db_, "/m/Night", project("old", "Night"), 1);
    upsert_project(db_, "/m/Other", project("other", "Other"), 1);
    upsert_project(db_, "/m/Night", project("new", "Night"), 2);
    EXPECT_EQ(rows(), (std::vector<std::string>{"new /m/Night 2", "other /m/Other 1"}));
    EXPECT_EQ(project_by_id(db_, "old"), std::nullopt);
}

// The id stays while both the path and the stored record follow the latest call, so the name
// changes along with the folder.
TEST_F(ProjectRows, KnownIdAtANewFolderMovesTheRow) {
    upsert_project(db_, "/m/Night", project("p1", "Night"), 1);
    upsert_project(db_, "/m/Moved/Night", project("p1", "Night Drive"), 2);
    EXPECT_EQ(rows(), std::vector<std::string>{"p1 /m/Moved/Night 2"});
    auto found = project_by_id(db_, "p1");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first, "/m/Moved/Night");
    EXPECT_EQ(found->second.name, "Night Drive");
}

TEST_F(ProjectRows, ClaimingAnotherProjectsFolderReplacesThatRow) {
    upsert_project(db_, "/m/A", project("a", "A"), 1);
    upsert_project(db_, "/m/B", project("b", "B"), 1);
    // "a" now claims B's folder: B's row is replaced; A's row follows.
    upsert_project(db_, "/m/B", project("a", "A"), 2);
    // The call clashes twice, with row `a` by id and with row `b` by path. Two rows go in and one
    // comes out, carrying the new `seen` value.
    EXPECT_EQ(rows(), std::vector<std::string>{"a /m/B 2"});
}

TEST_F(ProjectRows, UnreadableRecordIsSkippedByTheListAndAnErrorById) {
    upsert_project(db_, "/m/Good", project("good", "Good"), 1);
    // Raw SQL is needed because `upsert_project` writes a complete record. `bad` is no JSON at
    // all, while `thin` is valid JSON that lacks required fields.
    db_.exec("INSERT INTO projects(id, path, meta_json) VALUES ('bad', '/m/Bad', '{not json')");
    db_.exec("INSERT INTO projects(id, path, meta_json) VALUES ('thin', '/m/Thin', '{\"id\": \"thin\"}')");
    auto all = load_projects(db_);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].first, "/m/Good");
    EXPECT_EQ(all[0].second, project("good", "Good"));

    EXPECT_THROW(project_by_id(db_, "bad"), Error);
    try {
        project_by_id(db_, "thin");
        // Without this line a call that returned normally would pass the test unnoticed.
        ADD_FAILURE() << "read without error";
    } catch (const Error& e) {
        // Column 14 is the closing brace of `{"id": "thin"}`, the point where the object ends
        // without a name.
        EXPECT_EQ(e.text(), "missing field `name` at line 1 column 14");
    }
    EXPECT_EQ(project_by_id(db_, "none"), std::nullopt);
}

TEST_F(ProjectRows, DeleteLeavesSessions) {
    upsert_project(db_, "/m/Night", project("p1", "Night"), 1);
    SessionRow row{"/m/Night/a.rpp", "reaper", "a.rpp", "a", std::nullopt, "/m/Night", 1, 1, "p1", std::nullopt};
    upsert_session(db_, row, 1);
    delete_project(db_, "/m/Night");
    // Deleting a folder that has no row is no error.
    delete_project(db_, "/m/Never");
    EXPECT_TRUE(rows().empty());
    // The session survives although it names `p1` as its project and lies in the deleted project's
    // folder.
    EXPECT_TRUE(session_by_path(db_, "/m/Night/a.rpp"));
}

TEST_F(ProjectRows, NotesMergeNewestFirstKeepingPathOrderOnTies) {
    add_note("/s/a.rpp", "a1", "2026-01-01T10:00:00+00:00");
    add_note("/s/a.rpp", "a3", "2026-01-03T10:00:00+00:00", "mix");
    add_note("/s/b.rpp", "b2", "2026-01-02T10:00:00+00:00");
    add_note("/s/b.rpp", "b4", "2026-01-04T10:00:00+00:00");
    add_note("/s/b.rpp", "b-tie", "2026-01-01T10:00:00+00:00");
    add_note("/s/other.rpp", "x", "2026-01-09T10:00:00+00:00");

    // `a1` and `b-tie` have the same time, so the order of the paths asked for decides between
    // them; the swapped call below swaps just these two. The newest note of all belongs to
    // `/s/other.rpp` and stays out because that path is not asked for.
    EXPECT_EQ(bodies(notes_for_session(db_, {"/s/a.rpp", "/s/b.rpp"})),
              (std::vector<std::string>{"b4", "a3", "b2", "a1", "b-tie"}));
    EXPECT_EQ(bodies(notes_for_session(db_, {"/s/b.rpp", "/s/a.rpp"})),
              (std::vector<std::string>{"b4", "a3", "b2", "b-tie", "a1"}));
    EXPECT_EQ(bodies(notes_for_session(db_, {"/s/none.rpp", "/s/a.rpp"})), (std::vector<std::string>{"a3", "a1"}));
    EXPECT_TRUE(notes_for_session(db_, {}).empty());

    auto notes = notes_for_session(db_, {"/s/a.rpp"});
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].tag, "mix");
    EXPECT_EQ(notes[1].tag, std::nullopt);
}

TEST_F(ProjectRows, NoteJsonForm) {
    // A missing tag is written as null and not left out, and quotes in the body are escaped.
    EXPECT_EQ(json_compact(Json(Note{3, "/s/a.rpp", "take 2 \"best\"", std::nullopt, "2026-01-01T10:00:00+00:00"})),
              R"({"id":3,"sessionPath":"/s/a.rpp","body":"take 2 \"best\"","tag":null,)"
              R"("createdAt":"2026-01-01T10:00:00+00:00"})");
    EXPECT_EQ(json_compact(Json(Note{4, "/s", "b", "mix", "t"})),
              R"({"id":4,"sessionPath":"/s","body":"b","tag":"mix","createdAt":"t"})");
}

TEST_F(ProjectRows, InboxItemIsOverwrittenWithAFreshTime) {
    {
        ScopedClockOverride clock(SystemTime(std::chrono::seconds(1'700'000'000)));
        upsert_inbox_item(db_, "/in/take.wav", kInboxIgnored, std::nullopt, std::nullopt);
    }
    {
        // The second call comes 500 seconds later on the overridden clock. The time, the status
        // and the two fields that were empty must all change in the same row.
        ScopedClockOverride clock(SystemTime(std::chrono::seconds(1'700'000'500)));
        upsert_inbox_item(db_, "/in/take.wav", kInboxFiled, std::string("p1"),
                          std::string("/m/Night/03_Audio/take.wav"));
    }
    auto stmt = db_.prepare("SELECT path, status, project_id, filed_to, updated_at FROM inbox");
    ASSERT_TRUE(stmt.step());
    EXPECT_EQ(stmt.column_text(1), "filed");
    EXPECT_EQ(stmt.column_optional_text(2), "p1");
    EXPECT_EQ(stmt.column_optional_text(3), "/m/Night/03_Audio/take.wav");
    EXPECT_EQ(stmt.column_int64(4), 1'700'000'500);
    // A second row for the path would show up here.
    EXPECT_FALSE(stmt.step());
}
