#pragma once
// Plugs the assistant window, its behaviour and shortcut, and the focus
// watcher into the application: their commands, the shortcut hooks of
// start-up and the watcher thread.

#include "app/app.h"
#include "app/windows/focus_watcher.h"

namespace tolvane {

void install_assistant(App& app, FocusWatcherHooks hooks = {});

}  // namespace tolvane
