#pragma once
// The commands of the settings page's connections: the state of the four
// directly linked DAWs, which DAWs seem installed, what to tell the user
// about opening one, and installing the Ableton control surface.

#include "app/dispatch/command_table.h"

namespace tolvane {

// connections_info, detect_installed_daws, launch_daw and
// install_ableton_script.
void register_connection_commands(CommandTable& table);

}  // namespace tolvane
