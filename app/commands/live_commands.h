#pragma once
// The commands that tell the pages what the user works on now: the live
// context, and the selection of the main window kept in the live status.

#include "app/dispatch/command_table.h"

namespace tolvane {

// live_context and set_ui_focus.
void register_live_commands(CommandTable& table);

}  // namespace tolvane
