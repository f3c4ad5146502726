#pragma once
// The conversion commands: convert_targets and convert_project.

#include "app/dispatch/command_table.h"

namespace tolvane {

void register_convert_commands(CommandTable& table);

}  // namespace tolvane
