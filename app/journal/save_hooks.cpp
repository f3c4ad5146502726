/*
 * Joins saved sessions to the automatic backups through the queue in AppState: one function notes
 * a changed project there, the other takes out those that are due.
 */
#include "app/journal/save_hooks.h"

#include "core/journal/history.h"
#include "core/journal/save_snapshots.h"

namespace tolvane {

void after_session_saved(AppState& state, Database& db, const std::filesystem::path& path, bool auto_backup) {
    const auto project = on_session_saved(db, path, history_root_of(state.data_dir), auto_backup);
    // Noted only after on_session_saved has returned a project; if it throws or finds none, the
    // queue is left as it was.
    if (project) state.backup_queue.with([&](BackupQueue& queue) { note_project_change(queue, *project); });
}

std::vector<std::string> take_due_auto_backups(AppState& state) {
    return state.backup_queue.with([](BackupQueue& queue) { return take_due_backups(queue); });
}

}  // namespace tolvane
