#pragma once
// The desktop host: GTK 3 windows "main" and "assistant" with WebKitGTK web
// views showing the embedded pages, on X11 (also XWayland: GDK_BACKEND is
// forced to x11). Pages come from the host's own scheme with their content
// security policy; only those pages get the bridge (see bridge_protocol.h),
// and navigation anywhere else is refused. Window requests and queries made
// on other threads are carried out on the GTK thread; the global shortcut
// is an X11 key grab on the root window.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.h"

namespace tolvane::platform {

struct DesktopHostOptions {
    std::string invoke_key;
    ServeFile serve_file;
    // For end-to-end tests only: each window's title follows its page's
    // document title, so that a test can read the page's state from outside.
    bool page_title_probe = false;
};

// The exit code when no X11 display can be opened: like a command line that
// cannot be run as given, with a line that suggests the browser host.
inline constexpr int kDisplayUnavailableExitCode = 2;

// The names of the shell's built-in calls the desktop host answers, in its
// table's order: the only ones its pages may make.
std::vector<std::string> desktop_builtin_names();

// Creates the windows as the application configuration has them, runs the
// setup hook, then runs the GTK main loop on the calling thread. Ends the
// process: with the exit code of an exit that went ahead, with 1 when the
// setup hook failed ("Failed to setup app: {}" on the error stream), and
// with kDisplayUnavailableExitCode when the display cannot be opened
// ("error while building Tolvane: {}").
//
// The host lives in a module of its own (kDesktopModuleName), loaded only
// here, so that a start without windows never loads GTK or WebKit. It is
// looked for beside the executable, then in ../lib/tolvane from it; when
// it cannot be loaded the process ends with 1 and a line that says so and
// suggests the browser host.
[[noreturn]] void run_desktop_host(DesktopHostOptions options, ShellHandlers handlers);

inline constexpr std::string_view kDesktopModuleName = "tolvane-desktop.so";
// The module's one entry: run_desktop_host as the module implements it.
inline constexpr const char* kDesktopModuleEntry = "tolvane_run_desktop_host";
using DesktopModuleEntry = void (*)(DesktopHostOptions* options, ShellHandlers* handlers);

// Where the module is looked for, in order, for an executable in `exe_dir`.
std::vector<std::filesystem::path> desktop_module_candidates(const std::filesystem::path& exe_dir);

}  // namespace tolvane::platform
