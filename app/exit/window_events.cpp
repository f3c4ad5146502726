#include "app/exit/window_events.h"

#include <thread>

#include "app/windows/window_requests.h"

namespace tolvane {

void handle_window_event(const AppHandle& app, platform::ShellWindow& window, platform::WindowEvent& event) {
    using Kind = platform::WindowEvent::Kind;
    if (event.kind == Kind::close_requested) {
        event.prevent_close();
        if (window.label() == platform::kAssistantWindow) {
            try {
                window.hide();
            } catch (...) {
            }
        } else {
            begin_deferred_exit(app);
        }
        return;
    }
    if (event.kind == Kind::focus_changed && event.focused && window.label() == platform::kMainWindow) {
        try {
            hide_assistant_window(app);
        } catch (...) {
        }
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
    for (const auto& stop : app->services().stop_background) stop();
}

void begin_deferred_exit(const AppHandle& app) {
    AppState& state = app->state();
    if (state.exit_requested.exchange(true)) return;
    for (auto& window : app->shell().windows()) {
        try {
            window->hide();
        } catch (...) {
        }
    }
    std::thread([app] { wait_then_exit(app); }).detach();
}

void wait_then_exit(const AppHandle& app) {
    AppState& state = app->state();
    platform::Shell& shell = app->shell();
    for (;;) {
        while (state.busy() != 0) std::this_thread::sleep_for(kExitWaitStep);
        if (!shell.request_exit(0)) shell.exit_now(0);
        // Still here a step later: the request was vetoed because work began
        // again between the look and the request. Wait for that work too.
        std::this_thread::sleep_for(kExitWaitStep);
    }
}

}  // namespace tolvane
