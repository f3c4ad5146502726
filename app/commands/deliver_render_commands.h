#pragma once
// Rendering a project's mix (or REAPER's stems) in the DAW that has one of
// its sessions open, into the project's bounce folder, ready to deliver.

#include "app/dispatch/command_table.h"

namespace tolvane {

void register_deliver_render_commands(CommandTable& table);

}  // namespace tolvane
