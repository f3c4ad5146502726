/*
 * An action goes to the function for the target's DAW, which refuses whatever that DAW can't do.
 * Live is reached through its file bridge; the other three work inside with_probe on a link that
 * must already be there, so a missing link is an error before any command is sent. Refusals made
 * here are thrown, while a "no" from Live or Resolve comes back as a result with `ok` false. The
 * result's path is set only when Audacity or Resolve has made a new version, and callers can tell
 * by it that there is a file to record.
 */
#include "app/live/daw_actions.h"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "app/live/daw_bridge_call.h"
#include "base/text.h"
#include "core/connect/ardour_probe.h"
#include "core/connect/audacity/audacity_pipe.h"
#include "core/connect/audacity/audacity_probe.h"
#include "core/connect/connection_settings.h"
#include "core/connect/resolve/resolve_helper.h"
#include "core/connect/resolve/resolve_probe.h"
#include "core/files/paths.h"
#include "core/model/version.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds kAudacityCommandTimeout{20};
// Saving a version gets six times as long as a plain save or an import: 120 seconds against 20.
constexpr std::chrono::seconds kAudacitySaveVersionTimeout{120};

constexpr std::string_view kAbletonNoAnswerText =
    "Live did not answer. Is Live open with the Tolvane control surface selected?";

// The marker's name as sent when it holds more than white space, else "Note".
std::string marker_name(const ActionArgs& args) {
    std::string name = action_argument(args, "name").value_or("");
    // Trimming only serves the test. "  Verse " is sent with its spaces, while "   " and a missing
    // name both become "Note".
    return trim_unicode(name).empty() ? std::string("Note") : name;
}

std::string media_path(const ActionArgs& args) { return action_argument(args, "path").value_or(""); }

// Live takes these through its control-surface script; saving belongs to
// Live's own menu.
ActionResult ableton_action(AppState& state, std::string_view action, const ActionArgs& args) {
    constexpr std::string_view kTaken[] = {"ping", "add_marker", "insert_media"};
    // Checked before the bridge is used, so an unsupported action is refused at once and doesn't
    // first wait up to six seconds for an answer.
    if (std::find(std::begin(kTaken), std::end(kTaken), action) == std::end(kTaken)) {
        throw Error("Live can't do that from Tolvane; use Live's own menu.");
    }
    const BridgeResult reply = daw_bridge_call(state, ableton_bridge_dir(state.data_dir), action, args,
                                               kAbletonActionTimeout, kAbletonNoAnswerText);
    return {reply.ok, reply.message, std::nullopt};
}

// Nothing comes back over OSC: a message sent counts as done.
ActionResult ardour_action(AppState& state, std::string_view action) {
    return state.connections.with_probe<ArdourProbe>([&](ArdourProbe& probe) -> ActionResult {
        // No answer is awaited after a send, so the link has to be checked beforehand; otherwise
        // the texts below would claim success with nobody listening.
        if (!probe.linked()) throw Error("Ardour isn't connected over OSC");
        if (action == "save") {
            probe.send("/save_state");
            return {true, "Saved", std::nullopt};
        }
        if (action == "add_marker") {
            probe.send("/add_marker");
            return {true, "Marker added at the playhead", std::nullopt};
        }
        throw Error("Ardour can't do that over OSC.");
    });
}

// Saves the open project under the next version's path, worked out from the session's current one.
// A command that throws leaves no result, so a path is only reported after the save command has
// returned.
ActionResult audacity_new_version(AudacityPipe& pipe, const std::string& session_path) {
    if (session_path.empty()) throw Error("Save the project once in Audacity first.");
    const auto [next, number] = next_version_path_with_ext(session_path, "aup3");
    audacity_command(pipe, audacity_save_project_command(path_to_text(next)), kAudacitySaveVersionTimeout);
    // The number is padded to at least three digits: 4 reads "v004", 1000 reads "v1000".
    return {true, fmt::format("Saved v{:03}", number), path_to_text(next)};
}

ActionResult audacity_action(AppState& state, const std::string& session_path, std::string_view action,
                             const ActionArgs& args) {
    return state.connections.with_probe<AudacityProbe>([&](AudacityProbe& probe) -> ActionResult {
        // The pipe belongs to the probe, so the pointer is used only inside this callback and must
        // not be kept after it.
        AudacityPipe* pipe = probe.pipe();
        if (!pipe) throw Error("Audacity's scripting pipe isn't connected");
        if (action == "save") {
            audacity_command(*pipe, "Save:", kAudacityCommandTimeout);
            return {true, "Saved", std::nullopt};
        }
        if (action == "save_version") return audacity_new_version(*pipe, session_path);
        if (action == "add_marker") {
            audacity_add_label(*pipe, marker_name(args));
            return {true, "Label added", std::nullopt};
        }
        if (action == "insert_media") {
            audacity_command(*pipe, audacity_import_command(media_path(args)), kAudacityCommandTimeout);
            return {true, "Imported to a new track", std::nullopt};
        }
        throw Error("Audacity can't do that.");
    });
}

// Resolve exports the project as a numbered .drp beside the one it came from.
ActionResult resolve_new_version(ResolveHelper& helper, const std::string& session_path) {
    if (session_path.empty()) throw Error("Tolvane doesn't know where this Resolve project's files go.");
    const fs::path folder = fs::path(session_path).parent_path();
    // A session path that is just a file name has an empty parent, and then there is no folder to
    // create. A folder that already exists is no error either.
    if (!folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) throw Error::system(ec);
    }
    const auto [next, number] = next_version_path_with_ext(session_path, "drp");
    const Reply reply = resolve_command(helper, "export", "path", path_to_text(next));
    // Resolve's refusal is returned without a path, so the caller doesn't record a version that
    // was never exported.
    if (!reply.ok) return {false, reply.message, std::nullopt};
    return {true, fmt::format("Exported v{:03}", number), path_to_text(next)};
}

ActionResult resolve_action(AppState& state, const std::string& session_path, std::string_view action,
                            const ActionArgs& args) {
    return state.connections.with_probe<ResolveProbe>([&](ResolveProbe& probe) -> ActionResult {
        // As with Audacity's pipe, the helper is borrowed from the probe and valid for this
        // callback only.
        ResolveHelper* helper = probe.helper();
        if (!helper) throw Error("Resolve isn't connected");
        // Turns Resolve's own answer into the result, message included. It carries no path, since
        // save, marker and import create no new session file.
        const auto replied = [](const Reply& reply) { return ActionResult{reply.ok, reply.message, std::nullopt}; };
        if (action == "save") return replied(resolve_command(*helper, "save"));
        if (action == "save_version") return resolve_new_version(*helper, session_path);
        if (action == "add_marker") return replied(resolve_command(*helper, "marker", "name", marker_name(args)));
        if (action == "insert_media") return replied(resolve_command(*helper, "import", "path", media_path(args)));
        throw Error("Resolve can't do that.");
    });
}

}  // namespace

ActionResult run_daw_action(const AppHandle& app, const DawTarget& target, std::string_view action,
                            const ActionArgs& args) {
    AppState& state = app->state();
    if (target.daw == "ableton") return ableton_action(state, action, args);
    if (target.daw == "ardour") return ardour_action(state, action);
    if (target.daw == "audacity") return audacity_action(state, target.session_path, action, args);
    if (target.daw == "resolve") return resolve_action(state, target.session_path, action, args);
    // Reached for every name not listed above. It has to throw, because no result follows it.
    fail("{} has no live connection", target.daw);
}

}  // namespace tolvane
