#pragma once
// The commands of scanning: rescan, remove_root, discover, cancel_scan,
// scan_locations and project_folders.

#include "app/dispatch/command_table.h"

namespace tolvane {

void register_scan_commands(CommandTable& table);

}  // namespace tolvane
