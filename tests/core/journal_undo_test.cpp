#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "base/error.h"
#include "core/journal/file_ops.h"
#include "core/journal/journal_rows.h"
#include "core/journal/recovery.h"
#include "core/journal/undo_progress.h"
#include "core/journal/undo.h"
#include "tests/core/journal_test_support.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Member order matters: `dir` comes first because the trash, the library, the database path and
// the journal's backup folder are built from it, and `db` needs `db_path`. Destruction runs the
// other way, so the database goes before the folder it lives in.
class JournalUndo : public ::testing::Test {
protected:
    TempDir dir{"journal-undo"};
    testing::FolderTrash trash{dir / "trash"};
    fs::path lib = dir.make_dir("lib");
    fs::path db_path = dir / "data/index.sqlite";
    // `undo_batch` is given the path and not this handle, so what a test reads here afterwards is
    // what the undo really stored in the database.
    Database db = open_index_db(db_path);
    Journal journal = journal_begin("Test", dir / "data/journal-backups");
    RunningUndos running;

    // Moves the fixture's journal away, so a test that wants a second batch must assign a new one
    // first, and anything needed from `journal.ops()` must be read before this call.
    std::string commit() { return *journal_commit(db, std::move(journal)); }

    // Turns the outcome into a string so that a test can compare the whole message. An undo that
    // succeeds gives "<no error>", which makes a wrongly accepted undo show up as a readable
    // mismatch. Exceptions other than `Error` pass through and fail the test.
    std::string undo_error(const std::string& id) {
        try {
            undo_batch(running, db_path, dir / "data/journal-backups", id, nullptr);
        } catch (const Error& e) {
            return e.text();
        }
        return "<no error>";
    }
};

// The batch left "v2" on disk, so finding other content means someone saved since. The check has
// to come before the first change, which is why both the file and the `undone` flag are looked at
// afterwards.
TEST_F(JournalUndo, RefusesWhenAFileWasSavedAgainAndChangesNothing) {
    auto song = dir.write_file("lib/song.rpp", "v1");
    journal_write_file(journal, song, "v2");
    const auto id = commit();
    dir.write_file("lib/song.rpp", "v3 saved by the DAW");
    EXPECT_EQ(undo_error(id),
              "Nothing was undone: song.rpp was changed after this (saved again?). Undoing now would overwrite newer "
              "work.");
    EXPECT_EQ(TempDir::read_file(song), "v3 saved by the DAW");
    EXPECT_FALSE(read_journal_entry(db, id)->undone);
}

// The undo looks at the newest step first, so of the three problems it names the move of `c`,
// whose old place is taken. The missing `b` and the changed `a` make up "2 more".
TEST_F(JournalUndo, NamesTheFirstProblemAndCountsTheOthers) {
    auto a = dir.write_file("lib/a.rpp", "a");
    auto b = dir.write_file("lib/b.rpp", "b");
    auto c = dir.write_file("lib/c.wav", "c");
    journal_write_file(journal, a, "a2");
    journal_write_file(journal, b, "b2");
    journal_move(journal, c, lib / "moved.wav");
    const auto id = commit();
    dir.write_file("lib/c.wav", "something new");
    fs::remove(b);
    dir.write_file("lib/a.rpp", "a3");
    EXPECT_EQ(undo_error(id), "Nothing was undone: something new is now at " + c.string() +
                                  " (and 2 more). Undoing now would overwrite newer work.");
}

TEST_F(JournalUndo, AMissingBackupIsAProblem) {
    auto a = dir.write_file("lib/a.rpp", "a");
    journal_write_file(journal, a, "a2");
    // The backup path is taken from the step before the commit, which moves the journal away. The
    // rewrite is the last step recorded, so `back()` holds the `ReplaceOp`.
    const auto backup = std::get<ReplaceOp>(journal.ops().back()).backup;
    const auto id = commit();
    fs::remove(backup);
    EXPECT_EQ(undo_error(id), "Nothing was undone: the backup of " + a.string() +
                                  " is missing. Undoing now would overwrite newer work.");
}

