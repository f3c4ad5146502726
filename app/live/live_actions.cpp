/*
 * The route is chosen under the live status lock, and the action runs after its release, since a
 * DAW may take seconds to answer. REAPER's result is returned directly. Pro Tools and the linked
 * DAWs share an ending that files a successful new version in the index and then tells the
 * windows.
 */
#include "app/live/live_actions.h"

#include "app/live/current_live_context.h"
#include "app/live/daw_actions.h"
#include "app/live/new_version_record.h"
#include "app/live/reaper_actions.h"
#include "core/events.h"
#include "core/live/protools_actions.h"

namespace tolvane {

namespace {

ActionResult reaper_route(const AppHandle& app, std::string_view action, const ActionArgs& args) {
    const BridgeResult reply = run_reaper_action(app, action, args);
    return {reply.ok, reply.message, reply.path};
}

ActionResult protools_route(AppState& state, const ProToolsSession& session, std::string_view action,
                            const ActionArgs& args) {
    // `client` lives until the function returns, so the Pro Tools connection stays held for the
    // whole action.
    auto client = lock_protools(state);
    return run_protools_action(*client, session, action, args);
}

ActionResult connection_route(const AppHandle& app, std::string_view action, const ActionArgs& args) {
    // The route was chosen from LiveState alone, but picking a linked DAW takes the full context,
    // index included, so it is built here from a fresh copy of the status.
    const LiveContext context = current_live_context(app->state());
    const std::optional<DawTarget> target = choose_daw_target(context);
    if (!target) throw Error(no_connection_text(context));
    return run_daw_action(app, *target, action, args);
}

}  // namespace

ActionResult run_live_action(const AppHandle& app, std::string_view action, const ActionArgs& args) {
    AppState& state = app->state();
    const ActionRoute route = state.live.with([](LiveState& live) { return choose_action_route(live); });
    if (std::holds_alternative<ReaperRoute>(route)) return reaper_route(app, action, args);

    const ActionResult result = std::holds_alternative<ProToolsRoute>(route)
                                    ? protools_route(state, std::get<ProToolsRoute>(route).session, action, args)
                                    : connection_route(app, action, args);
    // All three conditions count: a refused export has `ok` false, and without a path there is
    // nothing to file the note on. The event comes after the record, so windows that reload find
    // the new version.
    if (action == "save_version" && result.ok && result.path) {
        record_new_version(state, *result.path, action_argument(args, "note").value_or(""), std::nullopt);
        emit_all_ignoring_failure(*app, events::kIndexChanged, nullptr);
    }
    return result;
}

}  // namespace tolvane
