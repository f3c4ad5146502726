/*
 * Models the host's two windows as plain state that can be read back as JSON. A request made on a
 * ShellWindow goes through BrowserWindow to BrowserWindows::change, which edits the state stored
 * under the window's label and logs the request in one locked step; state queries copy that state
 * back. Events bypass the state and go straight to the sink given at construction. The mutex
 * guards states, shortcuts and the log, while the window list is filled in the constructor and
 * only read afterwards.
 */
#include "platform/shell/browser_windows.h"

#include <fmt/format.h>

namespace tolvane::platform {

namespace {

// Most window requests kept for inspection.
constexpr std::size_t kRequestLogLimit = 2000;

// A handle holding only a label and a reference: all state lives in BrowserWindows, which must
// outlive every handle given out, even though those are shared pointers.
class BrowserWindow final : public ShellWindow {
public:
    BrowserWindow(BrowserWindows& windows, std::string label) : windows_(windows), label_(std::move(label)) {}

    std::string label() const override { return label_; }

    void show() override {
        change("show", [](BrowserWindowState& s) { s.visible = true; });
    }
    void hide() override {
        // Hiding also drops focus, as minimizing does; show and unminimize do not give it back, so
        // a caller that wants focus must ask with set_focus.
        change("hide", [](BrowserWindowState& s) {
            s.visible = false;
            s.focused = false;
        });
    }
    void minimize() override {
        change("minimize", [](BrowserWindowState& s) {
            s.minimized = true;
            s.focused = false;
        });
    }
    void unminimize() override {
        change("unminimize", [](BrowserWindowState& s) { s.minimized = false; });
    }
    void set_focus() override {
        change("set-focus", [](BrowserWindowState& s) { s.focused = true; });
    }
    void set_resizable(bool resizable) override {
        change(fmt::format("set-resizable {}", resizable), [&](BrowserWindowState& s) { s.resizable = resizable; });
    }
    void set_size(LogicalSize size) override {
        change(fmt::format("set-size {}x{}", size.width, size.height), [&](BrowserWindowState& s) { s.size = size; });
    }
    void set_min_size(std::optional<LogicalSize> size) override {
        // No value is stored as no limit and logged as "none"; a size of 300 by 200 is logged as
        // "set-min-size 300x200".
        change(size ? fmt::format("set-min-size {}x{}", size->width, size->height) : "set-min-size none",
               [&](BrowserWindowState& s) { s.min_size = size; });
    }
    void set_max_size(std::optional<LogicalSize> size) override {
        change(size ? fmt::format("set-max-size {}x{}", size->width, size->height) : "set-max-size none",
               [&](BrowserWindowState& s) { s.max_size = size; });
    }
    void set_position(PhysicalPosition position) override {
        change(fmt::format("set-position {},{}", position.x, position.y),
               [&](BrowserWindowState& s) { s.position = position; });
    }
    void set_always_on_top(bool on_top) override {
        change(fmt::format("set-always-on-top {}", on_top), [&](BrowserWindowState& s) { s.always_on_top = on_top; });
    }
    bool is_visible() override { return windows_.state(label_).visible; }
    bool is_minimized() override { return windows_.state(label_).minimized; }
    bool is_focused() override { return windows_.state(label_).focused; }
    std::optional<MonitorInfo> current_monitor() override { return std::nullopt; }
    void emit(std::string_view event, const Json& payload) override { windows_.emit(label_, event, payload); }

private:
    // The lambdas may capture the caller's arguments by reference because they run before this
    // call returns.
    void change(const std::string& request, const std::function<void(BrowserWindowState&)>& apply) {
        windows_.change(label_, request, apply);
    }

    BrowserWindows& windows_;
    std::string label_;
};

Json size_json(const std::optional<LogicalSize>& size) {
    if (!size) return nullptr;
    return Json{{"width", size->width}, {"height", size->height}};
}

}  // namespace

// Each window needs an entry in states_ under the same label, since lookups use at(), which throws
// for a missing one.
BrowserWindows::BrowserWindows(WindowEventSink emit) : emit_(std::move(emit)) {
    windows_.push_back(std::make_shared<BrowserWindow>(*this, std::string(kMainWindow)));
    windows_.push_back(std::make_shared<BrowserWindow>(*this, std::string(kAssistantWindow)));
    BrowserWindowState main;
    main.visible = true;
    main.focused = true;
    states_[std::string(kMainWindow)] = main;
    BrowserWindowState assistant;
    assistant.resizable = false;
    assistant.always_on_top = true;
    assistant.size = LogicalSize{372, 72};
    states_[std::string(kAssistantWindow)] = assistant;
}

std::shared_ptr<ShellWindow> BrowserWindows::window(std::string_view label) const {
    for (const auto& w : windows_) {
        if (w->label() == label) return w;
    }
    return nullptr;
}

std::vector<std::shared_ptr<ShellWindow>> BrowserWindows::all() const { return windows_; }

// Runs apply with the mutex held, so apply must not call back into this object: the mutex is not
// recursive. An unknown label throws std::out_of_range before anything is changed or logged.
void BrowserWindows::change(const std::string& label, const std::string& request,
                            const std::function<void(BrowserWindowState&)>& apply) {
    std::lock_guard lock(mutex_);
    apply(states_.at(label));
    record_locked(label, request);
}

BrowserWindowState BrowserWindows::state(const std::string& label) const {
    std::lock_guard lock(mutex_);
    return states_.at(label);
}

void BrowserWindows::add_shortcut(const std::string& shortcut) {
    std::lock_guard lock(mutex_);
    // A shortcut added twice is listed twice.
    shortcuts_.push_back(shortcut);
    record_locked("shell", "register-shortcut " + shortcut);
}

void BrowserWindows::clear_shortcuts() {
    std::lock_guard lock(mutex_);
    shortcuts_.clear();
    record_locked("shell", "unregister-all-shortcuts");
}

// Takes no lock, so a sink that reads window state does not deadlock.
void BrowserWindows::emit(const std::string& label, std::string_view event, const Json& payload) const {
    emit_(label, event, payload);
}

// The caller must hold the mutex. The log keeps the newest entries: with 2000 stored, the next
// request pushes out the oldest and the count stays 2000.
void BrowserWindows::record_locked(const std::string& window, std::string request) {
    if (requests_.size() >= kRequestLogLimit) requests_.pop_front();
    requests_.push_back(Json{{"window", window}, {"request", std::move(request)}});
}

Json BrowserWindows::to_json() const {
    std::lock_guard lock(mutex_);
    Json list = Json::array();
    // Only label() is called on the windows here, as their state queries would lock the mutex this
    // function already holds.
    for (const auto& w : windows_) {
        const auto& s = states_.at(w->label());
        Json pos = nullptr;
        if (s.position) pos = Json{{"x", s.position->x}, {"y", s.position->y}};
        list.push_back(Json{{"label", w->label()},
                            {"visible", s.visible},
                            {"minimized", s.minimized},
                            {"focused", s.focused},
                            {"resizable", s.resizable},
                            {"alwaysOnTop", s.always_on_top},
                            {"size", size_json(s.size)},
                            {"minSize", size_json(s.min_size)},
                            {"maxSize", size_json(s.max_size)},
                            {"position", pos}});
    }
    Json requests = Json::array();
    for (const auto& r : requests_) requests.push_back(r);
    return Json{{"windows", std::move(list)}, {"shortcuts", shortcuts_}, {"requests", std::move(requests)}};
}

}  // namespace tolvane::platform
