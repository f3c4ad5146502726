#pragma once
// The browser host's window model. A browser cannot show, hide, size or
// place a page's window, so each request is accepted, kept as state and
// recorded; the back end's window logic runs against this state as it would
// against real windows, and tests read it back as JSON.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.h"

namespace tolvane::platform {

struct BrowserWindowState {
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

// Sends an event to the pages of one window.
using WindowEventSink = std::function<void(const std::string& label, std::string_view event, const Json& payload)>;

class BrowserWindows {
public:
    // "main" (shown and focused) and "assistant" (hidden, fixed size, on
    // top), as the application configuration has them.
    explicit BrowserWindows(WindowEventSink emit);

    std::shared_ptr<ShellWindow> window(std::string_view label) const;
    std::vector<std::shared_ptr<ShellWindow>> all() const;

    // Changes the state of window `label` and records `request`.
    void change(const std::string& label, const std::string& request,
                const std::function<void(BrowserWindowState&)>& apply);
    BrowserWindowState state(const std::string& label) const;
    // The global-shortcut service's registrations, recorded as the shell's
    // own requests.
    void add_shortcut(const std::string& shortcut);
    void clear_shortcuts();

    void emit(const std::string& label, std::string_view event, const Json& payload) const;

    // {"windows": [...], "shortcuts": [...], "requests": [{window, request}]}
    Json to_json() const;

private:
    void record_locked(const std::string& window, std::string request);

    WindowEventSink emit_;
    std::vector<std::shared_ptr<ShellWindow>> windows_;
    mutable std::mutex mutex_;
    std::map<std::string, BrowserWindowState> states_;
    std::vector<std::string> shortcuts_;
    std::deque<Json> requests_;
};

}  // namespace tolvane::platform
