#pragma once
// Turns the system's polite termination signals (SIGINT, SIGTERM on Linux)
// into calls of an ordinary function on a thread of its own, so that a
// terminal's Ctrl+C or a service manager's stop becomes an exit request.

#include <functional>

namespace tolvane::platform {

// Installs the handlers once per process and starts the watcher thread
// when it is not running; later calls replace the function. `on_signal`
// runs on the watcher thread, never inside the signal handler.
void on_exit_signals(std::function<void()> on_signal);

// Ends the watcher thread and waits for it; signals that come meanwhile
// wait in the pipe for the next on_exit_signals. For tests and shut-down.
void stop_watching_exit_signals();

}  // namespace tolvane::platform
