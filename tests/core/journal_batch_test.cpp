/*
 * Checks the life of a journal batch: begun in memory, written op by op to a pending file, then
 * committed as one database row, after which the file is removed. The pending file is the copy
 * that survives until the row exists, so the order of these steps matters throughout. Further
 * tests cover how notes follow moved paths in both directions and what the list of batches shows.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/clock.h"
#include "core/index/database.h"
#include "core/journal/journal.h"
#include "core/journal/journal_rows.h"
#include "core/journal/pending_file.h"
#include "tests/core/journal_test_support.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The backups folder is only named here, not created, so tests can see when the journal makes it.
class JournalBatch : public ::testing::Test {
protected:
    TempDir dir{"journal"};
    fs::path backups = dir / "data/journal-backups";
    Database db = open_index_db(dir / "data/index.sqlite");
};

// Beginning a batch touches no disk; the folder and file come with the first recorded op. A commit
// without ops returns no id.
TEST_F(JournalBatch, ABatchWithoutOpsLeavesNoFileAndNoRow) {
    auto journal = journal_begin("Organize 0 items", backups);
    EXPECT_EQ(journal.id().size(), 32u);
    EXPECT_FALSE(fs::exists(backups));
    EXPECT_EQ(journal_commit(db, std::move(journal)), std::nullopt);
    EXPECT_FALSE(fs::exists(backups));
    EXPECT_EQ(testing::count_rows(db, "SELECT count(*) FROM journal"), 0);
}

TEST_F(JournalBatch, EveryOpReachesThePendingFileBeforeTheCommitStoresTheRow) {
    auto journal = journal_begin("Gather media", backups);
    // Copied first, because the journal is moved into the commit and must not be read after that.
    const std::string id = journal.id();
    journal_record(journal, CreateOp{"/lib/a"});
    const auto pending = pending_file_path(backups, id);
    ASSERT_TRUE(fs::exists(pending));
    journal_record(journal, MoveOp{"/lib/x", "/lib/a/x"});
    // One JSON object per line: a header with id and label, then the ops in recording order.
    // Reading before the commit shows that each op was written at once.
    EXPECT_EQ(TempDir::read_file(pending), "{\"id\":\"" + id +
                                               "\",\"label\":\"Gather media\"}\n"
                                               "{\"op\":\"create\",\"path\":\"/lib/a\"}\n"
                                               "{\"op\":\"move\",\"from\":\"/lib/x\",\"to\":\"/lib/a/x\"}\n");

    EXPECT_EQ(journal_commit(db, std::move(journal)), id);
    EXPECT_FALSE(fs::exists(pending));
    const auto entry = read_journal_entry(db, id);
    ASSERT_TRUE(entry);
    // The row holds the same ops as one JSON array, without the header line.
    EXPECT_EQ(entry->ops_json, R"([{"op":"create","path":"/lib/a"},{"op":"move","from":"/lib/x","to":"/lib/a/x"}])");
    EXPECT_FALSE(entry->undone);
    EXPECT_EQ(read_journal_entry(db, "nope"), std::nullopt);
}

// Dropping ops must also reach the disk, or the file would still list "/b" and "/c", which are no
// longer part of the batch.
TEST_F(JournalBatch, AShortenedBatchRebuildsItsPendingFile) {
    auto journal = journal_begin("L", backups);
    journal_record(journal, CreateOp{"/a"});
    journal_record(journal, CreateOp{"/b"});
    journal_record(journal, CreateOp{"/c"});
    journal.truncate_ops(1);
    journal_rewrite_pending(journal);
    const auto content = read_pending_text(TempDir::read_file(pending_file_path(backups, journal.id())));
    EXPECT_EQ(content.ops, (std::vector<Op>{CreateOp{"/a"}}));
    // With no ops left the file is removed, which matches a batch that never recorded anything.
    journal.truncate_ops(0);
    journal_rewrite_pending(journal);
    EXPECT_FALSE(fs::exists(pending_file_path(backups, journal.id())));
}

TEST_F(JournalBatch, WithoutAPendingFileTheBatchGoesOnInMemory) {
    // A plain file in place of a parent folder makes it impossible to create the backups folder.
    dir.write_file("blocked", "a file where the backups folder should be");
    auto journal = journal_begin("L", dir / "blocked/journal-backups");
    journal_record(journal, CreateOp{"/a"});
    journal_record(journal, CreateOp{"/b"});
    // Neither record call throws; the batch only loses its copy on disk, and the commit still
    // stores both ops.
    EXPECT_FALSE(journal.has_pending_file());
    const auto id = journal_commit(db, std::move(journal));
    ASSERT_TRUE(id);
    EXPECT_EQ(read_journal_entry(db, *id)->ops_json, R"([{"op":"create","path":"/a"},{"op":"create","path":"/b"}])");
}

TEST_F(JournalBatch, AFailedCommitKeepsThePendingFile) {
    auto journal = journal_begin("L", backups);
    journal_record(journal, CreateOp{"/a"});
    const auto pending = pending_file_path(backups, journal.id());
    // Takes the batch's id beforehand, so the commit cannot insert its own row. The pending file
    // must then stay, as it is the only lasting record of the ops.
    insert_journal_row(db, journal.id(), "taken", "[]");
    EXPECT_THROW(journal_commit(db, std::move(journal)), Error);
    EXPECT_TRUE(fs::exists(pending));
}

TEST_F(JournalBatch, NotesFollowMovesForwardAndBack) {
    testing::add_note(db, "/lib/A/song.rpp", "inside");
    testing::add_note(db, "/lib/A", "folder");
    testing::add_note(db, "/lib/AB/song.rpp", "sibling");
    testing::add_note(db, "/lib/one.rpp", "twice");
    // The second and third moves form a chain, so their order matters: one.rpp becomes two.rpp and
    // then three.rpp. The create op moves no note.
    const std::vector<Op> ops = {MoveOp{"/lib/A", "/lib/B"}, MoveOp{"/lib/one.rpp", "/lib/two.rpp"},
                                 MoveOp{"/lib/two.rpp", "/lib/Ä/three.rpp"}, CreateOp{"/lib/x"}};
    move_notes(db, ops, NoteDirection::forward);
    EXPECT_EQ(testing::note_path(db, "inside"), "/lib/B/song.rpp");
    EXPECT_EQ(testing::note_path(db, "folder"), "/lib/B");
    EXPECT_EQ(testing::note_path(db, "sibling"), "/lib/AB/song.rpp");
    EXPECT_EQ(testing::note_path(db, "twice"), "/lib/Ä/three.rpp");

    // Undoing has to run the list from its end: three.rpp to two.rpp, then to one.rpp. From the
    // front, the note would stop at two.rpp.
    move_notes(db, ops, NoteDirection::backward);
    EXPECT_EQ(testing::note_path(db, "inside"), "/lib/A/song.rpp");
    EXPECT_EQ(testing::note_path(db, "folder"), "/lib/A");
    EXPECT_EQ(testing::note_path(db, "twice"), "/lib/one.rpp");
}

// "Ü" and "ï" take two bytes each, so a tail cut by bytes where characters are counted would lose
// part of "/a/b.rpp". The trailing slash of the source must not be lost or doubled in the new
// path.
TEST_F(JournalBatch, NotesBelowAMovedFolderWithNonAsciiNamesMoveWhole) {
    testing::add_note(db, "/lib/Ünïcode/a/b.rpp", "deep");
    move_notes(db, {MoveOp{"/lib/Ünïcode/", "/lib/Ω"}}, NoteDirection::forward);
    EXPECT_EQ(testing::note_path(db, "deep"), "/lib/Ω/a/b.rpp");
}

TEST_F(JournalBatch, TheListShowsTheThirtyNewestWithTheirOpCounts) {
    for (int i = 0; i < 31; ++i) {
        // Gives each row its own second, as the override lasts for one round of the loop. That
        // makes "newest" well defined.
        ScopedClockOverride at(SystemTime(std::chrono::seconds(1'700'000'000 + i)));
        insert_journal_row(db, fmt::format("id{:02}", i), fmt::format("batch {}", i),
                           i == 30 ? "not an array" : R"([{"op":"create","path":"/a"},1])");
    }
    mark_batch_undone(db, "id29");
    const Json list = list_batches(db);
    ASSERT_EQ(list.size(), 30u);
    EXPECT_EQ(list[0]["id"], "id30");
    // Ops text that is not an array counts as 0 and does not fail the list.
    EXPECT_EQ(list[0]["ops"], 0);
    EXPECT_EQ(list[1]["undone"], true);
    // Elements are counted without checking them, so the bare 1 counts like the create op.
    EXPECT_EQ(list[2]["ops"], 2);
    // Of the 31 rows, only the oldest, id00, falls off.
    EXPECT_EQ(list[29]["id"], "id01");
    EXPECT_EQ(json_compact(list[2]),
              R"({"id":"id28","label":"batch 28","createdAt":"2023-11-14T22:13:48+00:00","ops":2,"undone":false})");
}

}  // namespace
}  // namespace tolvane
