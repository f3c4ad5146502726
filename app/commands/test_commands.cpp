/*
 * Keeps two independent pieces of process-wide state, each behind its own mutex: a stack of busy
 * guards, and a count of waiting calls with a release flag. The hold commands push and pop guards,
 * while a waiting call sleeps on the condition variable until another command sets the flag. The
 * failing command touches neither and just throws what its argument asks for.
 */
#include "app/commands/test_commands.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app.h"

namespace tolvane {

namespace {

std::mutex g_holds_mutex;
std::vector<std::unique_ptr<BusyGuard>> g_holds;

// Calls of test_wait wait for the next release, or at most this long.
constexpr std::chrono::seconds kLongestTestWait{120};
std::mutex g_waits_mutex;
std::condition_variable g_waits_released;
// Set by the first release and not cleared afterwards, so a test_wait that starts later returns at
// once.
bool g_released = false;
std::size_t g_waiting = 0;

Json test_wait_command(const AppHandle&, const CommandArgs&) {
    std::unique_lock lock(g_waits_mutex);
    ++g_waiting;
    // The wait gives up the mutex while it sleeps, so the release and count commands can get in.
    // The predicate covers spurious wakeups and a release that came first; a timeout also ends in
    // a normal null answer.
    g_waits_released.wait_for(lock, kLongestTestWait, [] { return g_released; });
    --g_waiting;
    return nullptr;
}

Json test_release_waits_command(const AppHandle&, const CommandArgs&) {
    std::lock_guard lock(g_waits_mutex);
    // Read under the mutex that each waiter needs to lower the count, so three sleeping calls
    // answer 3 even though they wake right after.
    const std::size_t released = g_waiting;
    g_released = true;
    g_waits_released.notify_all();
    return Json(released);
}

Json test_waiting_command(const AppHandle&, const CommandArgs&) {
    std::lock_guard lock(g_waits_mutex);
    return Json(g_waiting);
}

Json test_hold_busy_command(const AppHandle& app, const CommandArgs&) {
    AppState& state = app->state();
    std::lock_guard lock(g_holds_mutex);
    g_holds.push_back(std::make_unique<BusyGuard>(state));
    return Json(g_holds.size());
}

Json test_release_busy_command(const AppHandle& app, const CommandArgs&) {
    app->state();
    std::lock_guard lock(g_holds_mutex);
    // A release without a hold changes nothing and answers 0.
    if (!g_holds.empty()) g_holds.pop_back();
    return Json(g_holds.size());
}

Json test_fail_command(const AppHandle&, const CommandArgs& args) {
    const std::string kind = args.text("kind");
    if (kind == "fault") throw std::logic_error("test fault");
    // Failures that carry a library's own words.
    if (kind == "memory") throw std::bad_alloc();
    // The vector is empty, so at() throws std::out_of_range and no value is returned.
    if (kind == "range") return Json(std::vector<int>().at(7));
    // Reached by "error" and by any kind not matched above.
    throw Error("test failure");
}

}  // namespace

bool test_command_has_reserve(std::string_view name) { return name == "test_release_waits" || name == "test_waiting"; }

bool test_commands_enabled() {
    const char* flag = std::getenv(std::string(kTestCommandsVariable).c_str());
    return flag && std::string_view(flag) == "1";
}

void register_test_commands(CommandTable& table) {
    table.add_uncatalogued("test_hold_busy", CommandMode::sync, test_hold_busy_command);
    table.add_uncatalogued("test_release_busy", CommandMode::sync, test_release_busy_command);
    // The same handler is registered in both modes, so a failure can be provoked inside a task and
    // in a direct call.
    table.add_uncatalogued("test_fail", CommandMode::async, test_fail_command);
    table.add_uncatalogued("test_fail_now", CommandMode::sync, test_fail_command);
    table.add_uncatalogued("test_wait", CommandMode::async, test_wait_command);
    table.add_uncatalogued("test_release_waits", CommandMode::sync, test_release_waits_command);
    table.add_uncatalogued("test_waiting", CommandMode::sync, test_waiting_command);
}

}  // namespace tolvane
