#include "app/live/reaper_actions.h"

#include <algorithm>

#include "base/clock.h"
#include "base/diagnostics.h"
#include "base/text.h"
#include "core/browse/notes.h"
#include "core/events.h"
#include "core/scan/reindex.h"

namespace tolvane {

namespace {

std::optional<std::string> argument(const BridgeArgs& args, std::string_view name) {
    for (const auto& [key, value] : args) {
        if (key == name) return value;
    }
    return std::nullopt;
}

// The note goes on the new file, and the new file into the index.
void record_new_version(AppState& state, const std::string& path, const BridgeArgs& args) {
    const std::string note(trim_unicode(argument(args, "note").value_or("")));
    const std::optional<std::string> tag = argument(args, "tag");
    state.db.with([&](Database& db) {
        if (!note.empty() || tag) {
            ignore_failure("filing the note on the new version (the version stands without it)",
                           [&] { insert_note(db, path, note, tag); });
        }
        report_failure("indexing the new version " + path, [&] { reindex_path(db, path, unix_seconds()); });
    });
}

}  // namespace

BridgeResult run_reaper_action(const AppHandle& app, std::string_view action, const BridgeArgs& args,
                               std::chrono::milliseconds timeout) {
    if (std::find(std::begin(kReaperActions), std::end(kReaperActions), action) == std::end(kReaperActions)) {
        fail("Unknown REAPER action {}", action);
    }
    AppState& state = app->state();
    const bool reporting = state.live.with([](LiveState& live) { return live.reaper.has_value(); });
    if (!reporting) throw Error(std::string(kReaperNotConnectedText));

    BridgeResult reply = bridge_call(state.reaper_bridge_dir, action, args, timeout);
    if (reply.ok && action == "save_version") {
        if (reply.path) record_new_version(state, *reply.path, args);
        emit_all_ignoring_failure(*app, events::kIndexChanged, nullptr);
    }
    return reply;
}

}  // namespace tolvane
