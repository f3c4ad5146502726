/*
 * Runs the journalled file operations on a temporary library and compares three things afterwards:
 * the tree on disk, the ops the batch recorded and the error text. The fixture gives each test a
 * fresh library folder, an open batch and a trash that keeps what it is given or refuses on
 * request. The tests across volumes add a second file system, where a move turns into a copy
 * followed by trashing the original. Two of them pass the recorded ops to undo_ops, so what a
 * half-finished move records is also shown to be enough to take it back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "base/error.h"
#include "core/journal/content_hash.h"
#include "core/journal/file_ops.h"
#include "core/journal/pending_file.h"
#include "core/journal/undo.h"
#include "tests/core/journal_test_support.h"
#include "tests/fixtures/test_helpers.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::error_of;
using testing::TempDir;

class JournalFileOps : public ::testing::Test {
protected:
    // Must stay the first member: the initialisers below use its path, and being destroyed last it
    // outlives the trash override.
    TempDir dir{"journal-ops"};
    // Takes the place of the desktop trash for the whole test. Setting its `failure` makes it
    // refuse paths from then on.
    testing::FolderTrash trash{dir / "trash"};
    fs::path lib = dir.make_dir("lib");
    Journal journal = journal_begin("Test", dir / "journal-backups");
};

TEST_F(JournalFileOps, CopyAndMoveRecordTheFoldersTheyMadeOutermostFirst) {
    auto src = dir.write_file("lib/a.wav", "audio");
    journal_copy(journal, src, lib / "x/y/a.wav");
    journal_move(journal, src, lib / "x/z/a.wav");
    const std::string l = lib.string();
    // The copy needs x and x/y, so both come before the file. The move finds x already there and
    // adds only x/z. Read backwards, the list removes contents before the folder that holds them.
    EXPECT_EQ(journal.ops(), (std::vector<Op>{CreateOp{l + "/x"}, CreateOp{l + "/x/y"}, CreateOp{l + "/x/y/a.wav"},
                                              CreateOp{l + "/x/z"}, MoveOp{l + "/a.wav", l + "/x/z/a.wav"}}));
    EXPECT_EQ(TempDir::read_file(lib / "x/y/a.wav"), "audio");
    EXPECT_FALSE(fs::exists(src));

    // Folders that already exist are not recorded, so the count stays at five; an undo must not
    // take away what the batch did not make.
    journal_create_dirs(journal, lib / "x/y");
    EXPECT_EQ(journal.ops().size(), 5u);
}

TEST_F(JournalFileOps, AnExistingTargetIsNeverTouched) {
    auto src = dir.write_file("lib/a.wav", "new");
    auto target = dir.write_file("lib/b.wav", "old");
    const std::string message = target.string() + " already exists";
    EXPECT_EQ(error_of([&] { journal_copy(journal, src, target); }), message);
    EXPECT_EQ(error_of([&] { journal_move(journal, src, target); }), message);
    // A check that follows links, such as fs::exists, calls a dangling link absent. This case
    // passes only when the link itself counts as something in the way.
    fs::create_symlink("missing-target", lib / "dangling");
    EXPECT_EQ(error_of([&] { journal_move(journal, src, lib / "dangling"); }),
              (lib / "dangling").string() + " already exists");
    EXPECT_TRUE(journal.ops().empty());
    EXPECT_EQ(TempDir::read_file(target), "old");
    EXPECT_EQ(TempDir::read_file(src), "new");
}

TEST_F(JournalFileOps, AFailedMoveSaysWhatStoodInItsWayAndRecordsOnlyTheFoldersItMade) {
    // The target is checked before the move does anything, whatever else is
    // wrong with the move as well.
    struct Case {
        const char* name;
        bool source;          // the source exists
        const char* target;   // relative to lib; "taken" holds a file, "link" a dangling link
        const char* message;  // with {s} the source and {t} the target
        // The count tells a refusal up front (0) from a failure after the parent folder was made
        // (1).
        std::size_t ops;      // folders recorded
    };
    dir.write_file("lib/taken", "old");
    fs::create_symlink("nowhere", lib / "link");
    dir.make_dir("lib/folder");
    // In the missing source row, lib/new is created and recorded before the move itself fails,
    // hence one op. In the last row "taken" is a file, so creating the parent fails first and
    // nothing is recorded.
    const Case cases[] = {
        {"taken target", true, "taken", "{t} already exists", 0},
        {"dangling link as target", true, "link", "{t} already exists", 0},
        {"taken target, missing source", false, "taken", "{t} already exists", 0},
        {"folder as target", true, "folder", "{t} already exists", 0},
        {"missing source", false, "new/a.wav", "moving {s} to {t}: No such file or directory", 1},
        {"file where a folder should be", true, "taken/a.wav", "creating {p}: ", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A batch of its own for each row, so the op counts do not add up from row to row.
        Journal batch = journal_begin("Test", dir / "journal-backups");
        const fs::path source = c.source ? dir.write_file("lib/src.wav", "new") : lib / "absent.wav";
        const fs::path target = lib / c.target;
        std::string expected = c.message;
        // Replaces the first occurrence only, which is enough because no message holds the same
        // placeholder twice. A key that is absent leaves the text as it is.
        auto put = [&](std::string_view key, const fs::path& value) {
            if (auto at = expected.find(key); at != std::string::npos) expected.replace(at, key.size(), value.string());
        };
        put("{s}", source);
        put("{t}", target);
        put("{p}", target.parent_path());
        const std::string got = error_of([&] { journal_move(batch, source, target); });
        // Only the start is compared, because the last row's message goes on with the system's own
        // reason.
        EXPECT_TRUE(got.starts_with(expected)) << got;
        EXPECT_EQ(batch.ops().size(), c.ops);
        if (c.source) {
            EXPECT_EQ(TempDir::read_file(source), "new");
        }
        // Clears the folder the missing source row leaves behind, so that no row depends on its
        // place in the table. Where the folder does not exist this does nothing.
        fs::remove_all(lib / "new");
    }
    EXPECT_EQ(TempDir::read_file(lib / "taken"), "old");
}

TEST_F(JournalFileOps, CopiesTreesWithTheirLinksAndTimes) {
    dir.write_file("lib/proj/Audio/k.wav", "kick");
    fs::create_symlink("Audio/k.wav", lib / "proj/link.wav");
    journal_copy(journal, lib / "proj", lib / "copy");
    // Links are compared by their target text, so the copied link must still say "Audio/k.wav" and
    // thereby point into the copy. The fingerprint holds no times, which is why the next line
    // checks one separately.
    EXPECT_EQ(testing::tree_fingerprint(lib / "proj"), testing::tree_fingerprint(lib / "copy"));
    EXPECT_EQ(fs::last_write_time(lib / "proj/Audio/k.wav"), fs::last_write_time(lib / "copy/Audio/k.wav"));
    // The tree and each of its entries, every folder before what it holds.
    ASSERT_EQ(journal.ops().size(), 4u);
    EXPECT_EQ(journal.ops().front(), (Op{CreateOp{(lib / "copy").string()}}));
    std::vector<std::string> seen;
    for (const auto& op : journal.ops()) {
        const auto& path = std::get<CreateOp>(op).path;
        const auto parent = fs::path(path).parent_path().string();
        // The top folder is exempt: its parent is lib, which existed before and is not among the
        // ops.
        if (path != (lib / "copy").string()) {
            EXPECT_NE(std::find(seen.begin(), seen.end(), parent), seen.end()) << path;
        }
        seen.push_back(path);
    }
}

TEST_F(JournalFileOps, RewritingKeepsABackupAndMovesTheTimeOnBySecond) {
    auto file = dir.write_file("lib/song.rpp", "old content");
    // The fraction reaches down to single nanoseconds, so a backup or rewrite that rounded the
    // time to whole seconds would fail the comparisons below.
    const auto old_time = fs::file_time_type(std::chrono::nanoseconds(1'700'000'000'123'456'789LL));
    fs::last_write_time(file, old_time);
    // Three filler ops that touch no file. They bring the op count to 3, which is the number
    // expected in the backup's name, "-3-song.rpp".
    for (int i = 0; i < 3; ++i) journal_record(journal, CreateOp{"/other"});

    journal_write_file(journal, file, "new content");

    const auto backup = dir / "journal-backups" / (journal.id() + "-3-song.rpp");
    EXPECT_EQ(TempDir::read_file(backup), "old content");
    EXPECT_EQ(fs::last_write_time(backup), old_time);
    EXPECT_EQ(TempDir::read_file(file), "new content");
    // The new time comes from the old one and not from the clock: a file rewritten long after its
    // last change still moves on by exactly one second.
    EXPECT_EQ(fs::last_write_time(file), old_time + std::chrono::seconds(1));
    // The hash belongs to the content just written, not to the backup.
    EXPECT_EQ(journal.ops().back(), (Op{ReplaceOp{file.string(), backup.string(), hash_hex(fnv1a64("new content"))}}));
    // The op is in the pending file too.
    const auto pending =
        read_pending_text(TempDir::read_file(pending_file_path(dir / "journal-backups", journal.id())));
    EXPECT_EQ(pending.ops.back(), journal.ops().back());
}

TEST_F(JournalFileOps, RewritingAMissingFileFailsBeforeRecordingAnything) {
    const auto missing = lib / "gone.rpp";
    // rfind with position 0 tests for a prefix; the system's reason follows it. The wording also
    // shows that the backup is attempted before the write, so the missing file is not created as a
    // new one.
    EXPECT_EQ(
        error_of([&] { journal_write_file(journal, missing, "x"); }).rfind("backing up " + missing.string() + ": ", 0),
        0u);
    EXPECT_TRUE(journal.ops().empty());
}

TEST_F(JournalFileOps, PathsWhoseNamesAreNotTextAreRefusedBeforeAnythingHappens) {
    // The bytes ff and fe cannot occur in UTF-8. The names below break it in other ways: c3 opens
    // a two-byte character that never ends, and 80 continues one that never began.
    const fs::path bad = lib / std::string("bad\xff\xfename.wav");
    { std::ofstream(bad) << "x"; }
    auto good = dir.write_file("lib/good.wav", "y");
    const std::string refused = "is not valid Unicode text. Rename it first";
    EXPECT_NE(error_of([&] { journal_move(journal, bad, lib / "moved.wav"); }).find(refused), std::string::npos);
    // Here the source is good and only the target is bad, so both ends of a move have to be
    // checked.
    EXPECT_NE(error_of([&] { journal_move(journal, good, bad.string() + "2"); }).find(refused), std::string::npos);
    EXPECT_NE(error_of([&] { journal_copy(journal, good, lib / std::string("c\xc3")); }).find(refused),
              std::string::npos);
    EXPECT_NE(error_of([&] { journal_write_file(journal, bad, "z"); }).find(refused), std::string::npos);
    EXPECT_NE(error_of([&] { journal_create_dirs(journal, lib / std::string("d\x80/e")); }).find(refused),
              std::string::npos);
    EXPECT_TRUE(journal.ops().empty());
    EXPECT_TRUE(fs::exists(bad));
    EXPECT_FALSE(fs::exists(lib / "moved.wav"));
    // The bad name is the outer folder of d/e, so this shows that the whole path is checked before
    // its first folder is made.
    EXPECT_FALSE(fs::exists(lib / std::string("d\x80")));
}

TEST_F(JournalFileOps, TrashingLeavesAbsentPathsAloneAndRemovesEmptyFoldersDirectly) {
    move_to_trash(lib / "missing");
    auto empty = dir.make_dir("lib/empty");
    move_to_trash(empty);
    EXPECT_FALSE(fs::exists(empty));
    auto file = dir.write_file("lib/f.txt", "x");
    move_to_trash(file);
    // Only the file reached the trash: the missing path and the empty folder were dealt with
    // without it.
    EXPECT_EQ(trash.taken, (std::vector<fs::path>{file}));

    trash.failure = "no trash here";
    // The folder needs something in it, since an empty one would be removed directly and the
    // refusing trash would not be asked.
    auto kept = dir.write_file("lib/kept/inner.txt", "x");
    EXPECT_EQ(error_of([&] { move_to_trash(lib / "kept"); }),
              "could not move " + (lib / "kept").string() + " to the Trash: no trash here");
    EXPECT_TRUE(fs::exists(kept));
}

TEST(ContentHash, IsFnv1a64) {
    TempDir dir("hash");
    // With no bytes to mix in, the result is the 64-bit FNV-1a starting value itself.
    EXPECT_EQ(hash_hex(hash_file(dir.write_file("empty", ""))), "cbf29ce484222325");
    EXPECT_EQ(hash_hex(fnv1a64("a")), "af63dc4c8601ec8c");
    // Larger than one read block.
    std::string big(3 * kHashBlockSize + 17, 'x');
    // This is the first byte of the second block. Without it the full blocks would be identical,
    // and reading one of them twice in place of another would give the same hash. The 17 extra
    // bytes add a short last block.
    big[kHashBlockSize] = 'y';
    EXPECT_EQ(hash_file(dir.write_file("big", big)), fnv1a64(big));
    EXPECT_THROW(hash_file(dir / "missing"), Error);
}

// Moves between volumes copy and then put the original in the trash.
class JournalAcrossVolumes : public JournalFileOps {
protected:
    void SetUp() override {
        struct stat a {
        }, b{};
        // A rename cannot cross devices, so differing st_dev values are what force the copying
        // path. When the devices match or /dev/shm is missing, the test is skipped.
        if (::stat(dir.path().c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev) {
            GTEST_SKIP() << "no second volume";
        }
        // Borrows the temporary folder's own name to keep this one apart from those of other
        // tests.
        other = fs::path("/dev/shm") / ("tolvane-" + dir.path().filename().string());
        fs::create_directories(other);
    }
    void TearDown() override {
        std::error_code ec;
        // TearDown also runs after a skip, when `other` is still empty. The folder lies outside
        // `dir`, whose clean-up does not reach it, and the error_code form keeps a failed removal
        // from throwing.
        if (!other.empty()) fs::remove_all(other, ec);
    }
    fs::path other;
};

TEST_F(JournalAcrossVolumes, AMoveCopiesThenTrashesTheOriginal) {
    dir.write_file("lib/proj/a.wav", "a");
    journal_move(journal, lib / "proj", other / "proj");
    EXPECT_EQ(TempDir::read_file(other / "proj/a.wav"), "a");
    EXPECT_FALSE(fs::exists(lib / "proj"));
    EXPECT_EQ(trash.taken, (std::vector<fs::path>{lib / "proj"}));
    // A completed move is one op whichever way it was carried out; the copied entries do not show
    // up as creations.
    EXPECT_EQ(journal.ops(), (std::vector<Op>{MoveOp{(lib / "proj").string(), (other / "proj").string()}}));
}

TEST_F(JournalAcrossVolumes, WhenTheTrashRefusesBothAreKeptAndOnlyTheCopyIsRecorded) {
    auto src = dir.write_file("lib/a.wav", "a");
    trash.failure = "trash refused";
    EXPECT_EQ(error_of([&] { journal_move(journal, src, other / "a.wav"); }),
              src.string() + " was copied to " + (other / "a.wav").string() +
                  ", but the original couldn't be moved to the Trash (trash refused). Both are kept.");
    EXPECT_TRUE(fs::exists(src));
    EXPECT_TRUE(fs::exists(other / "a.wav"));
    // With the original still in place, a MoveOp would be untrue. A CreateOp lets an undo remove
    // the copy and leave the source alone.
    EXPECT_EQ(journal.ops(), (std::vector<Op>{CreateOp{(other / "a.wav").string()}}));
}

TEST_F(JournalAcrossVolumes, AFolderCopiedBecauseTheTrashRefusedIsUndoneEntryByEntry) {
    dir.write_file("lib/proj/Audio/kick.wav", "kick");
    dir.write_file("lib/proj/song.rpp", "<REAPER_PROJECT\n>\n");
    const auto before = testing::tree_fingerprint(lib / "proj");
    trash.failure = "trash refused";
    EXPECT_NE(error_of([&] { journal_move(journal, lib / "proj", other / "proj"); }).find("Both are kept."),
              std::string::npos);
    const std::string copy = (other / "proj").string();
    // The copy and each of its entries, every folder before what it holds.
    ASSERT_EQ(journal.ops().size(), 4u);
    EXPECT_EQ(journal.ops().front(), Op{CreateOp{copy}});
    std::vector<std::string> recorded;
    for (const auto& op : journal.ops()) recorded.push_back(std::get<CreateOp>(op).path);
    // Entries of one folder come in whatever order the directory lists them, so they are sorted
    // before comparing. The first is left out because it was checked above.
    std::sort(recorded.begin() + 1, recorded.end());
    EXPECT_EQ(recorded,
              (std::vector<std::string>{copy, copy + "/Audio", copy + "/Audio/kick.wav", copy + "/song.rpp"}));

    // The undo takes back exactly the copy, says so, and the original stays.
    testing::FolderTrash trash_there{other / "trash"};  // the trash of the copy's volume
    // `trash` still has its failure set, so the undo needs the new one. That must lie on the
    // copy's volume because FolderTrash renames what it is given.
    const UndoResult undone = undo_ops(journal.ops());
    EXPECT_FALSE(undone.error) << undone.error->text();
    EXPECT_EQ(undone.undone, journal.ops().size());
    EXPECT_FALSE(fs::exists(other / "proj"));
    EXPECT_EQ(testing::tree_fingerprint(lib / "proj"), before);
}

TEST_F(JournalAcrossVolumes, UndoingSuchACopyLeavesWhatWasAddedToItLater) {
    dir.write_file("lib/proj/Audio/kick.wav", "kick");
    trash.failure = "trash refused";
    EXPECT_THROW(journal_move(journal, lib / "proj", other / "proj"), Error);
    // Nothing in the journal names this file, so the undo has to leave it, and with it the Audio
    // folder that holds it, without reporting an error.
    std::ofstream(other / "proj/Audio/new take.wav") << "new";
    testing::FolderTrash trash_there{other / "trash"};
    const UndoResult undone = undo_ops(journal.ops());
    EXPECT_FALSE(undone.error);
    EXPECT_FALSE(fs::exists(other / "proj/Audio/kick.wav"));
    EXPECT_EQ(TempDir::read_file(other / "proj/Audio/new take.wav"), "new");
    EXPECT_TRUE(fs::exists(lib / "proj/Audio/kick.wav"));
}

}  // namespace
}  // namespace tolvane
