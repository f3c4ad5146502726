#pragma once
// The commands of the REAPER bridge: an action in the open project, the
// bridge's state for the settings view, and its installation into REAPER.

#include "app/dispatch/command_table.h"

namespace tolvane {

// reaper_action, reaper_bridge_info and install_reaper_bridge.
void register_reaper_commands(CommandTable& table);

}  // namespace tolvane
