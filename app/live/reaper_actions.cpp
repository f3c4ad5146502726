/*
 * Validates an action name, requires a reporting bridge, sends the action and passes the reply
 * back. A successful save_version gets extra work between reply and return: recording the new
 * file, then telling the pages that the index changed.
 */
#include "app/live/reaper_actions.h"

#include <algorithm>

#include "app/live/daw_bridge_call.h"
#include "app/live/new_version_record.h"
#include "core/events.h"
#include "core/live/action_args.h"

namespace tolvane {

BridgeResult run_reaper_action(const AppHandle& app, std::string_view action, const BridgeArgs& args,
                               std::chrono::milliseconds timeout) {
    if (std::find(std::begin(kReaperActions), std::end(kReaperActions), action) == std::end(kReaperActions)) {
        fail("Unknown REAPER action {}", action);
    }
    AppState& state = app->state();
    const bool reporting = state.live.with([](LiveState& live) { return live.reaper.has_value(); });
    if (!reporting) throw Error(std::string(kReaperNotConnectedText));

    BridgeResult reply = daw_bridge_call(state, state.reaper_bridge_dir, action, args, timeout);
    if (reply.ok && action == "save_version") {
        // A reply may be ok without naming a file; then there is nothing to record, but the event
        // below still goes out.
        if (reply.path) {
            record_new_version(state, *reply.path, action_argument(args, "note").value_or(""),
                               action_argument(args, "tag"));
        }
        // Sent after the recording, so pages that reload on it can find the new row and note.
        emit_all_ignoring_failure(*app, events::kIndexChanged, nullptr);
    }
    return reply;
}

}  // namespace tolvane
