#pragma once
// Where a live action goes: REAPER when its bridge reports an open project,
// else Pro Tools when it has a session open, else the DAW of a direct link
// (Ableton Live, Ardour, Audacity, Resolve), chosen from the live context.
// Pure functions of a copy of the live state, so the choice is one moment's.

#include <optional>
#include <string>
#include <variant>

#include "base/json_fwd.h"
#include "core/live/live_context.h"
#include "core/model/live_state.h"

namespace tolvane {

// The answer of a live action: one sentence for the user, and the new
// file of a successful new version.
struct ActionResult {
    bool ok = false;
    std::string message;
    std::optional<std::string> path;

    bool operator==(const ActionResult&) const = default;
};

// {ok, message, path}; an absent path as null.
void to_json(Json& out, const ActionResult& result);

struct ReaperRoute {
    bool operator==(const ReaperRoute&) const = default;
};
// Carries the session as it was when the route was chosen, so the action
// never reads the live state again after waiting for Pro Tools.
struct ProToolsRoute {
    ProToolsSession session;
    bool operator==(const ProToolsRoute&) const = default;
};
struct ConnectionRoute {
    bool operator==(const ConnectionRoute&) const = default;
};
using ActionRoute = std::variant<ReaperRoute, ProToolsRoute, ConnectionRoute>;

// A REAPER bridge that reports no open project does not count.
ActionRoute choose_action_route(const LiveState& live);

// The linked DAW an action goes to, and the session it concerns.
struct DawTarget {
    std::string daw;
    std::string session_path;
    bool operator==(const DawTarget&) const = default;
};

// The link of the active session's DAW, else the first link; the active
// session's path only when it is that DAW's and sure, else the link's own.
// None when nothing is linked.
std::optional<DawTarget> choose_daw_target(const LiveContext& context);

// Why nothing can take the action: names the active session's DAW when it
// is known, else the first running DAW, else "your DAW".
std::string no_connection_text(const LiveContext& context);

// The display name of a DAW key, or none for a text that is no DAW key.
std::optional<std::string> daw_display_name(std::string_view key);

}  // namespace tolvane
