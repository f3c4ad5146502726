#pragma once
// Turns the system's polite termination signals (SIGINT, SIGTERM on Linux)
// into calls of an ordinary function on a thread of its own, so that a
// terminal's Ctrl+C or a service manager's stop becomes an exit request.

#include <functional>

namespace tolvane::platform {

// Installs the handlers once per process; later calls replace the function.
// `on_signal` runs on a dedicated thread, never inside the signal handler.
void on_exit_signals(std::function<void()> on_signal);

}  // namespace tolvane::platform
