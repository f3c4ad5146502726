/*
 * Starts, cancels and prepares scans: the handlers check their arguments and hand the work to the
 * scan host, the background jobs or the index. Cancelling goes through a flag in the application
 * state, which the command sets without waiting for a scan to react.
 */
#include "app/commands/scan_commands.h"

#include "app/commands/shell_commands.h"
#include "app/commands/test_commands.h"
#include "app/scan/app_scan_host.h"
#include "app/startup/background_jobs.h"
#include "base/diagnostics.h"
#include "core/scan/discover.h"
#include "core/scan/project_folders.h"
#include "core/scan/scan_runs.h"

namespace tolvane {

namespace {

// The answer is null and tells nothing about the outcome of the scan.
Json rescan_command(const AppHandle& app, const CommandArgs&) {
    spawn_full_scan(app);
    return nullptr;
}

Json remove_root_command(const AppHandle& app, const CommandArgs& args) {
    const std::int64_t id = args.integer("id");
    remove_root(*scan_host_of(app), id);
    return nullptr;
}

Json discover_command(const AppHandle& app, const CommandArgs& args) {
    const std::vector<std::string> paths = args.path_list("paths");
    // All paths are checked before discovery starts: with "/a" and "b" the call fails on "b" and
    // "/a" is not searched either.
    for (const auto& path : paths) require_full_folder_path(path);
    // End-to-end tests see progress from the first report on, whatever the
    // speed of the machine; people get it at a readable pace.
    const auto interval = test_commands_enabled() ? std::chrono::milliseconds(0) : kDiscoverProgressInterval;
    return discover(*scan_host_of(app), paths, interval);
}

Json cancel_scan_command(const AppHandle& app, const CommandArgs&) {
    // Returns at once, and does not tell whether a scan was running.
    app->state().scan_cancel.store(true);
    return nullptr;
}

Json scan_locations_command(const AppHandle& app, const CommandArgs&) {
    // Without the stored roots every suggestion is offered.
    std::vector<Root> roots;
    // The list is assigned only when the whole read succeeds, so after a failure it is empty and
    // never half filled.
    ignore_failure("reading the roots (every location counts as new then)",
                   [&] { roots = with_pooled_connection(app->state(), [](Database& db) { return load_roots(db); }); });
    Json answer = Json::array();
    for (const auto& location : scan_locations(roots)) answer.push_back(Json(location));
    return answer;
}

Json project_folders_command(const AppHandle& app, const CommandArgs& args) {
    const std::string id = args.text("projectId");
    // Answers from the index over a pooled connection, without going through the scan host.
    PooledConnection db = take_pooled_connection(app->state());
    return project_folders(*db, id);
}

}  // namespace

void register_scan_commands(CommandTable& table) {
    table.add("rescan", rescan_command);
    table.add("remove_root", remove_root_command);
    table.add("discover", discover_command);
    table.add("cancel_scan", cancel_scan_command);
    table.add("scan_locations", scan_locations_command);
    table.add("project_folders", project_folders_command);
}

}  // namespace tolvane
