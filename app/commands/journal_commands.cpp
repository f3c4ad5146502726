/*
 * Lists and undoes journal batches, and lists and restores snapshots of a session. Undoing and
 * restoring change files first, bring the index up to date next and send the index event last. The
 * two treat indexing differently: after an undo its failure is ignored here, while after a restore
 * it goes back to history_restore. An undo can also be held part-way for tests, through a callback
 * run after each step.
 */
#include "app/commands/journal_commands.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/app.h"
#include "app/commands/test_commands.h"
#include "base/clock.h"
#include "base/diagnostics.h"
#include "core/events.h"
#include "core/files/paths.h"
#include "core/journal/history.h"
#include "core/journal/journal_rows.h"
#include "core/journal/recovery.h"
#include "core/journal/undo.h"
#include "core/scan/reindex.h"
#include "core/scan/scan_runs.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

Json journal_list_command(const AppHandle& app, const CommandArgs&) {
    return with_pooled_connection(app->state(), [](Database& db) { return list_batches(db); });
}

// End-to-end tests stop an undo half-way to kill the program there: with
// test commands on, TOLVANE_TEST_UNDO_HOLD_AFTER=n holds every undo once it
// has handled n steps, until the process ends.
constexpr const char* kUndoHoldVariable = "TOLVANE_TEST_UNDO_HOLD_AFTER";
constexpr std::chrono::milliseconds kUndoHoldPause{50};

// An empty callback means no hold, which is the result unless test commands are on and the
// variable is set.
UndoStepDone test_undo_hold() {
    if (!test_commands_enabled()) return {};
    const char* value = std::getenv(kUndoHoldVariable);
    if (!value) return {};
    // Text that is not a number gives 0. The count is raised before it is compared, so 0 is not
    // matched and nothing is held.
    const std::size_t hold_after = std::strtoull(value, nullptr, 10);
    // Shared, so copies of the callback keep one count between them.
    auto handled = std::make_shared<std::size_t>(0);
    return [hold_after, handled](std::size_t, const std::optional<Op>&) {
        // With n = 2 the first step raises the count to 1 and returns; the second raises it to 2
        // and stays in the loop below.
        if (++*handled != hold_after) return;
        diagnose("undo held after {} steps", hold_after);
        for (;;) std::this_thread::sleep_for(kUndoHoldPause);
    };
}

Json undo_batch_command(const AppHandle& app, const CommandArgs& args) {
    const std::string id = args.text("id");
    AppState& state = app->state();
    {
        // Covers the undo and the indexing after it, and is released before the event even if the
        // undo throws.
        BusyGuard busy(state);
        // After a complete undo every root is indexed again; whatever the
        // scan reports changes nothing here.
        undo_batch(
            state.running_undos, state.db_path, journal_backups_dir(state.data_dir), id,
            [](Database& db) {
                // By now the files are back in place, so a failed scan must not make the undo look
                // failed.
                ignore_failure("indexing the roots again", [&] { index_every_root(db, unix_seconds()); });
            },
            test_undo_hold());
    }
    emit_all_ignoring_failure(*app, events::kIndexChanged, nullptr);
    return nullptr;
}

Json history_list_command(const AppHandle& app, const CommandArgs& args) {
    const std::string path = args.path("path");
    return history_list(fs::path(path), history_root_of(app->state().data_dir));
}

Json history_restore_command(const AppHandle& app, const CommandArgs& args) {
    const std::string snapshot = args.path("snapshot");
    const std::string session = args.path("session");
    AppState& state = app->state();
    fs::path copy;
    {
        // Declared before the call because the callback below indexes the restored copy through
        // this same connection.
        PooledConnection connection = take_pooled_connection(state);
        copy = history_restore(fs::path(snapshot), fs::path(session), history_root_of(state.data_dir),
                               [&](const fs::path& restored) { reindex_path(*connection, restored, unix_seconds()); });
    }
    emit_all_ignoring_failure(*app, events::kIndexChanged, nullptr);
    // The answer is the path of the restored copy, which history_restore chooses, not the session
    // path that was passed in.
    return Json(path_to_text(copy));
}

}  // namespace

// Callers use these texts, so a function can be renamed freely but its text cannot.
void register_journal_commands(CommandTable& table) {
    table.add("journal_list", journal_list_command);
    table.add("undo_batch", undo_batch_command);
    table.add("history_list", history_list_command);
    table.add("history_restore", history_restore_command);
}

}  // namespace tolvane
