/*
 * Gathers what the settings page shows about each linked DAW and turns it into JSON. A
 * connection's entry mixes the live state, the stored settings and, for some DAWs, a look at the
 * machine itself. The live state is copied out before a pooled connection is taken, so the
 * database reads never hold it. The script installation goes through state.db instead and settles
 * on a folder before it writes anything. Failures leave as exceptions.
 */
#include "app/commands/connection_commands.h"

#include <algorithm>

#include "app/app.h"
#include "base/diagnostics.h"
#include "base/text.h"
#include "core/connect/ableton_script.h"
#include "core/connect/connection_settings.h"
#include "core/connect/installed_daws.h"
#include "core/files/paths.h"
#include "core/index/settings.h"
#include "core/model/daw.h"
#include "platform/python.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// One linked DAW, keys in the order the settings page reads them.
Json connection_info(std::string_view daw, const LiveState& live, Database& db, const HomeEnv& home) {
    Json info;
    info["daw"] = daw;
    info["running"] = live.runs(daw);
    info["enabled"] = connection_enabled(db, daw);
    // A session found here goes into the answer whole; a DAW that runs without being connected
    // gives running true and connected null.
    const auto entry = std::find_if(live.connected.begin(), live.connected.end(),
                                    [&](const ConnectedSession& session) { return session.daw == daw; });
    info["connected"] = entry != live.connected.end() ? Json(*entry) : Json(nullptr);
    const auto error = live.connect_errors.find(std::string(daw));
    info["error"] = error != live.connect_errors.end() ? Json(error->second) : Json(nullptr);
    // Both keys are set to null first, so the object has them for every DAW. Ableton then
    // overwrites the values.
    info["userLibrary"] = nullptr;
    info["installed"] = nullptr;
    if (daw == "ableton") {
        const fs::path library = ableton_user_library(db, home.home);
        info["userLibrary"] = path_to_text(library);
        info["installed"] = ableton_script_installed(library);
    }
    info["port"] = daw == "ardour" ? Json(ardour_osc_port(db)) : Json(nullptr);
    info["python"] = nullptr;
    if (daw == "resolve") {
        // With no Python found the null set above stays, which is an answer and not an error.
        if (const auto python = platform::find_python()) info["python"] = path_to_text(*python);
    }
    return info;
}

Json connections_info_command(const AppHandle& app, const CommandArgs&) {
    AppState& state = app->state();
    const HomeEnv home = read_home_env();
    // The lambda returns by value, so this is one copy of the state. Every DAW in the list is
    // described from the same moment.
    const LiveState live = state.live.with([](LiveState& current) { return current; });
    return with_pooled_connection(state, [&](Database& db) {
        Json answer = Json::array();
        for (const std::string_view daw : kLinkedDaws) answer.push_back(connection_info(daw, live, db, home));
        return answer;
    });
}

Json detect_installed_daws_command(const AppHandle&, const CommandArgs&) {
    return detect_installed_daws(installed_daw_roots(read_home_env()));
}

// Starts nothing: the user opens the DAW and saves into the folder.
Json launch_daw_command(const AppHandle&, const CommandArgs& args) {
    // The kind is checked before use because an unknown key gives an empty optional, which
    // daw_info could not be asked about. A known DAW ends in an error too, and its text is the
    // instruction for the user.
    const auto kind = daw_from_key(args.text("daw"));
    if (!kind) fail("Unknown DAW");
    fail("Open {} from the Start menu, then save into the folder", daw_info(*kind).name);
}

// The installed __init__.py. A folder given is kept as the setting first,
// also when the installation then fails.
Json install_ableton_script_command(const AppHandle& app, const CommandArgs& args) {
    AppState& state = app->state();
    const std::optional<std::string> given = args.optional_path("userLibrary");
    fs::path library;
    // A folder of blanks counts as none given and falls through to the stored or default library.
    if (given && !trim_unicode(*given).empty()) {
        const std::string chosen(trim_unicode(*given));
        // Failing to store the setting does not stop the installation, which goes on with the
        // chosen folder.
        ignore_failure("storing the User Library folder", [&] {
            state.db.with([&](Database& db) { put_setting(db, kSettingAbletonUserLibrary, chosen); });
        });
        library = chosen;
    } else {
        const HomeEnv home = read_home_env();
        library = state.db.with([&](Database& db) { return ableton_user_library(db, home.home); });
    }
    return path_to_text(install_ableton_script(library, ableton_bridge_dir(state.data_dir)));
}

}  // namespace

void register_connection_commands(CommandTable& table) {
    table.add("connections_info", connections_info_command);
    table.add("detect_installed_daws", detect_installed_daws_command);
    table.add("launch_daw", launch_daw_command);
    table.add("install_ableton_script", install_ableton_script_command);
}

}  // namespace tolvane
