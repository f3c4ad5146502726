#pragma once
// What the file-system watcher does for a saved session besides
// re-indexing it: a snapshot, and the project queued for its automatic
// backup in AppState's queue.

#include <filesystem>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "core/index/database.h"

namespace tolvane {

// The per-path step, after the path's re-indexing, on the batch's own
// connection. `auto_backup` is the batch's automatic-backup switch. Never
// fails.
void after_session_saved(AppState& state, Database& db, const std::filesystem::path& path, bool auto_backup);

// The due check at every batch close: the projects whose last change lies
// long enough back, taken out of the queue. Their backups are started by the
// caller once the backup subsystem is there.
std::vector<std::string> take_due_auto_backups(AppState& state);

}  // namespace tolvane
