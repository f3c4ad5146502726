#pragma once
// The application shell as the back end sees it: windows looked up by label,
// events pushed to the pages, the dialog and global-shortcut services, the
// event loop and the way out. Two hosts implement it: the desktop host (GTK
// windows with web views) and the browser host (pages served on loopback).
//
// Failures of window requests and services are thrown as Error carrying the
// shell's own text.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/json_text.h"

namespace tolvane::platform {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kAssistantWindow = "assistant";

struct LogicalSize {
    double width = 0;
    double height = 0;
    bool operator==(const LogicalSize&) const = default;
};

// The assistant window's size as a pill, its first shape: what the hosts
// open it at and what the application places for the "pill" mode.
inline constexpr LogicalSize kAssistantPillSize{372, 72};

struct PhysicalPosition {
    int x = 0;
    int y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};

struct MonitorInfo {
    int x = 0;  // physical pixels
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    double scale_factor = 1.0;
};

class ShellWindow {
public:
    virtual ~ShellWindow() = default;

    virtual std::string label() const = 0;

    // Requests; each throws Error with the shell's text when refused.
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void minimize() = 0;
    virtual void unminimize() = 0;
    virtual void set_focus() = 0;
    virtual void set_resizable(bool resizable) = 0;
    virtual void set_size(LogicalSize size) = 0;
    virtual void set_min_size(std::optional<LogicalSize> size) = 0;
    virtual void set_max_size(std::optional<LogicalSize> size) = 0;
    virtual void set_position(PhysicalPosition position) = 0;
    virtual void set_always_on_top(bool on_top) = 0;

    // Queries; each throws Error when the shell cannot answer.
    virtual bool is_visible() = 0;
    virtual bool is_minimized() = 0;
    virtual bool is_focused() = 0;
    // The monitor that holds the window, none when the shell cannot tell.
    virtual std::optional<MonitorInfo> current_monitor() = 0;

    // Sends the event to this window's page. Throws Error when it cannot.
    virtual void emit(std::string_view event, const Json& payload) = 0;
};

// ---- Files of the pages ----------------------------------------------------

// A file of the embedded front end, ready to send to a page.
struct ServedFile {
    std::string body;
    std::string media_type;               // e.g. "text/html; charset=utf-8"
    std::string content_security_policy;  // set for pages, empty otherwise (no header)
};

// What a host asks for each path a page loads; none when there is no such file.
using ServeFile = std::function<std::optional<ServedFile>(std::string_view path)>;

// ---- Command calls -------------------------------------------------------

// The one answer of a call: a JSON value, or an error text.
struct CommandAnswer {
    bool ok = true;
    Json value;         // when ok, unless written
    JsonText written;   // when ok: the value already in compact form (value is then null)
    std::string error;  // when not ok

    static CommandAnswer success(Json value) { return CommandAnswer{true, std::move(value), nullptr, {}}; }
    static CommandAnswer success_written(JsonText written) {
        return CommandAnswer{true, nullptr, std::move(written), {}};
    }
    static CommandAnswer failure(std::string text) { return CommandAnswer{false, nullptr, nullptr, std::move(text)}; }

    // The value in compact form: the written text itself when there is one.
    JsonText text() const { return written ? written : std::make_shared<const std::string>(json_compact(value)); }
};

// Delivers the answer of one call to its caller, exactly once: later answers
// are dropped, and a call whose every copy of the responder goes away
// unanswered is answered with a failure so that no caller waits for ever.
class Responder {
public:
    using Deliver = std::function<void(CommandAnswer)>;

    Responder() = default;
    Responder(std::string command, Deliver deliver);

    void resolve(Json value) const { answer(CommandAnswer::success(std::move(value))); }
    void resolve_written(JsonText written) const { answer(CommandAnswer::success_written(std::move(written))); }
    void reject(std::string text) const { answer(CommandAnswer::failure(std::move(text))); }
    void answer(CommandAnswer answer) const;
    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The arguments as the caller sent them: a JSON value (as a rule an object),
// or a raw byte payload.
using CommandPayload = std::variant<Json, std::string>;

struct CommandCall {
    std::string name;
    CommandPayload args = Json::object();
    std::string window;  // label of the calling window
    Responder responder;
};

// ---- Events of windows and of the loop -----------------------------------

struct WindowEvent {
    enum class Kind { close_requested, focus_changed, other };
    Kind kind = Kind::other;
    bool focused = false;  // for focus_changed

    // A close request goes ahead unless a handler vetoes it.
    void prevent_close() { close_prevented = true; }
    bool close_prevented = false;
};

struct RunEvent {
    enum class Kind { exit_requested, other };
    Kind kind = Kind::other;
    std::optional<int> exit_code;  // for exit_requested

    // An exit request goes ahead unless a handler vetoes it.
    void prevent_exit() { exit_prevented = true; }
    bool exit_prevented = false;
};

struct ShortcutEvent {
    enum class State { pressed, released };
    std::string shortcut;
    State state = State::pressed;
};

struct OpenDialogOptions {
    std::string title;
    bool directory = false;
    bool multiple = false;
};

// ---- The shell -----------------------------------------------------------

class Shell {
public:
    virtual ~Shell() = default;

    // The window with this label, null when there is none.
    virtual std::shared_ptr<ShellWindow> window(std::string_view label) = 0;
    virtual std::vector<std::shared_ptr<ShellWindow>> windows() = 0;
    virtual std::optional<MonitorInfo> primary_monitor() = 0;

    // Sends the event to every window's page. Throws Error when it cannot.
    virtual void emit_all(std::string_view event, const Json& payload) = 0;
    // Sends the event to the page of one window; Error when there is none.
    void emit_to(std::string_view label, std::string_view event, const Json& payload);

    // Global-shortcut service. A refused registration throws Error with the
    // service's text.
    virtual void register_shortcut(const std::string& shortcut) = 0;
    virtual void unregister_all_shortcuts() = 0;

    // Dialog service: the chosen path, none when the user cancelled.
    virtual std::optional<std::string> open_dialog(const OpenDialogOptions& options) = 0;

    // Runs `work` on the event-loop thread, after what is queued already.
    virtual void post(std::function<void()> work) = 0;
    virtual bool on_loop_thread() const = 0;
    // Asks the loop to end with `code`; the run-event handler sees the
    // request first and may veto it. False when the loop is already gone.
    virtual bool request_exit(int code) = 0;
    // Cleans up and ends the process with `code` at once.
    [[noreturn]] virtual void exit_now(int code) = 0;

    // The folder of the program's resources, none when it cannot be told.
    virtual std::optional<std::filesystem::path> resource_dir() = 0;
};

// What the back end gives a host to run: its hooks into the application.
struct ShellHandlers {
    // Called in this instance when the program is launched again.
    std::function<void(const std::vector<std::string>& args, const std::string& cwd)> on_second_instance;
    std::function<void(const ShortcutEvent&)> on_shortcut;
    // Runs once on the loop thread after the windows exist and before any
    // window event or command; a thrown Error stops the start-up.
    std::function<void(Shell&)> setup;
    std::function<void(ShellWindow&, WindowEvent&)> on_window_event;
    // True when the call was taken (and will be answered); false when the
    // command is unknown, and the shell answers "Command {} not found".
    std::function<bool(CommandCall&)> on_command;
    std::function<void(RunEvent&)> on_run_event;
};

// The shell's answer for a command name that no handler took.
std::string command_not_found_text(std::string_view name);

}  // namespace tolvane::platform
