#pragma once
// What the DAWs beside the application are doing now: which run and since
// when, which one the user brought to the front last, what the REAPER bridge
// and Pro Tools report, what the linked DAWs have open, and what the main
// window has selected. Held in memory only (AppState::live); every change is
// sent whole to the pages as "live-changed".

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json_fwd.h"

namespace tolvane {

struct ReaperProject {
    std::string name;
    std::string path;
    bool dirty = false;
    std::uint32_t play_state = 0;  // bits: 1 playing, 2 paused, 4 recording
    bool playing = false;
    bool recording = false;
    std::optional<double> tempo;
    std::optional<double> sample_rate;
    std::uint32_t tracks = 0;
    std::optional<double> cursor;
};

// The content of a file bridge's status.json.
struct BridgeStatus {
    std::string bridge;
    std::int64_t time = 0;  // Unix seconds
    std::optional<ReaperProject> project;
    bool stopped = false;
};

// The session open in Pro Tools.
struct ProToolsSession {
    std::string name;
    std::string path;  // the .ptx file
    bool playing = false;
    bool recording = false;
    std::optional<std::uint32_t> sample_rate;

    bool operator==(const ProToolsSession&) const = default;
};

// What one directly linked DAW has open.
struct ConnectedSession {
    std::string daw;
    std::string name;
    std::string path;
    bool confident = false;
    bool playing = false;
    bool recording = false;
    std::optional<double> tempo;
    std::optional<std::uint32_t> sample_rate;
    std::optional<std::uint32_t> tracks;
    std::string detail;
    std::vector<std::string> actions;
};

// The project and session selected in the main window.
struct UiFocus {
    std::optional<std::string> project_id;
    std::optional<std::string> session_path;

    bool operator==(const UiFocus&) const = default;
};

struct LiveState {
    std::optional<BridgeStatus> reaper;
    std::optional<ProToolsSession> protools;
    std::optional<std::string> protools_error;
    std::vector<std::string> running;             // DAW keys, byte order, no repeats
    std::map<std::string, std::int64_t> started;  // DAW key -> Unix seconds
    std::vector<ConnectedSession> connected;
    std::map<std::string, std::string> connect_errors;  // DAW key -> message
    std::optional<std::string> front_daw;
    std::int64_t front_daw_at = 0;      // Unix milliseconds
    std::int64_t tolvane_front_at = 0;  // Unix milliseconds
    std::optional<UiFocus> ui_focus;

    bool runs(std::string_view daw) const;
};

// Whether a writer's change is worth sending: equal states send nothing. The
// REAPER status counts by presence and project only (its bridge version,
// time and stopped flag change on every rewrite); numbers compare by value,
// so a not-a-number equals nothing.
bool same_live_state(const LiveState& a, const LiveState& b);

// Numbers that are not finite (not-a-number, infinities) become absent, as
// they are written anyway: stored so, a state that keeps reporting one
// still equals itself.
void drop_non_finite_numbers(LiveState& state);

void to_json(Json& out, const ReaperProject& project);
void to_json(Json& out, const BridgeStatus& status);
void to_json(Json& out, const ProToolsSession& session);
void to_json(Json& out, const ConnectedSession& session);
void to_json(Json& out, const UiFocus& focus);
void to_json(Json& out, const LiveState& state);

}  // namespace tolvane
