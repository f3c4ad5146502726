#pragma once
// The live-status thread: every tick it reads the REAPER bridge's status,
// the running DAWs and the front window, and writes what changed into
// LiveState. Also what the live status gives the rest of the application:
// the running DAWs for the DAW catalogue, and the moment the main window
// came to the front for the focus watcher.

#include <stop_token>

#include "app/app.h"
#include "app/windows/focus_watcher.h"
#include "core/live/live_poll.h"

namespace tolvane {

// Ticks until `stop` is set, the first at once. Nothing it meets ends it.
void poll_processes_and_reaper(const AppHandle& app, std::stop_token stop, const LivePollTimings& timings = {});

// The focus watcher's hook: the main window came to the front.
FocusWatcherHooks live_focus_hooks();

// Adds the thread to the jobs start-up sets going, and answers the running
// DAWs from the live status.
void install_process_poll(App& app);

}  // namespace tolvane
