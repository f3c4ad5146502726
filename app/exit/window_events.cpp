#include "app/exit/window_events.h"

#include "app/windows/window_requests.h"
#include "base/diagnostics.h"
#include "base/stop_wait.h"

namespace tolvane {

void handle_window_event(const AppHandle& app, platform::ShellWindow& window, platform::WindowEvent& event) {
    using Kind = platform::WindowEvent::Kind;
    if (event.kind == Kind::close_requested) {
        event.prevent_close();
        if (window.label() == platform::kAssistantWindow) {
            ignore_failure("hiding the assistant", [&] { window.hide(); });
        } else {
            begin_deferred_exit(app);
        }
        return;
    }
    if (event.kind == Kind::focus_changed && event.focused && window.label() == platform::kMainWindow) {
        ignore_failure("hiding the assistant", [&] { hide_assistant_window(app); });
    }
}

void handle_run_event(const AppHandle& app, platform::RunEvent& event) {
    if (event.kind != platform::RunEvent::Kind::exit_requested) return;
    AppState* state = app->try_state();
    if (state && state->busy() > 0) {
        event.prevent_exit();
        begin_deferred_exit(app);
        return;
    }
    // The process ends now: the long-lived loops stop where they are.
    app->threads().request_stop();
}

void begin_deferred_exit(const AppHandle& app) {
    AppState& state = app->state();
    if (state.exit_requested.exchange(true)) return;
    // A running delivery stops before its next file (its folder goes to the
    // Trash as for a cancel) rather than keep the exit waiting for every file.
    state.deliver_cancel.store(true, std::memory_order_relaxed);
    state.exit_stop.request_stop();
    for (auto& window : app->shell().windows()) ignore_failure("hiding a window", [&] { window->hide(); });
    app->threads().start([app](std::stop_token stop) { wait_then_exit(app, std::move(stop)); });
}

void wait_then_exit(const AppHandle& app, std::stop_token stop) {
    AppState& state = app->state();
    platform::Shell& shell = app->shell();
    for (;;) {
        while (state.busy() != 0) {
            if (wait_for_stop(stop, kExitWaitStep)) return;
        }
        if (!shell.request_exit(0)) shell.exit_now(0);
        // Still here a step later: the request was vetoed because work began
        // again between the look and the request. Wait for that work too.
        if (wait_for_stop(stop, kExitWaitStep)) return;
    }
}

}  // namespace tolvane
