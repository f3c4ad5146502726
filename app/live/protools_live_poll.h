#pragma once
// Keeps the Pro Tools part of LiveState current: while the poll is on and
// Pro Tools runs, asks it which session is open, and stores the session or
// why it could not be asked. Runs until the application stops it.

#include <chrono>
#include <stop_token>

#include "app/app.h"

namespace tolvane {

struct ProToolsPollTimings {
    // One query, connection and registration included, gives up after this.
    std::chrono::milliseconds query_timeout{5'000};
    // Pause after a cycle that found Pro Tools running, and one that did not.
    std::chrono::milliseconds pause_running{1'500};
    std::chrono::milliseconds pause_idle{4'000};
};

// One cycle; answers the pause before the next.
std::chrono::milliseconds poll_protools_live_once(const AppHandle& app, const ProToolsPollTimings& timings);

// Cycles until `stop` is requested, the first at once. Nothing it meets ends it.
void poll_protools_live(const AppHandle& app, std::stop_token stop, const ProToolsPollTimings& timings = {});

// Adds the poll to the jobs that start-up sets going.
void install_protools_live_poll(App& app);

}  // namespace tolvane
