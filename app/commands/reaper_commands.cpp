/*
 * Connects the pages to REAPER through its bridge: runs an action in the open project, reports
 * whether the bridge is installed and connected, and installs it. The live state tells whether
 * REAPER is connected, while the resource folder comes from the database and decides where
 * installation is checked and done.
 */
#include "app/commands/reaper_commands.h"

#include "app/app.h"
#include "app/commands/live_commands.h"
#include "app/live/reaper_actions.h"
#include "core/connect/bridge/reaper_bridge_script.h"
#include "core/files/paths.h"
#include "core/index/settings.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

Json reaper_action_command(const AppHandle& app, const CommandArgs& args) {
    const std::string action = args.text("action");
    const ActionArgs members = action_args(args);
    return Json(run_reaper_action(app, action, members));
}

// The database is used only for this lookup, so callers do their file work without holding it.
fs::path resource_dir(AppState& state) {
    return state.db.with([](Database& db) { return reaper_resource_dir(db); });
}

// {installed, connected, resourceDir, resourceDirExists, status}
Json reaper_bridge_info_command(const AppHandle& app, const CommandArgs&) {
    AppState& state = app->state();
    // Copied out once, so "connected" and "status" in the answer always agree.
    const std::optional<BridgeStatus> status = state.live.with([](LiveState& live) { return live.reaper; });
    const fs::path resources = resource_dir(state);
    std::error_code ec;
    Json answer = Json::object();
    answer["installed"] = reaper_bridge_installed(resources);
    answer["connected"] = status.has_value();
    answer["resourceDir"] = path_to_text(resources);
    // With the error code, a folder that cannot be examined counts as not existing instead of
    // throwing.
    answer["resourceDirExists"] = fs::is_directory(resources, ec);
    answer["status"] = status ? Json(*status) : Json(nullptr);
    return answer;
}

// {scriptPath, startupPath, bridgeDir}. A folder given is kept as the
// setting first, also when the installation then fails.
Json install_reaper_bridge_command(const AppHandle& app, const CommandArgs& args) {
    const std::optional<std::string> chosen = args.optional_path("resourceDir");
    AppState& state = app->state();
    // An empty text counts as no choice and leaves the stored setting alone.
    if (chosen && !chosen->empty()) {
        state.db.with([&](Database& db) { put_setting(db, kSettingReaperResourceDir, *chosen); });
    }
    // The folder is looked up again here, after the write above, so that a folder just chosen can
    // take effect in this same call. Looking it up earlier would install with the old one.
    const ReaperBridgeInstall installed = install_reaper_bridge(resource_dir(state), state.reaper_bridge_dir);
    Json answer = Json::object();
    answer["scriptPath"] = path_to_text(installed.script_path);
    answer["startupPath"] = path_to_text(installed.startup_path);
    answer["bridgeDir"] = path_to_text(installed.bridge_dir);
    return answer;
}

}  // namespace

void register_reaper_commands(CommandTable& table) {
    table.add("reaper_action", reaper_action_command);
    table.add("reaper_bridge_info", reaper_bridge_info_command);
    table.add("install_reaper_bridge", install_reaper_bridge_command);
}

}  // namespace tolvane
