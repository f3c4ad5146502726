#pragma once
// An in-process shell for tests of the command layer: windows that record
// what was asked of them, events kept per window, and an exit request that
// runs the run-event handler at once and records whether it went ahead.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell.h"

namespace tolvane::testing {

struct SentEvent {
    std::string window;  // "*" when sent to every window
    std::string event;
    Json payload;
};

class FakeShell;

class FakeWindow final : public platform::ShellWindow {
public:
    FakeWindow(FakeShell& shell, std::string label, bool visible)
        : shell_(shell), label_(std::move(label)), visible_(visible) {}

    std::string label() const override { return label_; }
    void show() override;
    void hide() override;
    void minimize() override { record("minimize"); }
    void unminimize() override { record("unminimize"); }
    void set_focus() override { record("set-focus"); }
    void set_resizable(bool) override { record("set-resizable"); }
    void set_size(platform::LogicalSize) override { record("set-size"); }
    void set_min_size(std::optional<platform::LogicalSize>) override { record("set-min-size"); }
    void set_max_size(std::optional<platform::LogicalSize>) override { record("set-max-size"); }
    void set_position(platform::PhysicalPosition) override { record("set-position"); }
    void set_always_on_top(bool) override { record("set-always-on-top"); }
    bool is_visible() override;
    bool is_minimized() override { return false; }
    bool is_focused() override { return false; }
    std::optional<platform::MonitorInfo> current_monitor() override { return std::nullopt; }
    void emit(std::string_view event, const Json& payload) override;

    std::atomic<bool> refuse_hide{false};

private:
    void record(const std::string& request);
    FakeShell& shell_;
    std::string label_;
    bool visible_;
};

class FakeShell final : public platform::Shell {
public:
    FakeShell();

    std::shared_ptr<platform::ShellWindow> window(std::string_view label) override;
    std::vector<std::shared_ptr<platform::ShellWindow>> windows() override;
    std::optional<platform::MonitorInfo> primary_monitor() override { return std::nullopt; }
    void emit_all(std::string_view event, const Json& payload) override;
    void register_shortcut(const std::string&) override {}
    void unregister_all_shortcuts() override {}
    std::optional<std::string> open_dialog(const platform::OpenDialogOptions&) override { return std::nullopt; }
    void post(std::function<void()> work) override { work(); }
    bool on_loop_thread() const override { return true; }
    // Runs the run-event handler now. When the exit goes ahead, records its
    // code and does not return before release_exits, as the process would
    // end there: call it only from threads the test does not wait for.
    bool request_exit(int code) override;
    // Lets the callers of an exit that went ahead return, at the test's end.
    void release_exits();
    [[noreturn]] void exit_now(int code) override;
    std::optional<std::filesystem::path> resource_dir() override { return std::nullopt; }

    std::function<void(platform::RunEvent&)> on_run_event;

    // What happened, in order.
    std::vector<std::string> requests();
    std::vector<SentEvent> events();
    void clear_events();
    int exit_requests() const { return exit_requests_.load(); }
    std::optional<int> exit_code();
    // Waits until an exit went ahead, at most `wait`.
    std::optional<int> wait_for_exit(std::chrono::milliseconds wait);
    bool window_visible(const std::string& label);

private:
    friend class FakeWindow;
    std::mutex mutex_;
    std::condition_variable exited_;
    std::vector<std::shared_ptr<FakeWindow>> windows_;
    std::vector<std::string> requests_;
    std::vector<SentEvent> events_;
    std::optional<int> exit_code_;
    bool released_ = false;
    std::atomic<int> exit_requests_{0};
};

}  // namespace tolvane::testing
