/*
 * Turns HTTP requests to the loopback host into command calls, window events, event streams and
 * page files. install gives the server two rules for judging request heads, header_acceptable and
 * lane, and puts admit in front of the routes, so Host, Origin, method and key are settled before
 * a handler runs. The handlers for calls and window events read their own bodies, then wait on
 * callbacks in targets_ for the result, while an event stream pulls its frames from the shared
 * hub. The port has to be set before requests come in, because the Host and Origin checks compare
 * against port_.
 */
#include "platform/shell/browser_routes.h"

#include <array>
#include <memory>

#include <fmt/format.h>

#include "base/diagnostics.h"
#include "base/error.h"
#include "base/text.h"
#include "platform/shell/browser_host.h"
#include "platform/shell/builtin_calls.h"

namespace tolvane::platform {

namespace {

constexpr const char* kKeyHeader = "Tolvane-Key";
// Names the window a call comes from; handle_ipc takes the main window when the header is absent.
constexpr const char* kWindowHeader = "Tolvane-Window";

// The shell's built-in calls the browser host answers: none. Its pages
// listen to events on /events and have a path typed in place of the system
// chooser, so every built-in name is refused.
struct BrowserBuiltin {
    std::string_view name;
};
constexpr std::array<BrowserBuiltin, 0> kBrowserBuiltins{};

void plain(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_content(text, "text/plain; charset=utf-8");
}

void forbid(httplib::Response& res) { plain(res, 403, "Forbidden"); }

std::string too_large_text() {
    // The division is whole-number, so a limit that is not a full count of MiB would be shown
    // rounded down.
    return fmt::format("This request is too large: Tolvane takes at most {} MiB at once.",
                       kMaxRequestBody / (1024 * 1024));
}

// The request's body, read up to kMaxRequestBody; none, with the answer
// set, when it is larger.
std::optional<std::string> read_body(const httplib::Request& req, httplib::Response& res,
                                     const httplib::ContentReader& reader) {
    if (req.has_header("Content-Length")) {
        // Said up front: refused without reading a byte of it.
        const std::string declared = req.get_header_value("Content-Length");
        std::size_t length = 0;
        bool too_large = false;
        // Reads leading digits and stops at the first other character. The limit is tested after
        // each digit, so length is never multiplied once it is past the limit and cannot overflow,
        // however long the number. With 16 MiB (16777216), "99999999" is still within bounds at
        // seven digits and refused at the eighth; exactly 16777216 passes.
        for (char c : declared) {
            if (c < '0' || c > '9') break;
            length = length * 10 + static_cast<std::size_t>(c - '0');
            if (length > kMaxRequestBody) {
                too_large = true;
                break;
            }
        }
        if (too_large) {
            // Bytes of the body may still be unread on this connection, so the client is told not
            // to send another request over it.
            res.set_header("Connection", "close");
            plain(res, 413, too_large_text());
            return std::nullopt;
        }
    }
    std::string body;
    bool too_large = false;
    // Counts what really arrives, which covers a chunked body that declares no length. The size is
    // tested before the append, so body never grows past the limit.
    const bool complete = reader([&](const char* data, std::size_t size) {
        if (body.size() + size > kMaxRequestBody) {
            too_large = true;
            return false;
        }
        body.append(data, size);
        return true;
    });
    // Must come before the test of complete: stopping the reader for size also makes it report
    // failure, and the answer would then be 400 instead of 413.
    if (too_large) {
        res.set_header("Connection", "close");
        plain(res, 413, too_large_text());
        return std::nullopt;
    }
    if (!complete) {
        plain(res, 400, "The request ended before its body did.");
        return std::nullopt;
    }
    return body;
}

// Sends `body` as it is, without a copy. A sized provider also keeps the
// library from compressing it for each request: over the loopback that
// costs far more than it saves (Brotli of the largest script, or of a long
// answer, takes seconds).
void send_shared(httplib::Response& res, std::shared_ptr<const std::string> body, const std::string& media_type) {
    // The library calls the provider after the handler has returned; the captured shared pointer
    // keeps the bytes alive until then.
    res.set_content_provider(body->size(), media_type,
                             [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 return sink.write(body->data() + offset, length);
                             });
}

// Paths that need the key. "/events" is matched exactly, the other two by prefix, so a new route
// under "/shell/" is covered without a change here.
bool is_protected(const std::string& path) {
    return path.starts_with("/ipc/") || path == "/events" || path.starts_with("/shell/");
}

}  // namespace

// The port is part of the match: on port 8080 "LOCALHOST:8080" passes, while "localhost" alone or
// an empty value does not.
bool BrowserRoutes::own_host(std::string_view value) const {
    const std::string host = ascii_lower(value);
    return host == fmt::format("127.0.0.1:{}", port_) || host == fmt::format("localhost:{}", port_);
}

// Exact match with scheme and port, so the "null" origin that browsers send for opaque pages is
// refused.
bool BrowserRoutes::own_origin(std::string_view value) const {
    const std::string origin = ascii_lower(value);
    return origin == fmt::format("http://127.0.0.1:{}", port_) || origin == fmt::format("http://localhost:{}", port_);
}

// Judges one header by itself and accepts names it has no rule for. It cannot notice that a header
// is absent; admit does that later.
bool BrowserRoutes::header_acceptable(std::string_view name, std::string_view raw) const {
    // Compared as the HTTP library will hand the value over: percent-decoded.
    auto is = [&](std::string_view wanted) { return ascii_lower(name) == wanted; };
    if (is("tolvane-key")) {
        // Both sides are decoded once: for the key "a%2fb" the raw value becomes "a/b", and
        // invoke_key_matches_header decodes the key to "a/b" too.
        return invoke_key_matches_header(httplib::detail::decode_url(std::string(raw), false), targets_.invoke_key);
    }
    if (is("host")) return own_host(httplib::detail::decode_url(std::string(raw), false));
    if (is("origin")) return own_origin(httplib::detail::decode_url(std::string(raw), false));
    return true;
}

RequestLane BrowserRoutes::lane(std::string_view method, std::string_view target) const {
    // Cuts off the query and decodes the rest, so an encoded path lands in the same lane as its
    // plain form. "/ipc/save?x=1" gives "/ipc/save", and dropping the five characters of "/ipc/"
    // leaves "save".
    const std::string path = httplib::detail::decode_url(std::string(target.substr(0, target.find('?'))), false);
    if (method == "POST" && path.starts_with("/ipc/")) {
        const bool reserved = targets_.reserved_command && targets_.reserved_command(std::string_view(path).substr(5));
        return reserved ? RequestLane::reserved : RequestLane::general;
    }
    // The pages, the event stream and the shell's own state answer at once.
    return RequestLane::reserved;
}

bool BrowserRoutes::key_in_header(const httplib::Request& req) const {
    return req.has_header(kKeyHeader) &&
           invoke_key_matches_header(req.get_header_value(kKeyHeader), targets_.invoke_key);
}

bool BrowserRoutes::key_in_query(const httplib::Request& req) const {
    // Unlike the header, the query value is compared with the key as it stands, since a client
    // encodes it once for the URL and the library undoes that once: "a%2fb" travels as "a%252fb".
    return req.has_param("key") && secrets_equal(req.get_param_value("key"), targets_.invoke_key);
}

// On false the answer is already written to res; on true res is untouched and routing goes on. A
// missing Origin is accepted, but a missing Host reads as empty and is refused.
bool BrowserRoutes::admit(const httplib::Request& req, httplib::Response& res) const {
    // Only pages of this host may talk to it: another site's page (by its
    // Origin) or a foreign name pointing at loopback (by the Host) is
    // refused before anything runs.
    const bool foreign_origin = req.has_header("Origin") && !own_origin(req.get_header_value("Origin"));
    if (!own_host(req.get_header_value("Host")) || foreign_origin) {
        forbid(res);
        return false;
    }
    const bool post = req.method == "POST";
    if (!post && req.method != "GET" && req.method != "HEAD") {
        plain(res, 405, "Tolvane answers GET and POST only.");
        return false;
    }
    // Pages load without a key: the announced address carries it in the fragment, which a browser
    // does not send to the server. POST has no unprotected route, hence the 404.
    if (!is_protected(req.path)) {
        if (post) plain(res, 404, "Not found");
        return !post;
    }
    // The key, where each route carries it: a header on calls, the query
    // on the event stream (a browser's EventSource sends no headers).
    bool keyed = false;
    // The method counts as part of the key check, so a GET on a call path gets 403 even with the
    // right key.
    if (req.path.starts_with("/ipc/") || req.path == "/shell/window-event") {
        keyed = post && key_in_header(req);
    } else if (req.path == "/events") {
        keyed = !post && key_in_query(req);
    } else {
        keyed = !post && (key_in_query(req) || key_in_header(req));
    }
    if (!keyed) forbid(res);
    return keyed;
}

// The handlers capture this, so the routes must outlive the server's use of them. Installing
// before the port is known is fine, as port_ is read when a request is checked.
void BrowserRoutes::install(GatedServer& server) {
    pool_ = &server.pool();
    server.set_rules(GateRules{
        [this](std::string_view name, std::string_view value) { return header_acceptable(name, value); },
        [this](std::string_view method, std::string_view target) { return lane(method, target); }, targets_.head_wait});
    // The routes read their bodies themselves, within kMaxRequestBody.
    server.set_payload_max_length(kMaxRequestBody);
    // Handled ends the request with the answer admit wrote; Unhandled lets the routes below be
    // tried.
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        return admit(req, res) ? httplib::Server::HandlerResponse::Unhandled
                               : httplib::Server::HandlerResponse::Handled;
    });
    // The group captures everything after "/ipc/", slashes included, as the command name. It needs
    // at least one character, so "/ipc/" alone matches no POST route.
    server.Post(R"(/ipc/(.+))", httplib::Server::HandlerWithContentReader(
                                    [this](const httplib::Request& req, httplib::Response& res,
                                           const httplib::ContentReader& body) { handle_ipc(req, res, body); }));
    server.Post("/shell/window-event",
                httplib::Server::HandlerWithContentReader(
                    [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& body) {
                        handle_window_event(req, res, body);
                    }));
    server.Get("/events", [this](const httplib::Request& req, httplib::Response& res) { handle_events(req, res); });
    server.Get("/shell/windows", [this](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        Json state = targets_.windows->to_json();
        state["eventStreams"] = targets_.hub->size();
        res.set_content(json_compact(state), "application/json");
    });
    // Has to stay last among the GET routes: the library tries them in the order they were added,
    // and this pattern matches every path.
    server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) { handle_asset(req, res); });
}

