#pragma once
// The backup commands: the targets, starting a backup, and the register.

#include "app/dispatch/command_table.h"

namespace tolvane {

// Registers backup_get_targets, backup_set_targets, backup_project,
// backup_status and last_backups.
void register_backup_commands(CommandTable& table);

}  // namespace tolvane
