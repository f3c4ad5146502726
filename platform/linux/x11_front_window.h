#pragma once
// EWMH reading shared by the desktop host and front_window().

#include <functional>
#include <optional>

#include "platform/front_window.h"

struct _XDisplay;  // Xlib's Display

namespace tolvane::platform {

// The active window and its process on `display`. X errors must be trapped
// by the caller (a window may vanish between the two reads).
std::optional<FrontWindow> read_front_window(_XDisplay* display);

// Whether the window manager publishes _NET_ACTIVE_WINDOW at all.
bool publishes_active_window(_XDisplay* display);

// While the desktop host runs, front_window() asks it (on the GTK thread,
// through GDK's own connection) instead of opening a connection of its own.
void set_front_window_source(std::function<std::optional<FrontWindow>()> source);

}  // namespace tolvane::platform
