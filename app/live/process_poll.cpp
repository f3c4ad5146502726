/*
 * Runs the loop that turns readings of the bridge status file, the processes and the front window
 * into edits of LiveState. Each tick first produces a decision, which is then applied through
 * change_live_state. The install function registers that loop as a background job and exposes the
 * running DAWs it maintains, while the focus hook writes its timestamp into the same LiveState.
 */
#include "app/live/process_poll.h"

#include "app/commands/test_commands.h"
#include "app/live/live_changes.h"
#include "app/startup/background_jobs.h"
#include "base/diagnostics.h"
#include "base/stop_wait.h"
#include "core/connect/bridge/bridge_status.h"
#include "platform/front_window.h"
#include "platform/processes.h"

namespace tolvane {

namespace {

// Empty when the platform reports no front window, so callers must not assume a process id.
std::optional<int> front_process() {
    const auto front = platform::front_window();
    if (!front) return std::nullopt;
    return front->pid;
}

}  // namespace

void poll_processes_and_reaper(const AppHandle& app, std::stop_token stop, const LivePollTimings& timings) {
    PollSources sources;
    sources.front_pid = front_process;
    sources.read_status = [bridge = app->state().reaper_bridge_dir](SystemTime now) {
        return read_bridge_status_file(bridge, now);
    };
    // One poller serves the whole loop, so whatever it keeps between ticks survives a tick that
    // fails.
    LivePoller poller(std::move(sources), platform::own_process_id(), timings);
    do {
        report_failure("live status poll", [&] {
            // The tick finishes before the change begins, which keeps the polling itself out of
            // the callback that edits LiveState.
            const PollDecision decision = poller.tick();
            change_live_state(*app, [&](LiveState& live) { apply_poll(live, decision); });
        });
    } while (!wait_for_stop(stop, timings.tick));
}

FocusWatcherHooks live_focus_hooks() {
    FocusWatcherHooks hooks;
    hooks.main_came_to_front = [](const AppHandle& app, std::int64_t unix_millis) {
        change_live_state(*app, [&](LiveState& live) { live.tolvane_front_at = unix_millis; });
    };
    return hooks;
}

void install_process_poll(App& app) {
    LivePollTimings timings;
    // End-to-end tests see a started or ended program within a second.
    if (test_commands_enabled()) timings.full_refresh = std::chrono::milliseconds(500);
    // The timings are captured by value because the job runs after this function has returned.
    app.services().background_jobs.push_back(BackgroundJob{job_order::poll_processes_and_reaper, "live status poll",
                                                           [timings](const AppHandle& handle, std::stop_token stop) {
                                                               poll_processes_and_reaper(handle, std::move(stop),
                                                                                         timings);
                                                           }});
    app.services().running_daws = [](const AppHandle& handle) {
        // The lambda returns by value, so the caller gets a copy taken during the access and not a
        // reference into shared state.
        return handle->state().live.with([](LiveState& live) { return live.running; });
    };
}

}  // namespace tolvane
