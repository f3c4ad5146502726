#pragma once
// Starting a project's backup: the backup_project command and the watcher's
// automatic backups both come here. Each backup runs on a thread the
// application owns; the project's entry in the running set and the busy
// count are taken before that thread starts and let go on every way out, so
// a backup can neither keep the program from quitting nor absorb later
// backups of the same project for ever.

#include <optional>
#include <string>

#include "app/app.h"

namespace tolvane {

// Looks the project up and starts its backup to `target`, or to every
// configured target; returns as soon as the thread runs, or at once when
// the project's backup runs already. Errors: the database's, "Project not
// found", "Add a backup drive or folder in Settings first.", or the
// system's refusal to start a thread (nothing is then left claimed).
void start_backup(const AppHandle& app, const std::string& project_id,
                  const std::optional<std::string>& target = std::nullopt);

}  // namespace tolvane
