#include "platform/shell/browser_host.h"

#include <memory>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/error.h"
#include "base/text.h"
#include "platform/shell/event_loop.h"
#include "platform/shell/exit_signals.h"
#include "platform/shell/process_paths.h"

namespace tolvane::platform {

namespace {

// Threads that serve connections. Event streams and calls waiting for a
// slow command each hold one, so there are plenty.
constexpr std::size_t kServerThreads = 64;
// Most window requests kept for inspection.
constexpr std::size_t kRequestLogLimit = 2000;
constexpr std::size_t kMaxRequestBody = 256u * 1024u * 1024u;

constexpr std::string_view kKeyHeader = "Tolvane-Key";
constexpr std::string_view kShellCommandPrefix = "plugin:";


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

Json size_json(const std::optional<LogicalSize>& size) {
    if (!size) return nullptr;
    return Json{{"width", size->width}, {"height", size->height}};
}

// ---- Event streams -------------------------------------------------------

class EventHub {
public:
    struct Client {
        std::string window;
        std::deque<std::string> frames;
        bool closed = false;
    };

    std::shared_ptr<Client> subscribe(std::string window) {
        auto client = std::make_shared<Client>();
        client->window = std::move(window);
        // The first frame tells the client that it is subscribed.
        client->frames.push_back(": connected\n\n");
        std::lock_guard lock(mutex_);
        if (closed_) client->closed = true;
        clients_.push_back(client);
        return client;
    }

    void unsubscribe(const std::shared_ptr<Client>& client) {
        std::lock_guard lock(mutex_);
        clients_.remove(client);
    }

    // To every client of `window`, or to all when none is given.
    void publish(const std::optional<std::string>& window, std::string_view event, const Json& payload) {
        std::string frame = fmt::format("event: {}\ndata: {}\n\n", event, json_compact(payload));
        {
            std::lock_guard lock(mutex_);
            for (auto& client : clients_) {
                if (window && client->window != *window) continue;
                if (client->frames.size() >= kEventStreamBacklog) {
                    client->closed = true;  // too slow: drop it rather than grow without end
                    continue;
                }
                client->frames.push_back(frame);
            }
        }
        wake_.notify_all();
    }

    // The next frame, a keep-alive comment after a quiet interval, or none
    // when the stream is to end.
    std::optional<std::string> next(const std::shared_ptr<Client>& client) {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, kEventStreamKeepAlive, [&] { return client->closed || !client->frames.empty(); });
        if (client->closed) return std::nullopt;
        if (client->frames.empty()) return std::string(": keep-alive\n\n");
        std::string frame = std::move(client->frames.front());
        client->frames.pop_front();
        return frame;
    }

    void close_all() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            for (auto& client : clients_) client->closed = true;
        }
        wake_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::list<std::shared_ptr<Client>> clients_;
    bool closed_ = false;
};

// ---- Windows -------------------------------------------------------------

struct WindowState {
    bool visible = false;
    bool minimized = false;
    bool focused = false;
    bool resizable = true;
    bool always_on_top = false;
    std::optional<LogicalSize> size;
    std::optional<LogicalSize> min_size;
    std::optional<LogicalSize> max_size;
    std::optional<PhysicalPosition> position;
};

class BrowserShell;

class BrowserWindow final : public ShellWindow {
public:
    BrowserWindow(BrowserShell& shell, std::string label) : shell_(shell), label_(std::move(label)) {}

    std::string label() const override { return label_; }

    void show() override;
    void hide() override;
    void minimize() override;
    void unminimize() override;
    void set_focus() override;
    void set_resizable(bool resizable) override;
    void set_size(LogicalSize size) override;
    void set_min_size(std::optional<LogicalSize> size) override;
    void set_max_size(std::optional<LogicalSize> size) override;
    void set_position(PhysicalPosition position) override;
    void set_always_on_top(bool on_top) override;
    bool is_visible() override;
    bool is_minimized() override;
    bool is_focused() override;
    std::optional<MonitorInfo> current_monitor() override { return std::nullopt; }
    void emit(std::string_view event, const Json& payload) override;

private:
    template <typename F>
    void change(std::string request, F&& apply);
    template <typename F>
    auto read(F&& get);

