#pragma once
// The way from the process entry to a running application.

namespace tolvane {

// Exit code for a command line that cannot be run as given.
inline constexpr int kUsageExitCode = 2;

// Reads the command line, assembles the shell with its services and
// handlers, and runs its event loop. Never returns: the process ends when
// the application ends.
//
//   tolvane                     the desktop windows (needs a display)
//   tolvane --browser [--port N]
//                               the browser host on 127.0.0.1:N (any free
//                               port when N is 0 or not given)
[[noreturn]] void run(int argc, char** argv);

}  // namespace tolvane
