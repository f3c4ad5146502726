/*
 * Stands in for the desktop shell by logging calls instead of showing windows. The windows write
 * to lists owned by the shell, under its mutex_, so the requests of both form one ordered log. An
 * exit request runs the handler on the caller's thread and, unless prevented, holds that caller
 * until release_exits.
 */
#include "tests/app/fake_shell.h"

#include <cstdlib>

#include "base/error.h"

namespace tolvane::testing {

// Entries read like "main:show". It takes the mutex itself, so callers lock only after it returns.
void FakeWindow::record(const std::string& request) {
    std::lock_guard lock(shell_.mutex_);
    shell_.requests_.push_back(label_ + ":" + request);
}

void FakeWindow::show() {
    record("show");
    std::lock_guard lock(shell_.mutex_);
    visible_ = true;
}

void FakeWindow::hide() {
    record("hide");
    // The refused request is already logged, and the window stays visible.
    if (refuse_hide) throw Error("hide refused");
    std::lock_guard lock(shell_.mutex_);
    visible_ = false;
}

bool FakeWindow::is_visible() {
    std::lock_guard lock(shell_.mutex_);
    return visible_;
}

void FakeWindow::emit(std::string_view event, const Json& payload) {
    std::lock_guard lock(shell_.mutex_);
    shell_.events_.push_back(SentEvent{label_, std::string(event), payload});
}

FakeShell::FakeShell() {
    // windows_ does not change after this, so lookups read it without the lock.
    windows_.push_back(std::make_shared<FakeWindow>(*this, "main", true));
    windows_.push_back(std::make_shared<FakeWindow>(*this, "assistant", false));
}

std::shared_ptr<platform::ShellWindow> FakeShell::window(std::string_view label) {
    for (auto& w : windows_) {
        if (w->label() == label) return w;
    }
    return nullptr;
}

std::vector<std::shared_ptr<platform::ShellWindow>> FakeShell::windows() { return {windows_.begin(), windows_.end()}; }

void FakeShell::emit_all(std::string_view event, const Json& payload) {
    std::lock_guard lock(mutex_);
    // One entry for the whole shell, not one for each window.
    events_.push_back(SentEvent{"*", std::string(event), payload});
}

bool FakeShell::request_exit(int code) {
    ++exit_requests_;
    platform::RunEvent event;
    event.kind = platform::RunEvent::Kind::exit_requested;
    event.exit_code = code;
    // Called without the lock, so the handler may use the shell and its windows.
    if (on_run_event) on_run_event(event);
    if (!event.exit_prevented) {
        std::unique_lock lock(mutex_);
        exit_code_ = code;
        // Wakes wait_for_exit, which shares this condition variable with the held callers.
        exited_.notify_all();
        // In a real shell the process ends here, and the caller with it;
        // here the caller waits until the test ends.
        exited_.wait(lock, [&] { return released_; });
    }
    return true;
}

void FakeShell::release_exits() {
    std::lock_guard lock(mutex_);
    // Stays set, so a later exit no longer blocks.
    released_ = true;
    exited_.notify_all();
}

void FakeShell::exit_now(int) { std::abort(); }

std::vector<std::string> FakeShell::requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<SentEvent> FakeShell::events() {
    std::lock_guard lock(mutex_);
    return events_;
}

void FakeShell::clear_events() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

std::optional<int> FakeShell::exit_code() {
    std::lock_guard lock(mutex_);
    return exit_code_;
}

std::optional<int> FakeShell::wait_for_exit(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    exited_.wait_for(lock, wait, [&] { return exit_code_.has_value(); });
    // Still empty when the wait ran out.
    return exit_code_;
}

bool FakeShell::window_visible(const std::string& label) {
    auto w = window(label);
    return w && w->is_visible();
}

}  // namespace tolvane::testing
