#pragma once
// A shell whose two windows keep the state a window manager would (shown,
// minimised, focused, size, limits, place) on a monitor that the test sets,
// with every request and event recorded in order. Each request can be made
// to fail. With it the assistant's window logic and the focus watcher run
// against an application that has its state but no background threads.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "platform/shell.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane::testing {

struct ModelWindowState {
    bool visible = false;
    bool minimized = false;
    bool focused = false;
    bool resizable = true;
    bool always_on_top = false;
    platform::LogicalSize size;
    std::optional<platform::LogicalSize> min_size;
    std::optional<platform::LogicalSize> max_size;
    std::optional<platform::PhysicalPosition> position;
};

class ModelShell;

class ModelWindow final : public platform::ShellWindow {
public:
    ModelWindow(ModelShell& shell, std::string label) : shell_(shell), label_(std::move(label)) {}

    std::string label() const override { return label_; }
    void show() override;
    void hide() override;
    void minimize() override;
    void unminimize() override;
    void set_focus() override;
    void set_resizable(bool resizable) override;
    void set_size(platform::LogicalSize size) override;
    void set_min_size(std::optional<platform::LogicalSize> size) override;
    void set_max_size(std::optional<platform::LogicalSize> size) override;
    void set_position(platform::PhysicalPosition position) override;
    void set_always_on_top(bool on_top) override;
    bool is_visible() override;
    bool is_minimized() override;
    bool is_focused() override;
    std::optional<platform::MonitorInfo> current_monitor() override;
    void emit(std::string_view event, const Json& payload) override;

private:
    ModelShell& shell_;
    std::string label_;
};

class ModelShell final : public platform::Shell {
public:
    ModelShell();

    std::shared_ptr<platform::ShellWindow> window(std::string_view label) override;
    std::vector<std::shared_ptr<platform::ShellWindow>> windows() override;
    std::optional<platform::MonitorInfo> primary_monitor() override;
    void emit_all(std::string_view event, const Json& payload) override;
    void register_shortcut(const std::string& shortcut) override;
    void unregister_all_shortcuts() override;
    std::optional<std::string> open_dialog(const platform::OpenDialogOptions&) override { return std::nullopt; }
    void post(std::function<void()> work) override { work(); }
    bool on_loop_thread() const override { return true; }
    bool request_exit(int) override { return true; }
    [[noreturn]] void exit_now(int) override { std::abort(); }
    std::optional<std::filesystem::path> resource_dir() override { return std::nullopt; }

    // ---- What the test sets
    // Removes a window, as if it had never been made.
    void remove_window(const std::string& label);
    // Requests ("main:minimize") and queries ("main:is-focused?") that fail.
    void fail(const std::string& what) { failing_.insert(what); }
    // Shortcut texts the service refuses, with the text it answers.
    void refuse_shortcut(const std::string& shortcut) { refused_shortcuts_.insert(shortcut); }
    void set_monitor_of_window(std::optional<platform::MonitorInfo> monitor) { window_monitor_ = monitor; }
    void set_primary_monitor(std::optional<platform::MonitorInfo> monitor) { primary_monitor_ = monitor; }
    // Changes a window's state directly, as the user or window manager would.
    template <typename F>
    void change(const std::string& label, F&& fn) {
        std::lock_guard lock(mutex_);
        fn(states_.at(label));
    }

    // ---- What happened
    ModelWindowState state(const std::string& label);
    // "label:request" in order, e.g. "assistant:show", and "label event payload"
    // for events ("assistant assistant-mode \"dot\"", "* theme-changed ...").
    std::vector<std::string> log();
    std::vector<std::string> events();
    std::vector<std::string> shortcuts();
    void clear_log();

private:
    friend class ModelWindow;
    void record(const std::string& entry);
    void check(const std::string& what);

    std::mutex mutex_;
    std::vector<std::shared_ptr<ModelWindow>> windows_;
    std::map<std::string, ModelWindowState> states_;
    std::set<std::string> failing_;
    std::set<std::string> refused_shortcuts_;
    std::vector<std::string> shortcuts_;
    std::optional<platform::MonitorInfo> window_monitor_;
    std::optional<platform::MonitorInfo> primary_monitor_;
    std::vector<std::string> log_;
    std::vector<std::string> events_;
};

// An application with its state on a fresh index and the assistant's
// commands and hooks installed; nothing runs in the background.
class AssistantFixture {
public:
    AssistantFixture();
    ~AssistantFixture();
    AssistantFixture(const AssistantFixture&) = delete;
    AssistantFixture& operator=(const AssistantFixture&) = delete;

    ModelShell& shell() { return *shell_; }
    const AppHandle& app() const { return app_; }
    AppState& state() const { return app_->state(); }
    platform::CommandAnswer call(const std::string& name, Json args = Json::object());
    void put_setting(std::string_view key, std::string_view value);
    std::optional<std::string> setting(std::string_view key);

private:
    TempDir home_{"desktop"};
    std::unique_ptr<ModelShell> shell_;
    AppHandle app_;
};

}  // namespace tolvane::testing