    BrowserShell& shell_;
    std::string label_;
};

class BrowserShell final : public Shell {
public:
    BrowserShell(BrowserHostOptions options, ShellHandlers handlers)
        : options_(std::move(options)), handlers_(std::move(handlers)) {
        windows_.emplace_back(std::make_shared<BrowserWindow>(*this, std::string(kMainWindow)));
        windows_.emplace_back(std::make_shared<BrowserWindow>(*this, std::string(kAssistantWindow)));
        WindowState main;
        main.visible = true;
        main.focused = true;
        states_[std::string(kMainWindow)] = main;
        WindowState assistant;
        assistant.resizable = false;
        assistant.always_on_top = true;
        assistant.size = LogicalSize{372, 72};
        states_[std::string(kAssistantWindow)] = assistant;
    }

    // ---- Shell
    std::shared_ptr<ShellWindow> window(std::string_view label) override {
        for (auto& w : windows_) {
            if (w->label() == label) return w;
        }
        return nullptr;
    }
    std::vector<std::shared_ptr<ShellWindow>> windows() override { return {windows_.begin(), windows_.end()}; }
    std::optional<MonitorInfo> primary_monitor() override { return std::nullopt; }

    void emit_all(std::string_view event, const Json& payload) override { hub_.publish(std::nullopt, event, payload); }

    void register_shortcut(const std::string& shortcut) override {
        std::lock_guard lock(mutex_);
        shortcuts_.push_back(shortcut);
        record_locked("shell", "register-shortcut " + shortcut);
    }
    void unregister_all_shortcuts() override {
        std::lock_guard lock(mutex_);
        shortcuts_.clear();
        record_locked("shell", "unregister-all-shortcuts");
    }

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

    // ---- Windows' state
    template <typename F>
    void change_window(const std::string& label, const std::string& request, F&& apply) {
        std::lock_guard lock(mutex_);
        apply(states_.at(label));
        record_locked(label, request);
    }
    template <typename F>
    auto read_window(const std::string& label, F&& get) {
        std::lock_guard lock(mutex_);
        return get(states_.at(label));
    }
    void publish_to(const std::string& label, std::string_view event, const Json& payload) {
        hub_.publish(label, event, payload);
    }

    // ---- Running
    [[noreturn]] void run();

private:
    void record_locked(const std::string& window, std::string request) {
        if (requests_.size() >= kRequestLogLimit) requests_.pop_front();
        requests_.push_back(Json{{"window", window}, {"request", std::move(request)}});
    }

    Json windows_json() {
        std::lock_guard lock(mutex_);
        Json list = Json::array();
        for (auto& w : windows_) {
            const auto& s = states_.at(w->label());
            Json pos = nullptr;
            if (s.position) pos = Json{{"x", s.position->x}, {"y", s.position->y}};
            list.push_back(Json{{"label", w->label()},      {"visible", s.visible},
                                {"minimized", s.minimized}, {"focused", s.focused},
                                {"resizable", s.resizable}, {"alwaysOnTop", s.always_on_top},
                                {"size", size_json(s.size)}, {"minSize", size_json(s.min_size)},
                                {"maxSize", size_json(s.max_size)}, {"position", pos}});
        }
        Json requests = Json::array();
        for (const auto& r : requests_) requests.push_back(r);
        return Json{{"windows", std::move(list)}, {"shortcuts", shortcuts_}, {"requests", std::move(requests)}};
    }

    bool own_host(const httplib::Request& req) const {
        const std::string host = ascii_lower(req.get_header_value("Host"));
        return host == fmt::format("127.0.0.1:{}", port_) || host == fmt::format("localhost:{}", port_);
    }
    bool own_origin(const httplib::Request& req) const {
        if (!req.has_header("Origin")) return true;
        const std::string origin = ascii_lower(req.get_header_value("Origin"));
        return origin == fmt::format("http://127.0.0.1:{}", port_) || origin == fmt::format("http://localhost:{}", port_);
    }
    bool key_in_header(const httplib::Request& req) const {
        static const std::string header_name(kKeyHeader);
        return req.has_header(header_name.c_str()) &&
               invoke_key_matches_header(req.get_header_value(header_name.c_str()), options_.invoke_key);
    }
    bool key_in_query(const httplib::Request& req) const {
        return req.has_param("key") && secrets_equal(req.get_param_value("key"), options_.invoke_key);
    }

