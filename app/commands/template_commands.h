#pragma once
// The commands of new projects and DAW templates: the project templates,
// creating a project, the DAW template store and the REAPER presets.

#include "app/dispatch/command_table.h"

namespace tolvane {

void register_template_commands(CommandTable& table);

}  // namespace tolvane
