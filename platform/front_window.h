#pragma once
// The window the user works in now, as the window manager tells it, and the
// process that owns it. On Linux: EWMH's _NET_ACTIVE_WINDOW and _NET_WM_PID
// on X11 (XWayland included); there is no front window without X11.

#include <cstdint>
#include <optional>

namespace tolvane::platform {

struct FrontWindow {
    std::uint64_t window_id = 0;
    std::optional<int> pid;  // none when the window does not say
};

// None without a display, when no window is in front, or when the window
// manager does not publish the active window. Safe on any thread.
std::optional<FrontWindow> front_window();

}  // namespace tolvane::platform