    static void forbid(httplib::Response& res) {
        res.status = 403;
        res.set_content("Forbidden", "text/plain; charset=utf-8");
    }
    static void plain(httplib::Response& res, int status, const std::string& text) {
        res.status = status;
        res.set_content(text, "text/plain; charset=utf-8");
    }

    void install_routes();
    void handle_ipc(const httplib::Request& req, httplib::Response& res);
    void handle_events(const httplib::Request& req, httplib::Response& res);
    void handle_window_event(const httplib::Request& req, httplib::Response& res);
    void handle_asset(const httplib::Request& req, httplib::Response& res);
    CommandAnswer call_on_loop(CommandCall call);
    void close_server();

    BrowserHostOptions options_;
    ShellHandlers handlers_;
    EventLoop loop_;
    EventHub hub_;
    httplib::Server server_;
    std::thread listener_;
    std::promise<void> listener_done_;
    std::once_flag close_once_;
    int port_ = 0;
    int exit_code_ = 0;

    std::mutex mutex_;
    std::vector<std::shared_ptr<BrowserWindow>> windows_;
    std::map<std::string, WindowState> states_;
    std::vector<std::string> shortcuts_;
    std::deque<Json> requests_;
};

// ---- BrowserWindow -------------------------------------------------------

template <typename F>
void BrowserWindow::change(std::string request, F&& apply) {
    shell_.change_window(label_, request, std::forward<F>(apply));
}

template <typename F>
auto BrowserWindow::read(F&& get) {
    return shell_.read_window(label_, std::forward<F>(get));
}

void BrowserWindow::show() {
    change("show", [](WindowState& s) { s.visible = true; });
}
void BrowserWindow::hide() {
    change("hide", [](WindowState& s) {
        s.visible = false;
        s.focused = false;
    });
}
void BrowserWindow::minimize() {
    change("minimize", [](WindowState& s) {
        s.minimized = true;
        s.focused = false;
    });
}
void BrowserWindow::unminimize() {
    change("unminimize", [](WindowState& s) { s.minimized = false; });
}
void BrowserWindow::set_focus() {
    change("set-focus", [](WindowState& s) { s.focused = true; });
}
void BrowserWindow::set_resizable(bool resizable) {
    change(fmt::format("set-resizable {}", resizable), [&](WindowState& s) { s.resizable = resizable; });
}
void BrowserWindow::set_size(LogicalSize size) {
    change(fmt::format("set-size {}x{}", size.width, size.height), [&](WindowState& s) { s.size = size; });
}
void BrowserWindow::set_min_size(std::optional<LogicalSize> size) {
    change(size ? fmt::format("set-min-size {}x{}", size->width, size->height) : "set-min-size none",
           [&](WindowState& s) { s.min_size = size; });
}
void BrowserWindow::set_max_size(std::optional<LogicalSize> size) {
    change(size ? fmt::format("set-max-size {}x{}", size->width, size->height) : "set-max-size none",
           [&](WindowState& s) { s.max_size = size; });
}
void BrowserWindow::set_position(PhysicalPosition position) {
    change(fmt::format("set-position {},{}", position.x, position.y), [&](WindowState& s) { s.position = position; });
}
void BrowserWindow::set_always_on_top(bool on_top) {
    change(fmt::format("set-always-on-top {}", on_top), [&](WindowState& s) { s.always_on_top = on_top; });
}
bool BrowserWindow::is_visible() {
    return read([](const WindowState& s) { return s.visible; });
}
bool BrowserWindow::is_minimized() {
    return read([](const WindowState& s) { return s.minimized; });
}
bool BrowserWindow::is_focused() {
    return read([](const WindowState& s) { return s.focused; });
}
void BrowserWindow::emit(std::string_view event, const Json& payload) { shell_.publish_to(label_, event, payload); }

// ---- Routes --------------------------------------------------------------

