#include "app/commands/test_commands.h"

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

Json test_hold_busy_command(const AppHandle& app, const CommandArgs&) {
    AppState& state = app->state();
    std::lock_guard lock(g_holds_mutex);
    g_holds.push_back(std::make_unique<BusyGuard>(state));
    return Json(g_holds.size());
}

Json test_release_busy_command(const AppHandle& app, const CommandArgs&) {
    app->state();
    std::lock_guard lock(g_holds_mutex);
    if (!g_holds.empty()) g_holds.pop_back();
    return Json(g_holds.size());
}

Json test_fail_command(const AppHandle&, const CommandArgs& args) {
    const std::string kind = args.text("kind");
    if (kind == "fault") throw std::logic_error("test fault");
    // Failures that carry a library's own words.
    if (kind == "memory") throw std::bad_alloc();
    if (kind == "range") return Json(std::vector<int>().at(7));
    throw Error("test failure");
}

}  // namespace

bool test_commands_enabled() {
    const char* flag = std::getenv(std::string(kTestCommandsVariable).c_str());
    return flag && std::string_view(flag) == "1";
}

void register_test_commands(CommandTable& table) {
    table.add_uncatalogued("test_hold_busy", CommandMode::sync, test_hold_busy_command);
    table.add_uncatalogued("test_release_busy", CommandMode::sync, test_release_busy_command);
    table.add_uncatalogued("test_fail", CommandMode::async, test_fail_command);
    table.add_uncatalogued("test_fail_now", CommandMode::sync, test_fail_command);
}

}  // namespace tolvane
