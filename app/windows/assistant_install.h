#pragma once
// Plugs the assistant's behaviour and shortcut, and the focus watcher, into
// the application: the shortcut hooks of start-up and the watcher thread.
// Its commands are registered by register_window_commands.

#include "app/app.h"
#include "app/windows/focus_watcher.h"

namespace tolvane {

void install_assistant(App& app, FocusWatcherHooks hooks = {});

}  // namespace tolvane
