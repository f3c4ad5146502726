#pragma once
// The command of the project-file readers: parse_session.

#include "app/dispatch/command_table.h"

namespace tolvane {

void register_parse_commands(CommandTable& table);

}  // namespace tolvane
