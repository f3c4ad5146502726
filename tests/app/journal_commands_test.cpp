// The journal and history commands in a started application.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/journal/save_hooks.h"
#include "core/index/roots.h"
#include "core/index/sessions.h"
#include "core/journal/file_ops.h"
#include "core/journal/history.h"
#include "core/journal/recovery.h"
#include "core/journal/snapshots.h"
#include "tests/app/app_fixture.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// Runs the commands through the fixture's started application, while the files they act on live in
// a separate temporary folder, apart from the application's data folder.
class JournalCommands : public ::testing::Test {
protected:
    testing::AppFixture fx;
    testing::TempDir lib{"journal-commands-lib"};

    // Moves the file and records the batch by calling the journal directly, not through a command,
    // so this step adds no index-changed event to the counts below. Returns the batch id that
    // undo_batch takes.
    std::string commit_move(const fs::path& from, const fs::path& to) {
        auto journal = journal_begin("Organize 1 items", journal_backups_dir(fx.data_dir()));
        journal_move(journal, from, to);
        return fx.state().db.with([&](Database& db) { return *journal_commit(db, std::move(journal)); });
    }
    // Counts over the fixture's whole event list, which is not cleared between calls, so each
    // expectation is a running total for the test.
    std::size_t index_changed_events() {
        std::size_t n = 0;
        for (const auto& e : fx.shell().events()) n += e.event == "index-changed";
        return n;
    }
};

TEST_F(JournalCommands, ListsAndUndoesBatches) {
    EXPECT_EQ(fx.call("journal_list").value, Json::array());
    auto song = lib.write_file("loose/song.rpp", "song");
    const auto id = commit_move(song, lib / "Client/song.rpp");

    auto list = fx.call("journal_list");
    ASSERT_TRUE(list.ok) << list.error;
    ASSERT_EQ(list.value.size(), 1u);
    EXPECT_EQ(list.value[0]["id"], id);
    // One file was moved, yet the batch holds two ops: Client did not exist before the move, and
    // the undo below has to take that folder away as well as bring the song back.
    EXPECT_EQ(list.value[0]["ops"], 2);

    // A call without an id must be refused with an error that names the missing argument, and it
    // leaves the batch free to be undone next.
    auto missing = fx.call("undo_batch", Json::object());
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.error.find("`id`"), std::string::npos) << missing.error;

    auto undone = fx.call("undo_batch", Json{{"id", id}});
    ASSERT_TRUE(undone.ok) << undone.error;
    EXPECT_EQ(undone.value, nullptr);
    EXPECT_TRUE(fs::exists(song));
    EXPECT_FALSE(fs::exists(lib / "Client"));
    // The busy count must be back at zero after a successful undo and, further down, after a
    // refused one; a count left raised would outlast the command.
    EXPECT_EQ(fx.state().busy(), 0u);
    EXPECT_EQ(index_changed_events(), 1u);
    EXPECT_EQ(fx.call("journal_list").value[0]["undone"], true);

    auto again = fx.call("undo_batch", Json{{"id", id}});
    EXPECT_EQ(again.error, "That change was already undone");
    EXPECT_EQ(fx.state().busy(), 0u);
    // Still one: a refused undo changes no files, so it must not announce a changed index.
    EXPECT_EQ(index_changed_events(), 1u);
}

TEST_F(JournalCommands, ListsAndRestoresTheHistoryOfASavedSession) {
    fx.state().db.with([&](Database& db) { upsert_root(db, lib.path().string(), "library"); });
    auto session = lib.write_file("Song.rpp", "first save");
    // Calls the save hook directly in place of a real save. It has to run while the file still
    // holds "first save", because those bytes are what the snapshot must keep.
    fx.state().db.with([&](Database& db) { after_session_saved(fx.state(), db, session, true); });
    const auto history = fx.call("history_list", Json{{"path", session.string()}});
    ASSERT_TRUE(history.ok) << history.error;
    ASSERT_EQ(history.value.size(), 1u);
    EXPECT_EQ(history.value[0]["source"], "Tolvane");
    EXPECT_TRUE(fs::path(history.value[0]["path"].get<std::string>())
                    .string()
                    .starts_with((fx.data_dir() / "history").string()));

    // Makes the session differ from its snapshot, so the checks below can tell which text ended up
    // in which file.
    lib.write_file("Song.rpp", "second save");
    const auto restored =
        fx.call("history_restore", Json{{"snapshot", history.value[0]["path"]}, {"session", session.string()}});
    ASSERT_TRUE(restored.ok) << restored.error;
    // Restoring does not overwrite the session: Song.rpp keeps the second save, and the first
    // comes back beside it as Song_v001.rpp.
    EXPECT_EQ(restored.value, (lib / "Song_v001.rpp").string());
    EXPECT_EQ(testing::TempDir::read_file(lib / "Song_v001.rpp"), "first save");
    EXPECT_EQ(testing::TempDir::read_file(session), "second save");
    EXPECT_EQ(index_changed_events(), 1u);
    // The copy is a session of the index as soon as the command answers.
    EXPECT_TRUE(
        fx.state().db.with([&](Database& db) { return session_by_path(db, restored.value.get<std::string>()); }));

    // A snapshot path that does not exist must fail the command, and the event total stays at the
    // one from the successful restore.
    const auto gone =
        fx.call("history_restore", Json{{"snapshot", (lib / "gone.rpp-bak").string()}, {"session", session.string()}});
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(index_changed_events(), 1u);
    // A loose session is never queued for an automatic backup.
    EXPECT_TRUE(take_due_auto_backups(fx.state()).empty());
}

}  // namespace
}  // namespace tolvane