void BrowserRoutes::handle_ipc(const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& reader) {
    const std::optional<std::string> body = read_body(req, res, reader);
    if (!body) return;
    CommandCall call;
    call.name = req.matches[1];
    call.window = req.has_header(kWindowHeader) ? req.get_header_value(kWindowHeader) : std::string(kMainWindow);
    res.set_header("Cache-Control", "no-store");
    // Decided before the arguments are parsed, so a refused name never reaches the loop thread.
    const CallDecision decision = check_call(call.name, CallOrigin{call.window, true}, kBrowserBuiltins);
    if (decision.refusal) return plain(res, 400, *decision.refusal);
    const std::string content_type = ascii_lower(req.get_header_value("Content-Type"));
    // Tested before the empty-body case, so an empty binary body stays binary and does not become
    // an empty object. The prefix match allows parameters after the type.
    if (content_type.starts_with("application/octet-stream")) {
        call.args = *body;
    } else if (body->empty()) {
        // An empty body is not valid JSON; a call without arguments is taken as {}.
        call.args = Json::object();
    } else {
        try {
            call.args = parse_json_strict(*body);
        } catch (...) {
            return plain(res, 400, "the arguments are not valid JSON: " + current_error().text());
        }
    }
    // Holds this request thread until the loop thread has answered, which is why lane keeps
    // ordinary calls apart from reserved ones. A shutdown comes back as a failed answer and so as
    // a 400.
    CommandAnswer answer = targets_.call(std::move(call));
    if (answer.ok) {
        res.status = 200;
        send_shared(res, answer.text(), "application/json");
    } else {
        plain(res, 400, answer.error);
    }
}