// The same file is rewritten under two paths, so the steps only make sense in strict reverse: drop
// the copy, put "first rewrite" back under Client/Project, move the folder home, then put
// "original" back. A check against the present disk alone would not find proj/song.rpp, so it has
// to follow the earlier steps.
TEST_F(JournalUndo, RewriteMoveRewriteComesBackWhole) {
    dir.write_file("lib/proj/song.rpp", "original");
    dir.write_file("lib/proj/Audio/k.wav", "kick");
    const auto before = testing::tree_fingerprint(lib);
    journal_write_file(journal, lib / "proj/song.rpp", "first rewrite");
    journal_move(journal, lib / "proj", lib / "Client/Project");
    journal_write_file(journal, lib / "Client/Project/song.rpp", "second rewrite");
    journal_copy(journal, lib / "Client/Project/Audio/k.wav", lib / "Client/Project/Audio/k copy.wav");
    const auto id = commit();

    undo_batch(running, db_path, dir / "data/journal-backups", id, nullptr);
    EXPECT_EQ(testing::tree_fingerprint(lib), before);
    EXPECT_TRUE(read_journal_entry(db, id)->undone);
    // A batch already undone and an id that was never stored are told apart by their messages.
    EXPECT_EQ(undo_error(id), "That change was already undone");
    EXPECT_EQ(undo_error("00000000000000000000000000000000"), "That change is no longer in the history");
}

TEST_F(JournalUndo, ACopiedTreeGoesFileByFileAndWhatWasAddedSinceStays) {
    dir.write_file("lib/src/Audio/k.wav", "kick");
    dir.write_file("lib/src/song.rpp", "song");
    journal_copy(journal, lib / "src", lib / "Proj/Media");
    const auto id = commit();
    // Written after the commit, so no step of the batch covers it and the undo must leave it
    // alone, along with the folders above it.
    dir.write_file("lib/Proj/Media/Audio/new take.wav", "recorded later");

    undo_batch(running, db_path, dir / "data/journal-backups", id, nullptr);
    EXPECT_EQ(TempDir::read_file(lib / "Proj/Media/Audio/new take.wav"), "recorded later");
    EXPECT_FALSE(fs::exists(lib / "Proj/Media/song.rpp"));
    EXPECT_FALSE(fs::exists(lib / "Proj/Media/Audio/k.wav"));
    // Two entries, one for each copied file. Had the tree gone to the trash as a whole, the later
    // recording would have gone with it.
    EXPECT_EQ(trash.taken.size(), 2u);
    EXPECT_EQ(TempDir::read_file(lib / "src/Audio/k.wav"), "kick");
}

// With the moved file gone there is nothing to bring back, and that counts as a step done, not as
// a problem. The folder the move had to create is empty by then and is removed too.
TEST_F(JournalUndo, AMovedFileDeletedSinceIsSkippedAndTheFolderGoesWhenEmpty) {
    auto a = dir.write_file("lib/a.wav", "a");
    journal_move(journal, a, lib / "New/a.wav");
    const auto id = commit();
    fs::remove(lib / "New/a.wav");
    bool rescanned = false;
    // The callback passed here must run on a successful undo, even though the one file involved no
    // longer exists.
    undo_batch(running, db_path, dir / "data/journal-backups", id, [&](Database&) { rescanned = true; });
    EXPECT_TRUE(rescanned);
    EXPECT_FALSE(fs::exists(lib / "New"));
    EXPECT_TRUE(read_journal_entry(db, id)->undone);
}

// A created folder that is no longer empty is left in place without an error, while the move out
// of it is still undone.
TEST_F(JournalUndo, ACreatedFolderThatHoldsSomethingNewStays) {
    auto a = dir.write_file("lib/a.wav", "a");
    journal_move(journal, a, lib / "New/a.wav");
    const auto id = commit();
    dir.write_file("lib/New/user.txt", "mine");
    undo_batch(running, db_path, dir / "data/journal-backups", id, nullptr);
    EXPECT_EQ(TempDir::read_file(a), "a");
    EXPECT_EQ(TempDir::read_file(lib / "New/user.txt"), "mine");
}

