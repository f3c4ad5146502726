#pragma once
// What the user works on right now: the active session (which file, in which
// DAW, found how and how surely), its project and unit, what can be done
// with it from the application, and its latest notes, with the raw live
// status beside it. Built from one copy of LiveState and the index; the DAW
// brought to the front last is weighed against the application's own window,
// the bridges and links are trusted over the index, and the index is the
// fallback in a fixed order of sources.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "core/index/database.h"
#include "core/index/projects.h"
#include "core/index/sessions.h"
#include "core/model/live_state.h"
#include "core/model/project_meta.h"

namespace tolvane {

// How the active session was found.
namespace active_source {
inline constexpr std::string_view kReaperBridge = "reaper-bridge";
inline constexpr std::string_view kProtoolsBridge = "protools-bridge";
inline constexpr std::string_view kConnected = "connected";
inline constexpr std::string_view kRunning = "running";
inline constexpr std::string_view kTolvaneApp = "tolvane-app";
inline constexpr std::string_view kGuess = "guess";
inline constexpr std::string_view kRecent = "recent";
}  // namespace active_source

// The project a session lies in.
struct ActiveProject {
    std::string id;
    std::string name;
    std::string client;
    std::string path;  // the project folder
    std::string unit_label;
};

struct ActiveSession {
    std::string source;
    bool confident = false;
    std::string daw;  // empty when neither the path nor a link tells it
    std::string name;
    std::string path;
    std::optional<std::uint32_t> version;
    std::optional<std::int64_t> modified;  // indexed time, Unix seconds
    std::optional<ActiveProject> project;
    std::optional<Unit> unit;
    std::vector<std::string> capabilities;
};

struct LiveContext {
    std::optional<BridgeStatus> reaper;
    std::optional<ProToolsSession> protools;
    std::vector<ConnectedSession> connected;
    std::vector<std::string> running;
    std::optional<ActiveSession> active;
    std::vector<Note> notes;  // newest first, at most five
};

// At most this many notes of the active session and its versions.
inline constexpr std::size_t kLiveContextNotes = 5;

void to_json(Json& out, const ActiveProject& project);
void to_json(Json& out, const ActiveSession& session);
// {reaper, protools, connected, running, active, notes}
void to_json(Json& out, const LiveContext& context);

// Never fails: a failed query counts as no row or an empty list.
LiveContext build_live_context(const LiveState& live, Database& db);

// The session of one DAW as the live state and the index know it, or none.
std::optional<ActiveSession> guess_active_session(const LiveState& live, Database& db, std::string_view daw);

// The session selected in the main window, or none.
std::optional<ActiveSession> focused_active_session(const std::optional<UiFocus>& focus, Database& db);

// A path described: its DAW, project, unit, version and capabilities for
// `source`; `row` is its indexed row when there is one.
ActiveSession describe_active_session(std::string_view path, std::string_view source,
                                      const std::optional<SessionRow>& row);

}  // namespace tolvane
