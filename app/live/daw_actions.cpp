#include "app/live/daw_actions.h"

#include <algorithm>

#include "core/connect/bridge/bridge_call.h"

namespace tolvane {

namespace {

constexpr std::string_view kAbletonNoAnswerText =
    "Live did not answer. Is Live open with the Tolvane control surface selected?";

// Live takes these through its control-surface script; saving belongs to
// Live's own menu.
ActionResult ableton_action(AppState& state, std::string_view action, const ActionArgs& args) {
    constexpr std::string_view kTaken[] = {"ping", "add_marker", "insert_media"};
    if (std::find(std::begin(kTaken), std::end(kTaken), action) == std::end(kTaken)) {
        throw Error("Live can't do that from Tolvane; use Live's own menu.");
    }
    const BridgeResult reply =
        bridge_call(state.data_dir / "bridge" / "ableton", action, args, kAbletonActionTimeout, kAbletonNoAnswerText);
    return {reply.ok, reply.message, std::nullopt};
}

}  // namespace

ActionResult run_daw_action(const AppHandle& app, const DawTarget& target, std::string_view action,
                            const ActionArgs& args) {
    AppState& state = app->state();
    if (target.daw == "ableton") return ableton_action(state, action, args);
    if (target.daw == "ardour") throw Error("Ardour isn't connected over OSC");
    if (target.daw == "audacity") throw Error("Audacity's scripting pipe isn't connected");
    if (target.daw == "resolve") throw Error("Resolve isn't connected");
    fail("{} has no live connection", target.daw);
}

}  // namespace tolvane
