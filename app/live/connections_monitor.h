#pragma once
// The connections monitor: every cycle it decides whether any directly
// linked DAW could be there, runs the probe pass when one could, closes the
// links when none can, and writes what it found into LiveState's connected
// and connectErrors.

#include <chrono>
#include <optional>
#include <stop_token>

#include "app/app.h"
#include "core/connect/probe_pass.h"

namespace tolvane {

struct ConnectionsMonitorTimings {
    // Pause after a cycle.
    std::chrono::milliseconds pause{1'500};
    // Wait before trying again to open the monitor's own index connection.
    std::chrono::milliseconds reopen{2'000};
};

// One cycle on the monitor's own connection: probe or close, then apply the
// result by the change rule. Returns whether "live-changed" was sent.
bool monitor_connections_once(const AppHandle& app, Database& db);

// The thread body: runs cycles until `stop` is set.
void monitor_connections(const AppHandle& app, std::stop_token stop, const ConnectionsMonitorTimings& timings = {});

// Adds the monitor to the jobs start-up sets going.
void install_connections_monitor(App& app);

}  // namespace tolvane
