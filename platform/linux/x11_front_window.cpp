#include "platform/linux/x11_front_window.h"

#include <cstdlib>
#include <mutex>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tolvane::platform {

namespace {

std::mutex g_mutex;
std::function<std::optional<FrontWindow>()> g_source;
Display* g_private_display = nullptr;
bool g_private_tried = false;
XErrorHandler g_previous_handler = nullptr;

// Errors on our own connection are expected (windows come and go); those of
// any other connection go to the handler that was there before.
int ignore_own_errors(Display* display, XErrorEvent* event) {
    if (display == g_private_display) return 0;
    return g_previous_handler ? g_previous_handler(display, event) : 0;
}

// One 32-bit item of a property, none when it is missing or of another type.
std::optional<unsigned long> property_item(Display* display, Window window, const char* name, Atom type) {
    const Atom property = XInternAtom(display, name, True);
    if (property == None) return std::nullopt;
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, property, 0, 1, False, type, &actual_type, &actual_format,
                                          &items, &after, &data);
    std::optional<unsigned long> value;
    if (status == Success && data && actual_type == type && actual_format == 32 && items >= 1) {
        // Xlib hands 32-bit items over as longs.
        value = *reinterpret_cast<unsigned long*>(data);
    }
    if (data) XFree(data);
    return value;
}

}  // namespace

bool publishes_active_window(_XDisplay* display) {
    return property_item(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW).has_value();
}

std::optional<FrontWindow> read_front_window(_XDisplay* display) {
    const auto active = property_item(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (!active || *active == 0) return std::nullopt;
    FrontWindow front;
    front.window_id = *active;
    if (auto pid = property_item(display, static_cast<Window>(*active), "_NET_WM_PID", XA_CARDINAL)) {
        if (*pid > 0 && *pid <= 0x7fffffffUL) front.pid = static_cast<int>(*pid);
    }
    return front;
}

void set_front_window_source(std::function<std::optional<FrontWindow>()> source) {
    std::lock_guard lock(g_mutex);
    g_source = std::move(source);
}

std::optional<FrontWindow> front_window() {
    std::function<std::optional<FrontWindow>()> source;
    {
        std::lock_guard lock(g_mutex);
        source = g_source;
    }
    if (source) return source();

    // No desktop host: a connection of our own, opened once.
    std::lock_guard lock(g_mutex);
    if (!g_private_tried) {
        g_private_tried = true;
        const char* name = std::getenv("DISPLAY");
        if (name && *name) {
            g_private_display = XOpenDisplay(nullptr);
            if (g_private_display) g_previous_handler = XSetErrorHandler(ignore_own_errors);
        }
    }
    if (!g_private_display) return std::nullopt;
    auto front = read_front_window(g_private_display);
    XSync(g_private_display, False);
    return front;
}

}  // namespace tolvane::platform
