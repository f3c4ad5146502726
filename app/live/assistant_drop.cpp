/*
 * Dropped paths are filed and then offered to the DAW one at a time, all judged against a single
 * copy of the live context. The active session and the import target are settled once before the
 * loop, so one batch can't be split between projects when the user switches session midway. Each
 * path goes through a copy step and then an import step, and both write their failures into the
 * DropResult's message instead of letting them out. The index event follows once, after the last
 * file.
 */
#include "app/live/assistant_drop.h"

#include <filesystem>

#include <fmt/format.h>

#include "app/live/current_live_context.h"
#include "app/live/daw_bridge_call.h"
#include "core/browse/import_files.h"
#include "core/connect/ptsl/ptsl_queries.h"
#include "core/events.h"
#include "core/files/paths.h"
#include "core/live/action_route.h"
#include "core/live/live_context.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

enum class ImportTarget { none, protools, reaper };

ImportTarget import_target(const ActiveSession& active) {
    if (active.source == active_source::kProtoolsBridge) return ImportTarget::protools;
    if (active.source == active_source::kReaperBridge) return ImportTarget::reaper;
    return ImportTarget::none;
}

// The returned reference points into `context`, so the caller must keep that object alive for as
// long as it uses the session; a temporary passed here would leave it dangling.
const ActiveSession& sure_active_session(const LiveContext& context) {
    if (!context.active) throw Error("Open a session first, then drop files here.");
    if (!context.active->confident) {
        std::optional<std::string> daw;
        // The first running DAW only fills in the error text. With none running, the message falls
        // back to "your DAW".
        if (!context.running.empty()) daw = daw_display_name(context.running.front());
        fail("Tolvane can't tell which project is open in {}. Save it once, then drop the files again.",
             daw.value_or("your DAW"));
    }
    return *context.active;
}

// Appends how the import went to the result's message.
void import_file(AppState& state, ImportTarget target, const std::string& file, DropResult& result) {
    if (target == ImportTarget::protools) {
        try {
            auto client = lock_protools(state);
            ptsl::ptsl_import_audio(*client, {file});
            // Set only once the import has returned, so a throw from the lock or the import leaves
            // `on_track` false and adds just the failure text.
            result.on_track = true;
            result.message += "; on a new track in Pro Tools";
        } catch (...) {
            result.message += "; " + ptsl::protools_failure_text(current_error().text());
        }
    } else if (target == ImportTarget::reaper) {
        try {
            // REAPER can fail in two ways: a reply with `ok` false, or an exception when the call
            // itself breaks down. Both end up in the message.
            const BridgeResult reply =
                daw_bridge_call(state, state.reaper_bridge_dir, "insert_media", {{"path", file}}, kDropImportTimeout);
            result.on_track = reply.ok;
            result.message += reply.ok ? "; on a new track in REAPER" : "; REAPER: " + reply.message;
        } catch (...) {
            result.message += "; REAPER: " + current_error().text();
        }
    }
}

DropResult drop_one(AppState& state, const ActiveSession& active, ImportTarget target, const std::string& path) {
    DropResult result{path, std::nullopt, false, ""};
    std::error_code ec;
    // With the error code overload a path that can't be examined counts as "not a directory"
    // instead of throwing, and goes on to the steps below.
    if (fs::is_directory(path, ec)) {
        result.message = "Folders can't be filed here; drop the files inside it";
        return result;
    }
    std::string imported = path;
    // With a project the DAW is given the copy, not the dropped original. A failed copy returns
    // before the import, so the track never points at a file outside the project. Without a
    // project the original is imported from where it lies, and the message may read "Not filed: …;
    // on a new track in REAPER".
    if (active.project) {
        try {
            const fs::path copy = copy_into_folder(active.project->path, path);
            result.copied_to = path_to_text(copy);
            imported = *result.copied_to;
            result.message = "Filed in " + path_to_text(copy.parent_path().filename());
        } catch (...) {
            result.message = "Not filed: " + current_error().text();
            return result;
        }
    } else {
        result.message = "Not filed: this session isn't in a Tolvane project";
    }
    import_file(state, target, imported, result);
    return result;
}

}  // namespace

void to_json(Json& out, const DropResult& result) {
    out = Json::object();
    out["file"] = result.file;
    out["copiedTo"] = result.copied_to ? Json(*result.copied_to) : Json(nullptr);
    out["onTrack"] = result.on_track;
    out["message"] = result.message;
}

std::vector<DropResult> drop_on_assistant(const AppHandle& app, const std::vector<std::string>& paths) {
    AppState& state = app->state();
    const LiveContext context = current_live_context(state);
    const ActiveSession& active = sure_active_session(context);
    const ImportTarget target = import_target(active);
    std::vector<DropResult> results;
    for (const auto& path : paths) results.push_back(drop_one(state, active, target, path));
    // Sent even when no file could be filed.
    emit_all_ignoring_failure(*app, events::kIndexChanged, nullptr);
    return results;
}

}  // namespace tolvane