// `lib/out` exists beforehand, so the batch is exactly five moves. Undo takes f4 and f3 back, then
// fails on f2, which gives 2 of 5 and leaves f0, f1 and f2 recorded.
TEST_F(JournalUndo, AFailureHalfWayKeepsTheRestForAnotherTry) {
    dir.make_dir("lib/out");
    for (int i = 0; i < 5; ++i) {
        auto file = dir.write_file(fmt::format("lib/d{}/f{}.wav", i, i), "x");
        journal_move(journal, file, lib / fmt::format("out/f{}.wav", i));
    }
    const auto id = commit();
    // Notes are tied to file paths. The one on f4 must follow its file back although the undo as a
    // whole fails, while the one on f1 must keep the path where its file still is.
    testing::add_note(db, (lib / "out/f4.wav").string(), "newest");
    testing::add_note(db, (lib / "out/f1.wav").string(), "older");
    // The old folder of the third newest move is now a file: the dry run sees
    // nothing at the old place, but the folder cannot be made again.
    fs::remove(lib / "d2");
    dir.write_file("lib/d2", "in the way");

    const auto message = undo_error(id);
    // `rfind` with position 0 tests for a prefix; the rest of the message is the reason for the
    // failure and is not pinned down.
    EXPECT_EQ(message.rfind("Undid 2 of 5 steps; the rest can be tried again: ", 0), 0u) << message;
    EXPECT_TRUE(fs::exists(lib / "d4/f4.wav"));
    EXPECT_TRUE(fs::exists(lib / "out/f2.wav"));
    EXPECT_EQ(testing::note_path(db, "newest"), (lib / "d4/f4.wav").string());
    EXPECT_EQ(testing::note_path(db, "older"), (lib / "out/f1.wav").string());
    const auto entry = read_journal_entry(db, id);
    EXPECT_FALSE(entry->undone);
    const auto remaining = ops_from_json(entry->ops_json);
    ASSERT_EQ(remaining.size(), 3u);
    // Steps stay in recorded order, so the one that failed is the last of the remaining three and
    // the first to be tried next time.
    EXPECT_EQ(std::get<MoveOp>(remaining.back()).from, (lib / "d2/f2.wav").string());

    // With the blocking file gone, the second undo can make `d2` again and works only on the three
    // steps still recorded.
    fs::remove(lib / "d2");
    undo_batch(running, db_path, dir / "data/journal-backups", id, nullptr);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(fs::exists(lib / fmt::format("d{}/f{}.wav", i, i))) << i;
    EXPECT_EQ(testing::note_path(db, "older"), (lib / "d1/f1.wav").string());
    EXPECT_TRUE(read_journal_entry(db, id)->undone);
}

TEST_F(JournalUndo, ACreatedProjectTreeGoesToTheTrashOnlyWhileItHoldsNoFiles) {
    dir.write_file("lib/Client/Film/.tolvane/project.json", "{}");
    dir.make_dir("lib/Client/Film/Sessions/Cue 1");
    // `journal_record` only notes the step, so the tree itself is made by hand above.
    journal_record(journal, CreateTreeOp{(lib / "Client/Film").string()});
    const auto empty_id = commit();
    undo_batch(running, db_path, dir / "data/journal-backups", empty_id, nullptr);
    EXPECT_FALSE(fs::exists(lib / "Client/Film"));
    // The tree goes to the trash as one path, not file by file. Its project.json and empty folders
    // do not count as files the user added.
    EXPECT_EQ(trash.taken, (std::vector<fs::path>{lib / "Client/Film"}));

    // The first commit moved the journal away, so a new one is needed before anything more is
    // recorded.
    journal = journal_begin("Again", dir / "data/journal-backups");
    dir.write_file("lib/Client/Film2/.tolvane/project.json", "{}");
    dir.write_file("lib/Client/Film2/Sessions/Cue 1.rpp", "session");
    journal_record(journal, CreateTreeOp{(lib / "Client/Film2").string()});
    const auto full_id = commit();
    // Cue 1.rpp lies outside `.tolvane`, so it counts as new content. The step fails before the
    // trash is used and stays in the history.
    EXPECT_EQ(undo_error(full_id),
              "Undid 0 of 1 steps; the rest can be tried again: " + (lib / "Client/Film2").string() +
                  " now holds new files, so it was left in place");
    EXPECT_TRUE(fs::exists(lib / "Client/Film2/Sessions/Cue 1.rpp"));
}

