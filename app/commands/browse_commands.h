#pragma once
// The commands of the library views: the project list and page with its
// edits, search, the DAW catalogue, notes and imports.

#include "app/dispatch/command_table.h"

namespace tolvane {

void register_browse_commands(CommandTable& table);

}  // namespace tolvane
