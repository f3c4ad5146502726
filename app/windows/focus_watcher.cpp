#include "app/windows/focus_watcher.h"

#include <cstdlib>

#include <fmt/format.h>

#include "app/windows/assistant_behaviour.h"
#include "app/windows/assistant_placement.h"
#include "app/windows/assistant_window.h"
#include "app/windows/window_requests.h"
#include "base/clock.h"
#include "base/diagnostics.h"
#include "base/stop_wait.h"
#include "core/events.h"

namespace tolvane {

namespace {

const char* flag(bool value) { return value ? "true" : "false"; }

// The debug line's form of a focus query: Ok(true), Ok(false) or Err(text).
std::string focus_result(platform::ShellWindow& main) {
    try {
        return fmt::format("Ok({})", flag(main.is_focused()));
    } catch (...) {
        return fmt::format("Err({})", current_error().text());
    }
}

// A window query; a failure leaves `fallback`.
template <typename F>
bool ask_window(bool fallback, F&& query) {
    bool answer = fallback;
    ignore_failure("asking the window manager", [&] { answer = query(); });
    return answer;
}

}  // namespace

void focus_tick(const AppHandle& app, const FocusWatcherHooks& hooks, FocusWatcherState& state) {
    // Once the program is on its way out every window is hidden on purpose:
    // that is not the producer leaving, and no dot may appear.
    if (app->state().exit_requested.load()) return;
    platform::Shell& shell = app->shell();
    auto main = shell.window(platform::kMainWindow);
    if (!main) return;

    // The moment the main window comes to the front.
    const bool focused = ask_window(false, [&] { return main->is_focused(); });
    if (focused && !state.main_was_focused && hooks.main_came_to_front) {
        ignore_failure("recording when the main window came to the front",
                       [&] { hooks.main_came_to_front(app, now_millis()); });
    }
    state.main_was_focused = focused;

    FocusReadings readings;
    const bool minimized = ask_window(false, [&] { return main->is_minimized(); });
    const bool visible = minimized || ask_window(true, [&] { return main->is_visible(); });
    readings.main_hidden = minimized || !visible;
    if (auto assistant = shell.window(platform::kAssistantWindow)) {
        readings.assistant_focused = ask_window(false, [&] { return assistant->is_focused(); });
    }
    readings.dialog_open = app->state().dialog_open.load(std::memory_order_relaxed);
    // A failed query leaves it to main hidden.
    readings.main_focused = ask_window(true, [&] { return main->is_focused(); });

    const PresenceStep step = state.presence.tick(readings);
    if (std::getenv(kDebugFocusVariable)) {
        diagnose_verbatim(fmt::format("focus: main={} assistant={} hidden={} dialog={} away={}", focus_result(*main),
                                      flag(readings.assistant_focused), flag(readings.main_hidden),
                                      flag(readings.dialog_open), flag(step.unattended)));
    }
    if (step.change == PresenceChange::none) return;

    const std::string behaviour = assistant_behaviour(app->state());
    if (step.change == PresenceChange::left) {
        // Asked again: the exit may have hidden the windows while they were
        // read, and it is flagged before it hides them.
        if (behaviour != kBehaviourAuto || app->state().exit_requested.load()) return;
        bool assistant_shown = false;
        if (auto assistant = shell.window(platform::kAssistantWindow)) {
            assistant_shown = ask_window(false, [&] { return assistant->is_visible(); });
        }
        if (assistant_shown) return;
        ignore_failure("bringing the assistant in as a dot", [&] { set_assistant_mode(app, kAssistantModeDot); });
        emit_to_ignoring_failure(*app, platform::kAssistantWindow, events::kAssistantArrive, nullptr);
        return;
    }
    if (behaviour == kBehaviourAuto) ignore_failure("putting the assistant away", [&] { hide_assistant_window(app); });
}

void watch_focus(const AppHandle& app, FocusWatcherHooks hooks, std::stop_token stop, std::chrono::milliseconds tick) {
    FocusWatcherState state;
    do {
        // A tick that fails is tried again at the next one.
        ignore_failure("a focus tick", [&] { focus_tick(app, hooks, state); });
    } while (!wait_for_stop(stop, tick));
}

}  // namespace tolvane
