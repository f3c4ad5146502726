#pragma once
// The backup commands (targets, starting a backup, the register) and the
// automatic backups the file-system watcher asks for.

#include "app/app.h"

namespace tolvane {

// Registers backup_get_targets, backup_set_targets, backup_project,
// backup_status and last_backups, and the watcher's way to start a backup.
void register_backup_commands(App& app);

}  // namespace tolvane
