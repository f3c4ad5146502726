#pragma once
// The commands of the library views: the project list and page with its
// edits, search, the DAW catalogue, notes, imports and the project
// templates.

#include "app/app.h"

namespace tolvane {

// Registers the commands and plugs the notes side file into the root walk
// and the undo journal.
void install_browse(App& app);

}  // namespace tolvane
