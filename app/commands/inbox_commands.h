#pragma once
// The inbox commands: the listing with suggestions, filing as one undoable
// batch, ignoring files, and the inbox folders.

#include "app/dispatch/command_table.h"

namespace tolvane {

// Registers inbox_items, inbox_file, inbox_get_folders, inbox_set_folders
// and inbox_ignore.
void register_inbox_commands(CommandTable& table);

}  // namespace tolvane