// A history snapshot does not stop the tree from being offered to the trash, but it is content
// that could not be made again. When the trash refuses, the tree is therefore kept and not deleted
// outright.
TEST_F(JournalUndo, ACreatedTreeIsNeverDeletedForGoodWhenTheTrashFails) {
    dir.write_file("lib/Film/.tolvane/history/Cue-h0000/20250101-000000__Cue.rpp", "snapshot");
    journal_record(journal, CreateTreeOp{(lib / "Film").string()});
    const auto id = commit();
    trash.failure = "the trash is not available";
    EXPECT_EQ(undo_error(id), "Undid 0 of 1 steps; these were kept: " + (lib / "Film").string() +
                                  " (the Trash refused it: the trash is not available)");
    EXPECT_EQ(TempDir::read_file(lib / "Film/.tolvane/history/Cue-h0000/20250101-000000__Cue.rpp"), "snapshot");
    EXPECT_FALSE(read_journal_entry(db, id)->undone);
}

// One step the trash refuses (a name too long for its record, a file
// system it does not cover) no longer holds up the rest of the batch: every
// other step is undone, the refused one stays in the history, named.
TEST_F(JournalUndo, AStepTheTrashRefusesIsKeptAndTheRestIsUndone) {
    dir.write_file("src/k.wav", "kick");
    dir.write_file("src/refused.wav", "snare");
    dir.write_file("src/h.wav", "hat");
    const auto src_before = testing::tree_fingerprint(dir / "src");
    journal_move(journal, dir / "src/k.wav", lib / "Proj/Media/k.wav");
    journal_copy(journal, dir / "src/refused.wav", lib / "Proj/Media/refused.wav");
    journal_move(journal, dir / "src/h.wav", lib / "Proj/Media/h.wav");
    journal_copy(journal, lib / "Proj/Media/k.wav", lib / "Proj/k copy.wav");
    // Counted before the commit takes the journal. The expected message uses `total - 3` because
    // three steps stay: the refused file and the two folders above it.
    const std::size_t total = journal.ops().size();
    const auto id = commit();

    // Replaces the fixture's trash until the end of the test. It refuses one file by name and
    // deletes the others, so a single step fails in the middle of the batch.
    platform::ScopedTrashOverride refusing([&](const fs::path& p) {
        if (p.filename() == "refused.wav") throw Error("File name too long");
        fs::remove(p);
    });
    const std::string refused = (lib / "Proj/Media/refused.wav").string();
    // The folders that hold the kept file stay with it.
    EXPECT_EQ(undo_error(id), fmt::format("Undid {} of {} steps; these were kept: {} (the Trash refused it: File "
                                          "name too long)",
                                          total - 3, total, refused));
    EXPECT_EQ(testing::tree_fingerprint(dir / "src"), src_before);
    EXPECT_EQ(TempDir::read_file(refused), "snare");
    EXPECT_FALSE(fs::exists(lib / "Proj/k copy.wav"));
    const auto entry = read_journal_entry(db, id);
    EXPECT_FALSE(entry->undone);
    // The kept steps remain in the order they were made, parent folder first, so that a later undo
    // again reaches the file before its folders. A copied file is recorded as a `CreateOp`.
    EXPECT_EQ(ops_from_json(entry->ops_json),
              (std::vector<Op>{CreateOp{(lib / "Proj").string()}, CreateOp{(lib / "Proj/Media").string()},
                               CreateOp{refused}}));
}

