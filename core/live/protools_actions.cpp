/*
 * Maps an action name to commands for the Pro Tools scripting client and returns the message for
 * the user. Each branch returns only after its calls come back, so a failure leaves as an
 * exception and no success text is built. Only saving a new version uses the session passed in,
 * and only the marker and import actions read the arguments.
 */
#include "core/live/protools_actions.h"

#include <filesystem>

#include <fmt/format.h>

#include "base/error.h"
#include "base/json.h"
#include "core/connect/ptsl/ptsl_catalogue.h"
#include "core/connect/ptsl/ptsl_driver.h"
#include "core/connect/ptsl/ptsl_queries.h"
#include "core/files/paths.h"
#include "core/model/version.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// Every entry of the session's folder counts, whatever its kind or
// extension; the new session goes beside the open one.
ActionResult save_new_version(ptsl::PtslClient& client, const ProToolsSession& session) {
    const fs::path file(session.path);
    const fs::path folder = file.parent_path();
    if (folder.empty()) throw Error("No session folder");
    std::error_code ec;
    // Opened only for its error code, so a folder that cannot be listed ends the action before any
    // command is sent.
    fs::directory_iterator listing(folder, ec);
    if (ec) throw Error::system(ec);
    const auto [next, number] = next_version_path_with_ext(file, "ptx");
    // The command takes name and folder apart, so the extension is left off here and appears only
    // in the returned path. Number 7 is reported as "Saved v007".
    const std::string name = path_to_text(next.stem());
    ptsl::ptsl_run_command(ptsl::save_as_body(name, path_to_text(folder)), client, ptsl::cmd::kSaveAs);
    return {true, fmt::format("Saved v{:03}", number), path_to_text(next)};
}

ActionResult add_memory_location(ptsl::PtslClient& client, const ActionArgs& args) {
    const std::string name = action_argument(args, "name").value_or("Note");
    const ptsl::PtslJson selection =
        ptsl::ptsl_run_command(ptsl::timeline_selection_body(), client, ptsl::cmd::kTimelineSelection);
    // Stays "0" when the reply is not an object or its in_time is missing or not a string, so the
    // marker is still added.
    std::string in_time = "0";
    if (selection.is_object() && selection.contains("in_time") && selection["in_time"].is_string()) {
        in_time = selection["in_time"].get<std::string>();
    }
    ptsl::ptsl_run_command(ptsl::add_memory_location_body(name, in_time), client, ptsl::cmd::kAddMemoryLocation);
    return {true, "Memory location added", std::nullopt};
}

}  // namespace

ActionResult run_protools_action(ptsl::PtslClient& client, const ProToolsSession& session, std::string_view action,
                                 const ActionArgs& args) {
    if (action == "save") {
        ptsl::ptsl_run_command(nullptr, client, ptsl::cmd::kSave);
        return {true, "Saved", std::nullopt};
    }
    if (action == "save_version") return save_new_version(client, session);
    if (action == "add_marker") return add_memory_location(client, args);
    if (action == "insert_media") {
        ptsl::ptsl_import_audio(client, {action_argument(args, "path").value_or("")});
        return {true, "Imported to a new track", std::nullopt};
    }
    // The session in the reply is dropped, as getting any reply is the whole test.
    if (action == "ping") {
        (void)ptsl::ptsl_current_session(client);
        return {true, "Pro Tools answered", std::nullopt};
    }
    fail("Unknown action {}", action);
}

}  // namespace tolvane
