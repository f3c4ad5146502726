/*
 * Places hand-written pending files in the backups folder, runs the recovery of a program start
 * and checks the journal rows, the notes, the files left over and the line printed. A usable batch
 * becomes a row labelled as interrupted and its file goes away. Recovery prints its outcome,
 * failures included, to stderr, so the tests capture that stream around each run.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/journal/journal_rows.h"
#include "core/journal/pending_file.h"
#include "core/journal/recovery.h"
#include "tests/core/journal_test_support.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

class JournalRecovery : public ::testing::Test {
protected:
    TempDir dir{"journal-recovery"};
    fs::path data = dir.make_dir("data");
    // Only the path is worked out here; the folder does not exist until a test writes a file into
    // it.
    fs::path backups = journal_backups_dir(data);
    Database db = open_index_db(data / "index.sqlite");

    // The file's base name is the batch id, the same one its header carries.
    fs::path pending(const std::string& id, const std::string& text) {
        return dir.write_file(fs::path("data/journal-backups") / (id + ".pending"), text);
    }
    static std::string id(char c) { return std::string(32, c); }
    static std::string header(const std::string& id, const std::string& label) {
        return pending_header_to_json(PendingHeader{id, label}) + "\n";
    }

    std::string recover() {
        ::testing::internal::CaptureStderr();
        recover_pending_batches(db, data);
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(JournalRecovery, NothingToDoWithoutTheFolder) {
    EXPECT_EQ(recover(), "");
    EXPECT_FALSE(fs::exists(backups));
}

TEST_F(JournalRecovery, CommitsCompleteLinesAndClearsWhatCannotBeUsed) {
    // The third op is cut short inside its path, so only the create and the first move should end
    // up in the row.
    const auto good = pending(id('a'), header(id('a'), "Organize 2 items") +
                                           "{\"op\":\"create\",\"path\":\"/lib/A\"}\r\n"
                                           "{\"op\":\"move\",\"from\":\"/lib/x.rpp\",\"to\":\"/lib/A/x.rpp\"}\r\n"
                                           "{\"op\":\"move\",\"from\":\"/lib/y.rpp\",\"to\":\"/li");
    const auto no_header = pending(id('b'), "{\"op\":\"create\",\"path\":\"/lib/A\"}\n");
    const auto no_ops = pending(id('c'), header(id('c'), "L") + "garbage\n");
    const auto empty = pending(id('d'), "");
    const auto committed = pending(id('e'), header(id('e'), "Done") + "{\"op\":\"create\",\"path\":\"/z\"}\n");
    // The row for this batch exists already, as if the program had stopped between the commit and
    // deleting the file. Its ops stay "[]" below, which shows that the file was cleared without
    // being committed again.
    insert_journal_row(db, id('e'), "Done", "[]");
    const auto other = dir.write_file("data/journal-backups/" + id('f') + "-0-song.rpp", "backup copy");
    // A backup's name ends with the name of the file it copies, so it can end in ".pending" too.
    // Going by the extension alone would delete the user's data.
    const auto user_named = dir.write_file("data/journal-backups/" + id('f') + "-1-take.pending", "a user's file");
    testing::add_note(db, "/lib/x.rpp", "note");

    // Counts only the batch that was committed, not the four files that were merely cleared.
    EXPECT_EQ(recover(), "tolvane: recovered 1 interrupted change(s)\n");

    const auto entry = read_journal_entry(db, id('a'));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->ops_json,
              R"([{"op":"create","path":"/lib/A"},{"op":"move","from":"/lib/x.rpp","to":"/lib/A/x.rpp"}])");
    EXPECT_EQ(testing::count_rows(db, "SELECT count(*) FROM journal WHERE label = 'Organize 2 items (interrupted)'"),
              1);
    // The recovered batch and the row inserted above.
    EXPECT_EQ(testing::count_rows(db, "SELECT count(*) FROM journal"), 2);
    EXPECT_EQ(read_journal_entry(db, id('e'))->ops_json, "[]");
    // Recovery applies the batch's move to the index as well, so the note follows its session.
    EXPECT_EQ(testing::note_path(db, "note"), "/lib/A/x.rpp");
    for (const auto& gone : {good, no_header, no_ops, empty, committed}) EXPECT_FALSE(fs::exists(gone)) << gone;
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(user_named));

    EXPECT_EQ(recover(), "");
}

TEST_F(JournalRecovery, AFailedInsertStopsTheRunAndKeepsTheFileForTheNextStart) {
    for (char c : {'1', '2', '3'}) {
        pending(id(c), header(id(c), std::string("batch ") + c) + "{\"op\":\"create\",\"path\":\"/p\"}\n");
    }
    // Makes the database refuse batch 2 alone, while inserts for 1 and 3 would succeed.
    db.exec("CREATE TRIGGER refuse BEFORE INSERT ON journal WHEN NEW.id = '" + id('2') +
            "' BEGIN SELECT RAISE(ABORT, 'refused for the test'); END;");

    const auto err = recover();
    EXPECT_EQ(err.rfind("tolvane: could not recover interrupted changes: ", 0), 0u) << err;
    EXPECT_NE(err.find("refused for the test"), std::string::npos);
    // The success line is missing even if another batch was committed before the failure.
    EXPECT_EQ(err.find("recovered"), std::string::npos);
    EXPECT_TRUE(fs::exists(backups / (id('2') + ".pending")));
    EXPECT_FALSE(read_journal_entry(db, id('2')));
    // The others were handled or left whole, in whatever order the folder
    // listed them.
    for (char c : {'1', '3'}) {
        const bool has_row = read_journal_entry(db, id(c)).has_value();
        // Unequal means exactly one of the two holds: either a row and no file, or a file and no
        // row. Both would be a batch left to be handled twice, neither a lost one.
        EXPECT_NE(has_row, fs::exists(backups / (id(c) + ".pending"))) << c;
    }

    db.exec("DROP TRIGGER refuse;");
    const auto second = recover();
    // The number is not checked, as it depends on how many batches the first run reached before it
    // stopped.
    EXPECT_NE(second.find("tolvane: recovered"), std::string::npos);
    for (char c : {'1', '2', '3'}) EXPECT_TRUE(read_journal_entry(db, id(c))) << c;
    EXPECT_TRUE(fs::is_empty(backups));
}

TEST_F(JournalRecovery, ACharacterCutInHalfSpoilsOnlyItsLine) {
    // The byte ce is the first half of Ω in UTF-8, as if the write had stopped inside the
    // character. The whole Ω on the line before must come through unchanged.
    pending(id('a'), header(id('a'), "Gather media") + "{\"op\":\"create\",\"path\":\"/lib/Ω\"}\n" +
                         "{\"op\":\"create\",\"path\":\"/lib/\xce");
    EXPECT_EQ(recover(), "tolvane: recovered 1 interrupted change(s)\n");
    EXPECT_EQ(read_journal_entry(db, id('a'))->ops_json, R"([{"op":"create","path":"/lib/Ω"}])");
}

}  // namespace
}  // namespace tolvane