// Three steps are recorded: the folder New, the copy a.wav and the move to b.wav. Only the move
// needs no trash, so the first try undoes 1 of 3.
TEST_F(JournalUndo, TheKeptStepIsUndoneOnceTheTrashTakesIt) {
    const auto before = testing::tree_fingerprint(lib);
    dir.write_file("src/a.wav", "a");
    journal_copy(journal, dir / "src/a.wav", lib / "New/a.wav");
    journal_move(journal, dir / "src/a.wav", lib / "New/b.wav");
    const auto id = commit();
    trash.failure = "Trash not supported on tmpfs";
    EXPECT_EQ(undo_error(id).rfind("Undid 1 of 3 steps; these were kept: " + (lib / "New/a.wav").string(), 0), 0u);
    EXPECT_TRUE(fs::exists(dir / "src/a.wav"));
    trash.failure.clear();
    // The move has already left the entry, so this run handles just the copy and then the emptied
    // folder.
    undo_batch(running, db_path, dir / "data/journal-backups", id, nullptr);
    EXPECT_EQ(testing::tree_fingerprint(lib), before);
    EXPECT_TRUE(read_journal_entry(db, id)->undone);
}

// A project folder the batch made goes for good when the trash refuses it
// only while it holds nothing but what making it made.
TEST_F(JournalUndo, ARefusedProjectTreeIsRemovedOnlyWhenItHoldsNothingButItsMaking) {
    dir.write_file("lib/Client/Film/.tolvane/project.json", "{}");
    dir.make_dir("lib/Client/Film/Sessions/Cue 1");
    journal_record(journal, CreateTreeOp{(lib / "Client/Film").string()});
    const auto id = commit();
    trash.failure = "the trash is not available";
    // Called directly and not through `undo_error`: a refusal by the trash must not raise an error
    // here, because project.json and empty folders can be deleted without losing anything.
    undo_batch(running, db_path, dir / "data/journal-backups", id, nullptr);
    EXPECT_FALSE(fs::exists(lib / "Client/Film"));
    EXPECT_TRUE(read_journal_entry(db, id)->undone);
}

// An undo killed half-way: what it did is read back from its progress
// record, by the next start's recovery or by the next undo, and the undo
// then finishes; content the undo itself put back is never taken for a
// newer save. `lose_last` drops the record of the last step done, as a kill
// between a step and its record does.
struct StoppedUndo {
    // How many steps are handled before the stop; it must be at least 1 and less than the number
    // of steps in the batch.
    std::size_t stop_after;
    bool lose_last;
    // Whether the recovery of a program start runs between the stopped undo and the next one.
    // Without it, the next undo has to read the progress record itself.
    bool restart;
};

class JournalUndoStopped : public JournalUndo, public ::testing::WithParamInterface<StoppedUndo> {};

TEST_P(JournalUndoStopped, TheNextUndoFinishesIt) {
    const StoppedUndo c = GetParam();
    dir.write_file("lib/proj/song.rpp", "original");
    dir.write_file("lib/proj/Audio/k.wav", "kick");
    const auto before = testing::tree_fingerprint(lib);
    journal_write_file(journal, lib / "proj/song.rpp", "first rewrite");
    journal_move(journal, lib / "proj", lib / "Client/Project");
    journal_write_file(journal, lib / "Client/Project/song.rpp", "second rewrite");
    journal_copy(journal, lib / "Client/Project/Audio/k.wav", lib / "Client/Project/Audio/k copy.wav");
    journal_write_file(journal, lib / "Client/Project/song.rpp", "third rewrite");
    // The largest `stop_after` is 5, so the batch needs at least six steps for the stop to leave
    // some work undone.
    ASSERT_LT(c.stop_after, journal.ops().size());
    const auto id = commit();
    const fs::path backups = dir / "data/journal-backups";

    // Unrelated to `Error`, so a handler for `Error` inside the undo cannot catch it and tidy up
    // as it would after an ordinary failure.
    struct Killed {};
    std::size_t handled = 0;
    try {
        undo_batch(running, db_path, backups, id, nullptr, [&](std::size_t, const std::optional<Op>&) {
            if (++handled == c.stop_after) throw Killed{};
        });
        FAIL() << "the undo was not stopped";
    } catch (const Killed&) {
    }
    const fs::path progress = undo_progress_path(backups, id);
    ASSERT_TRUE(fs::exists(progress));
    if (c.lose_last) {
        std::string text = TempDir::read_file(progress);
        // Drops the final newline, then everything after the newline before it: "A\nB\n" becomes
        // "A\n". With a single line `rfind` finds nothing, and `npos + 1` wraps to 0, so the whole
        // text goes.
        text.pop_back();
        text.erase(text.rfind('\n') + 1);
        dir.write_file(progress, text);
    }
    if (c.restart) {
        // Recovery takes over the progress record and deletes it, but does not finish the undo, so
        // the entry must still count as not undone.
        recover_pending_batches(db, dir / "data");
        EXPECT_FALSE(fs::exists(progress));
        EXPECT_FALSE(read_journal_entry(db, id)->undone);
    }
    undo_batch(running, db_path, backups, id, nullptr);
    EXPECT_EQ(testing::tree_fingerprint(lib), before);
    EXPECT_TRUE(read_journal_entry(db, id)->undone);
    EXPECT_FALSE(fs::exists(progress));
}

