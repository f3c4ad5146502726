/*
 * A background job runs probe cycles on an index connection of its own until it is stopped. Each
 * cycle copies what it needs out of LiveState, probes with the lock released, and hands the
 * findings to change_live_state, so a slow probe doesn't hold up readers of the live status.
 * Failures in a cycle are reported and the next cycle runs as usual.
 */
#include "app/live/connections_monitor.h"

#include <algorithm>

#include "app/commands/test_commands.h"
#include "app/live/live_changes.h"
#include "app/startup/background_jobs.h"
#include "base/diagnostics.h"
#include "base/stop_wait.h"
#include "core/connect/ableton_status.h"
#include "core/connect/connection_settings.h"
#include "core/connect/resolve/resolve_probe.h"

namespace tolvane {

namespace {

bool any_linked_daw_runs(const std::vector<std::string>& running) {
    return std::any_of(std::begin(kLinkedDaws), std::end(kLinkedDaws), [&](std::string_view daw) {
        return std::find(running.begin(), running.end(), daw) != running.end();
    });
}

}  // namespace

bool monitor_connections_once(const AppHandle& app, Database& db) {
    AppState& state = app->state();
    auto [running, started] = state.live.with([](LiveState& live) { return std::pair(live.running, live.started); });
    ProbeResults results;
    // Live's script reporting counts as Live being there, even when no Live
    // process is recognised.
    if (any_linked_daw_runs(running) || read_ableton_status(ableton_bridge_dir(state.data_dir), now())) {
        const ProbeContext context{db,
                                   state.data_dir,
                                   read_home_env(),
                                   std::move(running),
                                   std::move(started),
                                   std::chrono::steady_clock::now()};
        results = state.connections.probe_connections(context);
    } else {
        // `results` stays as it was constructed, and the write below puts it in place of what the
        // last cycle found, so no old connection or error lingers.
        state.connections.close_links();
    }
    return change_live_state(*app, [&](LiveState& live) {
        live.connected = std::move(results.connected);
        live.connect_errors = std::move(results.connect_errors);
    });
}

void monitor_connections(const AppHandle& app, std::stop_token stop, const ConnectionsMonitorTimings& timings) {
    std::optional<Database> db;
    // A failed open leaves `db` empty and leads to another try after `reopen`. A stop during that
    // wait ends the thread before any cycle has run.
    while (!db) {
        ignore_failure("opening the connections monitor's index connection",
                       [&] { db.emplace(open_index_db(app->state().db_path)); });
        if (!db && wait_for_stop(stop, timings.reopen)) return;
    }
    // The stop is only looked at after a cycle, so at least one runs once the connection is open.
    do {
        report_failure("connections monitor", [&] { monitor_connections_once(app, *db); });
    } while (!wait_for_stop(stop, timings.pause));
}

void install_connections_monitor(App& app) {
    // End-to-end tests see Resolve linked as soon as it runs, not once it has settled.
    const bool link_resolve_at_once = test_commands_enabled();
    app.services().background_jobs.push_back(
        BackgroundJob{job_order::monitor_connections, "connections monitor",
                      [link_resolve_at_once](const AppHandle& handle, std::stop_token stop) {
                          // The extra probe is added on the job's own thread, before its first
                          // cycle.
                          if (link_resolve_at_once) {
                              handle->state().connections.add_probe(
                                  std::make_unique<ResolveProbe>(default_resolve_launch, std::chrono::seconds(0)));
                          }
                          monitor_connections(handle, std::move(stop));
                      }});
}

}  // namespace tolvane