void BrowserRoutes::handle_events(const httplib::Request& req, httplib::Response& res) {
    const std::string label = req.has_param("window") ? req.get_param_value("window") : std::string(kMainWindow);
    if (!targets_.windows->window(label)) return plain(res, 404, fmt::format("window {} not found", label));
    // The stream's writer is a thread of its own, so the threads that
    // answer calls stay free however many streams are open.
    ConnectionPool* pool = pool_.load();
    // Asked before subscribing, so a refused stream leaves no client behind in the hub.
    if (pool == nullptr || !pool->leave_for_stream()) {
        return plain(res, 503, "Too many pages are following Tolvane's events. Close some of its tabs and reload.");
    }
    EventHub* hub = targets_.hub;
    // Paired with unsubscribe in the release callback below, which the library runs when the
    // response ends, whether it succeeded or not.
    auto client = hub->subscribe(label);
    res.set_header("Cache-Control", "no-store");
    // Asks a buffering reverse proxy to pass frames on as they come.
    res.set_header("X-Accel-Buffering", "no");
    res.set_chunked_content_provider(
        "text/event-stream",
        [hub, client](std::size_t, httplib::DataSink& sink) {
            // Three outcomes: no frame ends the stream in order, an empty frame means nothing is
            // due yet, and anything else is written out. Returning false makes the library give up
            // the connection.
            auto frame = hub->next(client);
            if (!frame) {
                sink.done();
                return true;
            }
            // Nothing due: go on while the client is still there, which the
            // server also looks at before each round.
            if (frame->empty()) return sink.is_writable();
            return sink.write(frame->data(), frame->size());
        },
        [hub, client](bool) { hub->unsubscribe(client); });
}

