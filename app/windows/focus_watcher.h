#pragma once
// The focus watcher: a thread until the application stops it, that notices
// when the producer leaves the application and comes back. In behaviour
// "auto" it brings the assistant in as a dot when they leave and puts it
// away when they return; in every behaviour it records when the main window
// last came to the front.

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>

#include "app/app.h"
#include "app/windows/presence.h"

namespace tolvane {

inline constexpr std::chrono::milliseconds kFocusTick{350};
// When set (to anything), every tick writes a "focus: " diagnostics line.
inline constexpr const char* kDebugFocusVariable = "TOLVANE_DEBUG_FOCUS";

struct FocusWatcherHooks {
    // The main window came to the front at `unix_millis`: the live status
    // records it as tolvaneFrontAt and sends "live-changed" when it changed.
    // Installed by the live status; nothing happens without it.
    std::function<void(const AppHandle&, std::int64_t unix_millis)> main_came_to_front;
};

// The watcher's body: ticks every `tick` until `stop` is requested.
void watch_focus(const AppHandle& app, FocusWatcherHooks hooks, std::stop_token stop,
                 std::chrono::milliseconds tick = kFocusTick);

// What the watcher keeps between ticks; nothing of it is shared.
struct FocusWatcherState {
    bool main_was_focused = false;
    PresenceTracker presence;
};

// One tick, for the loop above and for tests. Does nothing once an exit has
// been requested.
void focus_tick(const AppHandle& app, const FocusWatcherHooks& hooks, FocusWatcherState& state);

}  // namespace tolvane
