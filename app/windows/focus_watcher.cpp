#include "app/windows/focus_watcher.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "app/windows/assistant_behaviour.h"
#include "app/windows/assistant_placement.h"
#include "app/windows/assistant_window.h"
#include "app/windows/window_requests.h"
#include "base/clock.h"
#include "base/diagnostics.h"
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

}  // namespace

void focus_tick(const AppHandle& app, const FocusWatcherHooks& hooks, FocusWatcherState& state) {
    // Once the program is on its way out every window is hidden on purpose:
    // that is not the producer leaving, and no dot may appear.
    if (app->state().exit_requested.load()) return;
    platform::Shell& shell = app->shell();
    auto main = shell.window(platform::kMainWindow);
    if (!main) return;

    // The moment the main window comes to the front.
    bool focused = false;
    try {
        focused = main->is_focused();
    } catch (...) {
    }
    if (focused && !state.main_was_focused && hooks.main_came_to_front) {
        try {
            hooks.main_came_to_front(app, now_millis());
        } catch (...) {
        }
    }
    state.main_was_focused = focused;

    FocusReadings readings;
    bool minimized = false;
    try {
        minimized = main->is_minimized();
    } catch (...) {
    }
    bool visible = true;
    if (!minimized) {
        try {
            visible = main->is_visible();
        } catch (...) {
        }
    }
    readings.main_hidden = minimized || !visible;
    if (auto assistant = shell.window(platform::kAssistantWindow)) {
        try {
            readings.assistant_focused = assistant->is_focused();
        } catch (...) {
        }
    }
    readings.dialog_open = app->state().dialog_open.load(std::memory_order_relaxed);
    try {
        readings.main_focused = main->is_focused();
    } catch (...) {
        readings.main_focused = true;  // a failed query leaves it to main hidden
    }

    const PresenceStep step = state.presence.tick(readings);
    if (std::getenv(kDebugFocusVariable)) {
        std::fprintf(stderr, "focus: main=%s assistant=%s hidden=%s dialog=%s away=%s\n", focus_result(*main).c_str(),
                     flag(readings.assistant_focused), flag(readings.main_hidden), flag(readings.dialog_open),
                     flag(step.unattended));
    }
    if (step.change == PresenceChange::none) return;

    const std::string behaviour = assistant_behaviour(app->state());
    if (step.change == PresenceChange::left) {
        // Asked again: the exit may have hidden the windows while they were
        // read, and it is flagged before it hides them.
        if (behaviour != kBehaviourAuto || app->state().exit_requested.load()) return;
        bool assistant_shown = false;
        if (auto assistant = shell.window(platform::kAssistantWindow)) {
            try {
                assistant_shown = assistant->is_visible();
            } catch (...) {
            }
        }
        if (assistant_shown) return;
        try {
            set_assistant_mode(app, kAssistantModeDot);
        } catch (...) {
        }
        emit_to_ignoring_failure(*app, platform::kAssistantWindow, events::kAssistantArrive, nullptr);
        return;
    }
    if (behaviour == kBehaviourAuto) {
        try {
            hide_assistant_window(app);
        } catch (...) {
        }
    }
}

void watch_focus(const AppHandle& app, FocusWatcherHooks hooks, std::chrono::milliseconds tick) {
    FocusWatcherState state;
    for (;;) {
        try {
            focus_tick(app, hooks, state);
        } catch (...) {
            // A tick that fails is tried again at the next one.
        }
        std::this_thread::sleep_for(tick);
    }
}

}  // namespace tolvane
