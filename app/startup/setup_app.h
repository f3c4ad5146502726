#pragma once
// The setup hook: runs once on the event-loop thread after the windows exist
// and before any window event or command. Prepares the data folder, opens
// the index, builds the application state and starts the background work.

#include "app/app.h"

namespace tolvane {

// Throws Error when start-up must stop (data folder, templates folder or
// index cannot be made); the shell then reports "Failed to setup app: {}".
void setup_app(const AppHandle& app);

}  // namespace tolvane
