#pragma once
// Window events, exit requests and the deferred exit: the application never
// ends while a long operation is half done. Closing the assistant hides it;
// closing the main window, or an exit request while something is busy,
// hides every window and leaves a waiter that ends the process once nothing
// is busy. An exit that goes ahead stops the application's threads.

#include <chrono>
#include <stop_token>

#include "app/app.h"
#include "platform/shell.h"

namespace tolvane {

// How often the exit waiter looks at the busy count.
inline constexpr std::chrono::milliseconds kExitWaitStep{200};

void handle_window_event(const AppHandle& app, platform::ShellWindow& window, platform::WindowEvent& event);
void handle_run_event(const AppHandle& app, platform::RunEvent& event);

// Once per process: hides every window and starts the exit waiter.
void begin_deferred_exit(const AppHandle& app);

// The exit waiter: waits until nothing is busy, then asks the shell to end
// with code 0. When that request is vetoed because work began again in the
// meantime, it goes on waiting, so the process never stays with every
// window hidden. It returns once `stop` is requested, which an exit that
// goes ahead does (see handle_run_event).
void wait_then_exit(const AppHandle& app, std::stop_token stop);

}  // namespace tolvane