// Each stopping point from 1 to 5 runs with the last record kept and with it lost. The restart
// flag alternates, so all four combinations of the two flags occur.
INSTANTIATE_TEST_SUITE_P(EveryStep, JournalUndoStopped,
                         ::testing::Values(StoppedUndo{1, false, true}, StoppedUndo{1, true, false},
                                           StoppedUndo{2, false, false}, StoppedUndo{2, true, true},
                                           StoppedUndo{3, false, true}, StoppedUndo{3, true, false},
                                           StoppedUndo{4, false, false}, StoppedUndo{4, true, true},
                                           StoppedUndo{5, false, true}, StoppedUndo{5, true, false}));

TEST_F(JournalUndo, TwoUndosOfOneBatchNeverRunAtOnce) {
    auto copy_source = dir.write_file("lib/a.wav", "a");
    journal_copy(journal, copy_source, lib / "b.wav");
    const auto id = commit();

    std::promise<void> entered;
    // `entered` reports that the first undo is inside the trash call, and `release` lets it go on.
    // A promise can be set only once, which fits because the batch puts a single file in the
    // trash.
    std::promise<void> release;
    auto released = release.get_future().share();
    platform::ScopedTrashOverride blocking([&](const fs::path& p) {
        entered.set_value();
        released.wait();
        fs::remove(p);
    });
    std::string first_error = "<none>";
    std::thread first([&] {
        // The catch has to be inside the thread, since an exception leaving a `std::thread`
        // function ends the program.
        try {
            undo_batch(running, db_path, dir / "data/journal-backups", id, nullptr);
        } catch (const Error& e) {
            first_error = e.text();
        }
    });
    // Waiting here makes sure that the first undo is under way before the second is tried. Both
    // share `running`, which is how the second one learns of the first.
    entered.get_future().wait();
    EXPECT_EQ(undo_error(id), "That change is being undone already");
    release.set_value();
    first.join();
    EXPECT_EQ(first_error, "<none>");
    EXPECT_FALSE(fs::exists(lib / "b.wav"));
    // Once the first undo has ended, the batch no longer counts as running and the ordinary check
    // for a finished undo answers.
    EXPECT_EQ(undo_error(id), "That change was already undone");
}

// `views.exists` holds what earlier simulated steps would have done to paths. With no entry the
// disk decides; otherwise the nearest entry at or above the path does, so a removed folder hides
// the file inside it.
TEST(UndoViews, TheNearestEntryAboveAPathDecides) {
    TempDir dir("views");
    auto on_disk = dir.write_file("a/b.txt", "x");
    UndoViews views;
    EXPECT_TRUE(simulated_exists(views, on_disk));
    views.exists[dir / "a"] = false;
    EXPECT_FALSE(simulated_exists(views, on_disk));
    views.exists[dir / "a/b.txt"] = true;
    // The entry for the file itself beats the one for its folder, and a trailing slash does not
    // keep it from being found.
    EXPECT_TRUE(simulated_exists(views, dir / "a/b.txt/"));
    views.exists.erase(dir / "a/b.txt");
    views.exists[dir / "a"] = true;
    EXPECT_TRUE(simulated_exists(views, on_disk));
    // A folder marked as present says nothing about its contents, so the disk is asked: b.txt is
    // there and `missing` is not.
    EXPECT_FALSE(simulated_exists(views, dir / "a/missing"));
}

}  // namespace
}  // namespace tolvane