CommandAnswer BrowserShell::call_on_loop(CommandCall call) {
    auto promise = std::make_shared<std::promise<CommandAnswer>>();
    auto answer = promise->get_future();
    call.responder = Responder(call.name, [promise](CommandAnswer a) { promise->set_value(std::move(a)); });
    auto shared_call = std::make_shared<CommandCall>(std::move(call));
    const bool queued = loop_.post([this, shared_call] {
        CommandCall& c = *shared_call;
        const std::string name = c.name;
        if (name.starts_with(kShellCommandPrefix)) {
            // Calls for the shell's own services never reach the dispatcher.
            if (name == "plugin:dialog|open") {
                try {
                    auto chosen = open_dialog(OpenDialogOptions{});
                    c.responder.resolve(chosen ? Json(*chosen) : Json(nullptr));
                } catch (...) {
                    c.responder.reject(current_error().text());
                }
            } else {
                c.responder.reject(command_not_found_text(name));
            }
            return;
        }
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

void BrowserShell::handle_ipc(const httplib::Request& req, httplib::Response& res) {
    if (!key_in_header(req)) return forbid(res);
    CommandCall call;
    call.name = req.matches[1];
    call.window = req.has_header("Tolvane-Window") ? req.get_header_value("Tolvane-Window") : std::string(kMainWindow);
    const std::string content_type = ascii_lower(req.get_header_value("Content-Type"));
    if (content_type.starts_with("application/octet-stream")) {
        call.args = req.body;
    } else if (req.body.empty()) {
        call.args = Json::object();
    } else {
        try {
            call.args = parse_json_strict(req.body);
        } catch (...) {
            return plain(res, 400, "the arguments are not valid JSON: " + current_error().text());
        }
    }
    CommandAnswer answer = call_on_loop(std::move(call));
    res.set_header("Cache-Control", "no-store");
    if (answer.ok) {
        res.status = 200;
        res.set_content(json_compact(answer.value), "application/json");
    } else {
        plain(res, 400, answer.error);
    }
}

void BrowserShell::handle_events(const httplib::Request& req, httplib::Response& res) {
    if (!key_in_query(req)) return forbid(res);
    const std::string label = req.has_param("window") ? req.get_param_value("window") : std::string(kMainWindow);
    if (!window(label)) return plain(res, 404, fmt::format("window {} not found", label));
    auto client = hub_.subscribe(label);
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Accel-Buffering", "no");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, client](std::size_t, httplib::DataSink& sink) {
            auto frame = hub_.next(client);
            if (!frame) {
                sink.done();
                return true;
            }
            return sink.write(frame->data(), frame->size());
        },
        [this, client](bool) { hub_.unsubscribe(client); });
}

void BrowserShell::handle_window_event(const httplib::Request& req, httplib::Response& res) {
    if (!key_in_header(req)) return forbid(res);
    std::string label;
    std::string kind;
    try {
        Json body = parse_json_strict(req.body);
        label = body.at("window").get<std::string>();
        kind = body.at("event").get<std::string>();
    } catch (...) {
        return plain(res, 400, "expected {\"window\": label, \"event\": \"close-requested\" | \"focused\" | \"blurred\"}");
    }
    auto target = std::dynamic_pointer_cast<BrowserWindow>(window(label));
    if (!target) return plain(res, 404, fmt::format("window {} not found", label));
    WindowEvent event;
    if (kind == "close-requested") {
        event.kind = WindowEvent::Kind::close_requested;
    } else if (kind == "focused" || kind == "blurred") {
        event.kind = WindowEvent::Kind::focus_changed;
        event.focused = kind == "focused";
    } else {
        return plain(res, 400, fmt::format("unknown window event {}", kind));
    }
    auto done = std::make_shared<std::promise<bool>>();
    auto closed = done->get_future();
    const bool queued = loop_.post([this, target, event, done]() mutable {
        if (event.kind == WindowEvent::Kind::focus_changed) {
            change_window(target->label(), event.focused ? "focused" : "blurred",
                          [&](WindowState& s) { s.focused = event.focused; });
        }
        try {
            if (handlers_.on_window_event) handlers_.on_window_event(*target, event);
        } catch (...) {
            std::fprintf(stderr, "tolvane: window event: %s\n", current_error().text().c_str());
        }
        if (event.kind == WindowEvent::Kind::close_requested && !event.close_prevented) {
            // Nothing vetoed the close: the window goes away as far as the
            // back end can tell.
            change_window(target->label(), "closed", [](WindowState& s) {
                s.visible = false;
                s.focused = false;
            });
        }
        done->set_value(event.close_prevented);
    });
    if (!queued) return plain(res, 503, "Tolvane is shutting down");
    const bool prevented = closed.get();
    res.set_content(json_compact(Json{{"closePrevented", prevented}}), "application/json");
}

void BrowserShell::handle_asset(const httplib::Request& req, httplib::Response& res) {
    std::string path = req.path;
    if (path == "/") path = "/index.html";
    std::optional<ServedFile> file = options_.serve_file ? options_.serve_file(path) : std::nullopt;
    if (!file) return plain(res, 404, "Not found");
    res.status = 200;
    if (!file->content_security_policy.empty()) {
        res.set_header("Content-Security-Policy", file->content_security_policy);
    }
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("Cache-Control", "no-cache");
    // A sized provider keeps the library from re-compressing every file on
    // each request (Brotli of the largest script costs most of a second).
    auto body = std::make_shared<std::string>(std::move(file->body));
    res.set_content_provider(body->size(), file->media_type,
                             [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 return sink.write(body->data() + offset, length);
                             });
}

void BrowserShell::install_routes() {
    server_.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
    server_.set_payload_max_length(kMaxRequestBody);
    // The library's default would share the port (SO_REUSEPORT): another
    // process of the user could then be handed a free-port bind on the same
    // port and receive some of our connections. Only a port in TIME_WAIT
    // may be taken over.
    server_.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // Only pages of this host may talk to it: another site's page (by
        // its Origin) or a foreign name pointing at loopback (by the Host)
        // is refused before anything runs.
        if (!own_host(req) || !own_origin(req)) {
            forbid(res);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server_.Post(R"(/ipc/(.+))", [this](const httplib::Request& req, httplib::Response& res) { handle_ipc(req, res); });
    server_.Get("/events", [this](const httplib::Request& req, httplib::Response& res) { handle_events(req, res); });
    server_.Get("/shell/windows", [this](const httplib::Request& req, httplib::Response& res) {
        if (!key_in_query(req) && !key_in_header(req)) return forbid(res);
        res.set_header("Cache-Control", "no-store");
        res.set_content(json_compact(windows_json()), "application/json");
    });
    server_.Post("/shell/window-event",
                 [this](const httplib::Request& req, httplib::Response& res) { handle_window_event(req, res); });
    server_.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) { handle_asset(req, res); });
}

