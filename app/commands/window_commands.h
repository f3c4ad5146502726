#pragma once
// The commands of the assistant window and its behaviour: assistant_mode,
// show_assistant, hide_assistant, get/set_assistant_behaviour,
// get/set_assistant_shortcut and dialog_state.

#include "app/dispatch/command_table.h"

namespace tolvane {

void register_window_commands(CommandTable& table);

}  // namespace tolvane
