#pragma once
// The browser host's HTTP routes and who may use them. Every request must
// come to the host under its own name (Host) and, when a page sends one,
// from its own origin; the calls, the event streams and the shell's state
// also need the invoke key. A Host, Origin or key header that is wrong is
// refused as soon as its line has come (the server reads heads within
// limits, see gated_server.h); the whole check runs on the complete head,
// before any body is read; a body is then read up to kMaxRequestBody, and a
// larger one is answered 413 with a sentence. Which requests take the
// reserved lane of the server's workers is decided here too: the pages, the
// event stream, the shell's state and the commands the application names.

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include <httplib.h>

#include "platform/shell.h"
#include "platform/shell/browser_windows.h"
#include "platform/shell/connection_pool.h"
#include "platform/shell/event_hub.h"
#include "platform/shell/gated_server.h"

namespace tolvane::platform {

// The largest request body read: a command's arguments, or a window event.
inline constexpr std::size_t kMaxRequestBody = 16u * 1024u * 1024u;
// Threads that answer requests; event streams have threads of their own.
inline constexpr std::size_t kRequestThreads = 64;
// More threads that answer only the reserved lane, so the pages, the event
// streams and the commands that must answer under load are served however
// many other requests wait.
inline constexpr std::size_t kReservedRequestThreads = 8;
// Most event streams open at once (each page holds one).
inline constexpr std::size_t kMaxEventStreams = 128;
// Connections the system keeps waiting for the server to accept them: room
// for a burst of a few hundred calls at once, which a busy machine may take
// a moment to accept (a connection refused for want of room is tried again
// only a second later).
inline constexpr int kListenBacklog = 1024;

struct BrowserRouteTargets {
    std::string invoke_key;
    ServeFile serve_file;
    EventHub* hub = nullptr;
    BrowserWindows* windows = nullptr;
    // Runs the call on the event loop and waits for its one answer.
    std::function<CommandAnswer(CommandCall)> call;
    // Hands the window event to the back end on the event loop; whether a
    // close request was vetoed, none when the loop has ended.
    std::function<std::optional<bool>(ShellWindow& window, WindowEvent event)> window_event;
    // Whether a command's calls take the reserved lane.
    std::function<bool(std::string_view command)> reserved_command;
    // How long a request's head may take to come.
    std::chrono::milliseconds head_wait = kRequestHeadWait;
};

class BrowserRoutes {
public:
    explicit BrowserRoutes(BrowserRouteTargets targets) : targets_(std::move(targets)) {}

    // Sets up the server's lanes, limits, checks and routes.
    void install(GatedServer& server);
    // The port the server listens on: the Host and Origin that belong to it.
    void set_port(int port) { port_ = port; }

    // Whether one header of a request, as it comes, may stand.
    bool header_acceptable(std::string_view name, std::string_view value) const;
    RequestLane lane(std::string_view method, std::string_view target) const;

private:
    bool own_host(std::string_view host) const;
    bool own_origin(std::string_view origin) const;
    bool key_in_header(const httplib::Request& req) const;
    bool key_in_query(const httplib::Request& req) const;
    // Whether the request may go on to its route; answers it when not.
    bool admit(const httplib::Request& req, httplib::Response& res) const;

    void handle_ipc(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& body);
    void handle_events(const httplib::Request& req, httplib::Response& res);
    void handle_window_event(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& body);
    void handle_asset(const httplib::Request& req, httplib::Response& res);

    BrowserRouteTargets targets_;
    std::atomic<ConnectionPool*> pool_{nullptr};  // the server's
    int port_ = 0;
};

}  // namespace tolvane::platform