void BrowserRoutes::handle_window_event(const httplib::Request& req, httplib::Response& res,
                                        const httplib::ContentReader& reader) {
    const std::optional<std::string> body = read_body(req, res, reader);
    if (!body) return;
    std::string label;
    std::string kind;
    try {
        // A missing field or one that is not a string throws like broken JSON does, so all of them
        // get the same 400.
        Json parsed = parse_json_strict(*body);
        label = parsed.at("window").get<std::string>();
        kind = parsed.at("event").get<std::string>();
    } catch (...) {
        return plain(res, 400,
                     "expected {\"window\": label, \"event\": \"close-requested\" | \"focused\" | \"blurred\"}");
    }
    // Held until this handler returns: the work queued on the loop refers to the window by
    // reference, and window_event waits for it to finish.
    auto target = targets_.windows->window(label);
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
    const std::optional<bool> prevented = targets_.window_event(*target, event);
    // No value means the loop no longer takes work, which differs from false, a close that nobody
    // vetoed.
    if (!prevented) return plain(res, 503, "Tolvane is shutting down");
    res.set_content(json_compact(Json{{"closePrevented", *prevented}}), "application/json");
}

void BrowserRoutes::handle_asset(const httplib::Request& req, httplib::Response& res) {
    std::string path = req.path;
    if (path == "/") path = "/index.html";
    std::optional<ServedFile> file;
    report_failure(fmt::format("serving {}", path), [&] {
        if (targets_.serve_file) file = targets_.serve_file(path);
    });
    // Reached both when no file callback is set and when it has nothing for the path.
    if (!file) return plain(res, 404, "Not found");
    res.status = 200;
    // An empty policy sends no header at all.
    if (!file->content_security_policy.empty()) {
        res.set_header("Content-Security-Policy", file->content_security_policy);
    }
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    // A browser may keep a copy but must ask again before using it.
    res.set_header("Cache-Control", "no-cache");
    // The body is moved into shared ownership rather than copied, so file->body must not be read
    // after this.
    send_shared(res, std::make_shared<const std::string>(std::move(file->body)), file->media_type);
}

}  // namespace tolvane::platform
