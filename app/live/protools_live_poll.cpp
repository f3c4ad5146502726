/*
 * Repeats a cycle that reads the setting and the running DAWs, queries Pro Tools if both allow it,
 * and publishes the outcome to LiveState. Whether Pro Tools runs is taken from LiveState and not
 * looked up here, so this poll depends on another writer keeping that list current. The client is
 * shared through lock_protools and is held for one query at a time, not during the pause.
 */
#include "app/live/protools_live_poll.h"

#include <variant>

#include "app/live/live_changes.h"
#include "app/startup/background_jobs.h"
#include "base/diagnostics.h"
#include "base/stop_wait.h"
#include "core/connect/ptsl/ptsl_queries.h"
#include "core/index/settings.h"
#include "core/model/daw.h"

namespace tolvane {

namespace {

bool poll_enabled(AppState& state) {
    return state.db.with([](Database& db) { return setting_switch_on(db, kSettingProtoolsEnabled); });
}

// At most one field is set. Both are empty when nothing was asked, or when the answer held no
// session.
struct PollOutcome {
    std::optional<ProToolsSession> session;
    std::optional<std::string> error;
};

PollOutcome ask_pro_tools(AppState& state, const ProToolsPollTimings& timings) {
    // The optional lets a failure to get the client become an outcome, while the lock outlives
    // that try block.
    std::optional<Locked<ptsl::PtslClient>> held;
    try {
        held.emplace(lock_protools(state));
    } catch (...) {
        return {std::nullopt, current_error().text()};
    }
    // The deadline is declared after the lock, so it is destroyed first, while the client is still
    // held.
    auto& client = *held;
    // The time limit starts once the lock is held.
    ptsl::ScopedDeadline deadline(*client, ptsl::PtslClock::now() + timings.query_timeout);
    try {
        auto answer = ptsl::ptsl_current_session(*client);
        if (auto* session = std::get_if<ProToolsSession>(&answer)) return {*session, std::nullopt};
        return {};
    } catch (const ptsl::DeadlinePassed& e) {
        // The next query connects and registers anew.
        client->forget_connection();
        return {std::nullopt, e.text()};
    } catch (...) {
        return {std::nullopt, current_error().text()};
    }
}

}  // namespace

std::chrono::milliseconds poll_protools_live_once(const AppHandle& app, const ProToolsPollTimings& timings) {
    AppState& state = app->state();
    const bool enabled = poll_enabled(state);
    const std::string_view key = daw_key(DawKind::ProTools);
    const bool running = state.live.with([&](LiveState& live) { return live.runs(key); });

    // Stays empty when the poll is off or Pro Tools isn't running; storing it then clears the
    // session and error of an earlier cycle.
    PollOutcome outcome;
    if (enabled && running) outcome = ask_pro_tools(state, timings);
    change_live_state(*app, [&](LiveState& live) {
        live.protools = outcome.session;
        live.protools_error = outcome.error;
    });
    // The pause follows whether Pro Tools runs, even with the poll off.
    return running ? timings.pause_running : timings.pause_idle;
}

void poll_protools_live(const AppHandle& app, std::stop_token stop, const ProToolsPollTimings& timings) {
    while (!stop.stop_requested()) {
        // The idle pause stands if the cycle throws before answering one, so repeated failures
        // don't spin the loop.
        std::chrono::milliseconds pause = timings.pause_idle;
        report_failure("Pro Tools live poll", [&] { pause = poll_protools_live_once(app, timings); });
        if (wait_for_stop(stop, pause)) return;
    }
}

void install_protools_live_poll(App& app) {
    app.services().background_jobs.push_back(BackgroundJob{
        job_order::poll_protools_live, "Pro Tools live poll",
        [](const AppHandle& handle, std::stop_token stop) { poll_protools_live(handle, std::move(stop)); }});
}

}  // namespace tolvane