void BrowserShell::close_server() {
    std::call_once(close_once_, [this] {
        hub_.close_all();
        server_.stop();
        if (listener_.joinable()) {
            // Connections still waiting for a slow command must not hold the
            // way out: wait a little, then go regardless.
            auto done = listener_done_.get_future();
            if (done.wait_for(kBrowserHostCloseWait) == std::future_status::ready) {
                listener_.join();
            } else {
                listener_.detach();
            }
        }
    });
}

void BrowserShell::run() {
    install_routes();
    const std::string host = "127.0.0.1";
    if (options_.port == 0) {
        port_ = server_.bind_to_any_port(host);
    } else {
        port_ = server_.bind_to_port(host, options_.port) ? options_.port : -1;
    }
    if (port_ <= 0) {
        std::fprintf(stderr, "error while building Tolvane: cannot listen on %s:%u\n", host.c_str(),
                     static_cast<unsigned>(options_.port));
        std::fflush(stderr);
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
            std::fprintf(stderr, "Failed to setup app: %s\n", current_error().text().c_str());
            std::fflush(stderr);
            loop_.stop();
            return;
        }
        listener_ = std::thread([this] {
            server_.listen_after_bind();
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
    // Lives until the process ends: detached threads may still reach it.
    auto* shell = new BrowserShell(std::move(options), std::move(handlers));
    shell->run();
}

}  // namespace tolvane::platform
