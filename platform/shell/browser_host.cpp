// The browser host: the Shell of the back end, made of the window model
// (browser_windows), the event fan-out (event_hub) and the HTTP routes with
// their checks (browser_routes), with the event loop and the way out.
#include "platform/shell/browser_host.h"

#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/diagnostics.h"
#include "base/error.h"
#include "base/text.h"
#include "platform/shell/browser_routes.h"
#include "platform/shell/browser_windows.h"
#include "platform/shell/event_hub.h"
#include "platform/shell/event_loop.h"
#include "platform/shell/exit_signals.h"
#include "platform/shell/gated_server.h"
#include "platform/shell/process_paths.h"

namespace tolvane::platform {

namespace {

std::string percent_encode(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

class BrowserShell final : public Shell {
public:
    BrowserShell(BrowserHostOptions options, ShellHandlers handlers)
        : options_(std::move(options)),
          handlers_(std::move(handlers)),
          windows_([this](const std::string& label, std::string_view event, const Json& payload) {
              hub_.publish(label, event, payload);
          }),
          routes_(BrowserRouteTargets{
              options_.invoke_key, options_.serve_file, &hub_, &windows_,
              [this](CommandCall call) { return call_on_loop(std::move(call)); },
              [this](ShellWindow& window, WindowEvent event) { return window_event_on_loop(window, event); },
              options_.reserved_command, options_.head_wait}) {}

    // ---- Shell
    std::shared_ptr<ShellWindow> window(std::string_view label) override { return windows_.window(label); }
    std::vector<std::shared_ptr<ShellWindow>> windows() override { return windows_.all(); }
    std::optional<MonitorInfo> primary_monitor() override { return std::nullopt; }

    void emit_all(std::string_view event, const Json& payload) override { hub_.publish(std::nullopt, event, payload); }

    void register_shortcut(const std::string& shortcut) override { windows_.add_shortcut(shortcut); }
    void unregister_all_shortcuts() override { windows_.clear_shortcuts(); }

    std::optional<std::string> open_dialog(const OpenDialogOptions&) override {
        throw Error("The browser can't show the system's file chooser. Type the path instead.");
    }

    void post(std::function<void()> work) override { loop_.post(std::move(work)); }
    bool on_loop_thread() const override { return loop_.on_loop_thread(); }

    bool request_exit(int code) override {
        return loop_.post([this, code] {
            RunEvent event;
            event.kind = RunEvent::Kind::exit_requested;
            event.exit_code = code;
            if (handlers_.on_run_event) handlers_.on_run_event(event);
            if (event.exit_prevented) return;
            exit_code_ = code;
            loop_.stop();
        });
    }

    [[noreturn]] void exit_now(int code) override {
        close_server();
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(code);
    }

    std::optional<std::filesystem::path> resource_dir() override { return executable_dir(); }

    [[noreturn]] void run();

private:
    CommandAnswer call_on_loop(CommandCall call);
    std::optional<bool> window_event_on_loop(ShellWindow& window, WindowEvent event);
    bool bind();
    void close_server();

    BrowserHostOptions options_;
    ShellHandlers handlers_;
    EventLoop loop_;
    EventHub hub_;
    BrowserWindows windows_;
    BrowserRoutes routes_;
    GatedServer server_{kRequestThreads, kReservedRequestThreads, kMaxEventStreams};
    std::thread listener_;
    std::promise<void> listener_done_;
    std::once_flag close_once_;
    int port_ = 0;
    int listening_socket_ = -1;
    int exit_code_ = 0;
};

CommandAnswer BrowserShell::call_on_loop(CommandCall call) {
    auto promise = std::make_shared<std::promise<CommandAnswer>>();
    auto answer = promise->get_future();
    call.responder = Responder(call.name, [promise](CommandAnswer a) { promise->set_value(std::move(a)); });
    auto shared_call = std::make_shared<CommandCall>(std::move(call));
    const bool queued = loop_.post([this, shared_call] {
        CommandCall& c = *shared_call;
        const std::string name = c.name;
        Responder responder = c.responder;
        bool taken = false;
        try {
            taken = handlers_.on_command && handlers_.on_command(c);
        } catch (...) {
            responder.reject(current_error().text());
            return;
        }
        if (!taken) responder.reject(command_not_found_text(name));
    });
    if (!queued) return CommandAnswer::failure("Tolvane is shutting down");
    shared_call.reset();
    return answer.get();
}

std::optional<bool> BrowserShell::window_event_on_loop(ShellWindow& window, WindowEvent event) {
    auto done = std::make_shared<std::promise<bool>>();
    auto prevented = done->get_future();
    const std::string label = window.label();
    const bool queued = loop_.post([this, &window, label, event, done]() mutable {
        if (event.kind == WindowEvent::Kind::focus_changed) {
            windows_.change(label, event.focused ? "focused" : "blurred",
                            [&](BrowserWindowState& s) { s.focused = event.focused; });
        }
        report_failure("window event", [&] {
            if (handlers_.on_window_event) handlers_.on_window_event(window, event);
        });
        if (event.kind == WindowEvent::Kind::close_requested && !event.close_prevented) {
            // Nothing vetoed the close: the window goes away as far as the
            // back end can tell.
            windows_.change(label, "closed", [](BrowserWindowState& s) {
                s.visible = false;
                s.focused = false;
            });
        }
        done->set_value(event.close_prevented);
    });
    if (!queued) return std::nullopt;
    return prevented.get();
}

bool BrowserShell::bind() {
    server_.set_socket_options([this](socket_t sock) {
        // The library's default would share the port (SO_REUSEPORT): another
        // process of the user could then be handed a free-port bind on the
        // same port and receive some of our connections. Only a port in
        // TIME_WAIT may be taken over.
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listening_socket_ = sock;
    });
    const std::string host = "127.0.0.1";
    if (options_.port == 0) {
        port_ = server_.bind_to_any_port(host);
    } else {
        port_ = server_.bind_to_port(host, options_.port) ? options_.port : -1;
    }
    if (port_ <= 0) return false;
    // The library listens with a backlog of 5, too few for a burst of calls:
    // listening again on the bound socket sets ours.
    if (listening_socket_ >= 0) ::listen(listening_socket_, kListenBacklog);
    routes_.set_port(port_);
    return true;
}

void BrowserShell::close_server() {
    std::call_once(close_once_, [this] {
        hub_.close_all();
        server_.close();
        if (listener_.joinable()) {
            // Connections still waiting for a slow command must not hold the
            // way out: wait a little, then go regardless (the process ends
            // right after, with the listener still running).
            auto done = listener_done_.get_future();
            if (done.wait_for(kBrowserHostCloseWait) == std::future_status::ready) listener_.join();
        }
    });
}

void BrowserShell::run() {
    routes_.install(server_);
    if (!bind()) {
        diagnose_verbatim(fmt::format("error while building Tolvane: cannot listen on 127.0.0.1:{}",
                                      static_cast<unsigned>(options_.port)));
        ::_exit(1);
    }

    // The setup hook runs first on the loop thread, before any request can
    // be taken: the listener starts only after it.
    bool setup_ok = true;
    loop_.post([this, &setup_ok] {
        try {
            if (handlers_.setup) handlers_.setup(*this);
        } catch (...) {
            setup_ok = false;
            diagnose_verbatim("Failed to setup app: " + current_error().text());
            loop_.stop();
            return;
        }
        listener_ = std::thread([this] {
            server_.serve();
            listener_done_.set_value();
        });
        on_exit_signals([this] { request_exit(0); });
        const std::string line = browser_host_announce_line(static_cast<std::uint16_t>(port_), options_.invoke_key);
        std::fputs((line + "\n").c_str(), stdout);
        std::fflush(stdout);
        if (options_.on_announce) options_.on_announce(line);
    });
    loop_.run();
    exit_now(setup_ok ? exit_code_ : 1);
}

}  // namespace

bool invoke_key_matches_header(std::string_view received, std::string_view key) {
    // The HTTP server hands header values over percent-decoded, and the key's
    // alphabet holds "%": a key with "%2f" in it arrives as "/". Compare with
    // the key as the server decodes it.
    return secrets_equal(received, httplib::detail::decode_url(std::string(key), false));
}

std::string browser_host_announce_line(std::uint16_t port, std::string_view key) {
    return fmt::format("tolvane: open http://127.0.0.1:{}/#key={}", port, percent_encode(key));
}

void run_browser_host(BrowserHostOptions options, ShellHandlers handlers) {
    // run never returns (the process ends inside it), so the shell, owned
    // by this frame, outlives every thread that may reach it.
    BrowserShell shell(std::move(options), std::move(handlers));
    shell.run();
}

}  // namespace tolvane::platform
