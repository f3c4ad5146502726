#pragma once
// The browser host: the application's pages and commands served over HTTP on
// 127.0.0.1 only, for running without a display and for browser tests.
//
//   GET  /, /<asset>          the embedded pages ("/" is "/index.html")
//   POST /ipc/<command>       header Tolvane-Key; JSON arguments as body;
//                             200 with the JSON answer, 400 with the error text
//   GET  /events?key=KEY[&window=LABEL]
//                             Server-Sent Events for that window ("main" when
//                             not given): event name = the event, data = its
//                             JSON payload
//   GET  /shell/windows?key=KEY
//                             the recorded window state and requests, and the
//                             number of open event streams, as JSON
//   POST /shell/window-event  header Tolvane-Key; {"window", "event"}
//
// A wrong key, or an Origin or Host other than the host's own, gets 403 and
// reaches nothing; bodies larger than 16 MiB get 413 (see browser_routes.h).
// A request's head must come whole within a short wait and fixed limits, or
// the connection is dropped or answered 431 (see gated_server.h).
// The shell's built-in calls ("plugin:…") are refused: the pages of this
// host use none. Window requests that a browser cannot carry out are
// accepted and recorded (see browser_windows.h).

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell.h"
#include "platform/shell/request_head.h"

namespace tolvane::platform {

// How long the way out waits for the HTTP server to close its connections.
inline constexpr std::chrono::seconds kBrowserHostCloseWait{2};

struct BrowserHostOptions {
    std::uint16_t port = 0;  // 0: any free port
    std::string invoke_key;
    ServeFile serve_file;
    // Called with the line printed on standard output once the host answers,
    // e.g. to hand it to a second launch.
    std::function<void(const std::string& line)> on_announce;
    // Whether a command's calls are answered by the reserved lane, whatever
    // else waits; none: no command is.
    std::function<bool(std::string_view command)> reserved_command;
    // How long a request's head may take to come whole.
    std::chrono::milliseconds head_wait = kRequestHeadWait;
};

// "tolvane: open http://127.0.0.1:PORT/#key=KEY", the key percent-encoded so
// that the page reads it back exactly with decodeURIComponent.
std::string browser_host_announce_line(std::uint16_t port, std::string_view key);

// Whether the Tolvane-Key header, as the HTTP server received it, carries
// `key`.
bool invoke_key_matches_header(std::string_view received, std::string_view key);

// Binds, creates the windows "main" (shown) and "assistant" (hidden), runs
// the setup hook, prints the announce line, then runs the event loop on the
// calling thread. Ends the process: with the exit code of an exit that went
// ahead, with 1 when the setup hook failed ("Failed to setup app: {}" on the
// error stream), with 1 when the host cannot be built ("error while building
// Tolvane: {}").
[[noreturn]] void run_browser_host(BrowserHostOptions options, ShellHandlers handlers);

}  // namespace tolvane::platform
