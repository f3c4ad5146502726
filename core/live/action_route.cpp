/*
 * Picks the one place a live action goes to and words the reply when nothing can take it. After a
 * ConnectionRoute, choose_daw_target narrows the choice to one linked DAW and its session; when it
 * finds none, no_connection_text supplies the sentence for the user.
 */
#include "core/live/action_route.h"

#include <fmt/format.h>

#include "base/json.h"
#include "core/model/daw.h"

namespace tolvane {

void to_json(Json& out, const ActionResult& result) {
    out = Json::object();
    out["ok"] = result.ok;
    out["message"] = result.message;
    out["path"] = result.path ? Json(*result.path) : Json(nullptr);
}

ActionRoute choose_action_route(const LiveState& live) {
    if (live.reaper && live.reaper->project) return ReaperRoute{};
    if (live.protools) return ProToolsRoute{*live.protools};
    // Also the answer when nothing is linked at all; choose_daw_target then returns none.
    return ConnectionRoute{};
}

std::optional<DawTarget> choose_daw_target(const LiveContext& context) {
    if (context.connected.empty()) return std::nullopt;
    const std::optional<ActiveSession>& active = context.active;
    const ConnectedSession* target = &context.connected.front();
    if (active) {
        for (const auto& link : context.connected) {
            if (link.daw == active->daw) {
                target = &link;
                break;
            }
        }
    }
    // With an unsure active session at /a/x and its DAW's link at /a/y, the target is /a/y: a
    // guessed path must not replace the link's own.
    const bool active_holds = active && active->daw == target->daw && active->confident;
    return DawTarget{target->daw, active_holds ? active->path : target->path};
}

std::optional<std::string> daw_display_name(std::string_view key) {
    const auto kind = daw_from_key(key);
    if (!kind) return std::nullopt;
    return std::string(daw_info(*kind).name);
}

std::string no_connection_text(const LiveContext& context) {
    std::optional<std::string> daw;
    if (context.active) daw = daw_display_name(context.active->daw);
    if (!daw && !context.running.empty()) daw = daw_display_name(context.running.front());
    return fmt::format("No DAW is connected. Open a session in {}, and connect it from Settings if you haven't.",
                       daw.value_or("your DAW"));
}

}  // namespace tolvane
