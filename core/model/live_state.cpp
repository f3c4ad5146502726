/*
 * Compares, cleans and writes out the snapshot of what the DAWs are doing. Comparison goes part by
 * part through small helpers, because some fields must not count as a change and several types
 * have no equality of their own. Cleaning has to come before a state is compared: a not-a-number
 * left in it would make the state differ even from itself. The JSON writers keep every key and
 * give null for an absent value.
 */
#include "core/model/live_state.h"

#include <algorithm>
#include <cmath>

#include "base/json.h"

namespace tolvane {

namespace {

// Numbers by value: a not-a-number equals nothing, not even itself.
bool same_number(const std::optional<double>& a, const std::optional<double>& b) {
    // Two absent values are equal, and one absent value differs from any number. Present numbers
    // are compared exactly, so 120.0 and 120.001 differ.
    if (!a || !b) return !a && !b;
    return *a == *b;
}

// A field added to ReaperProject must be added here as well, or a change in it alone goes
// unnoticed. The cursor counts, so moving it is enough to make two states differ.
bool same_project(const ReaperProject& a, const ReaperProject& b) {
    return a.name == b.name && a.path == b.path && a.dirty == b.dirty && a.play_state == b.play_state &&
           a.playing == b.playing && a.recording == b.recording && same_number(a.tempo, b.tempo) &&
           same_number(a.sample_rate, b.sample_rate) && a.tracks == b.tracks && same_number(a.cursor, b.cursor);
}

// An absent status differs from a present one, even if that one has no project. Two present
// statuses without a project are equal whatever their time or stopped flag.
bool same_reaper(const std::optional<BridgeStatus>& a, const std::optional<BridgeStatus>& b) {
    if (!a || !b) return !a && !b;
    if (!a->project || !b->project) return !a->project && !b->project;
    return same_project(*a->project, *b->project);
}

// Lists the fields by hand, so a new one has to be added here too. The order of the actions
// counts.
bool same_connected(const ConnectedSession& a, const ConnectedSession& b) {
    return a.daw == b.daw && a.name == b.name && a.path == b.path && a.confident == b.confident &&
           a.playing == b.playing && a.recording == b.recording && same_number(a.tempo, b.tempo) &&
           a.sample_rate == b.sample_rate && a.tracks == b.tracks && a.detail == b.detail && a.actions == b.actions;
}

// The value is converted through the to_json overload for its type, which the header declares
// before this template is used.
template <typename T>
Json or_null(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

}  // namespace

bool LiveState::runs(std::string_view daw) const {
    return std::find(running.begin(), running.end(), daw) != running.end();
}

namespace {

void drop_non_finite(std::optional<double>& value) {
    if (value && !std::isfinite(*value)) value.reset();
}

}  // namespace

// Covers the floating-point fields of the state. The sample rates of Pro Tools and of connected
// sessions are integers and cannot be non-finite.
void drop_non_finite_numbers(LiveState& state) {
    if (state.reaper && state.reaper->project) {
        ReaperProject& p = *state.reaper->project;
        drop_non_finite(p.tempo);
        drop_non_finite(p.sample_rate);
        drop_non_finite(p.cursor);
    }
    for (auto& session : state.connected) drop_non_finite(session.tempo);
}

// std::equal gets both end iterators, so lists of different length are unequal rather than read
// past the end. Order counts, and so do the front times: a new front_daw_at alone makes the states
// differ.
bool same_live_state(const LiveState& a, const LiveState& b) {
    return same_reaper(a.reaper, b.reaper) && a.protools == b.protools && a.protools_error == b.protools_error &&
           a.running == b.running && a.started == b.started &&
           std::equal(a.connected.begin(), a.connected.end(), b.connected.begin(), b.connected.end(), same_connected) &&
           a.connect_errors == b.connect_errors && a.front_daw == b.front_daw && a.front_daw_at == b.front_daw_at &&
           a.tolvane_front_at == b.tolvane_front_at && a.ui_focus == b.ui_focus;
}

void to_json(Json& out, const ReaperProject& p) {
    out = Json::object();
    out["name"] = p.name;
    out["path"] = p.path;
    out["dirty"] = p.dirty;
    out["playState"] = p.play_state;
    out["playing"] = p.playing;
    out["recording"] = p.recording;
    out["tempo"] = or_null(p.tempo);
    out["sampleRate"] = or_null(p.sample_rate);
    out["tracks"] = p.tracks;
    out["cursor"] = or_null(p.cursor);
}

// The bridge, time and stopped values are written here although same_live_state ignores them.
void to_json(Json& out, const BridgeStatus& s) {
    out = Json::object();
    out["bridge"] = s.bridge;
    out["time"] = s.time;
    out["project"] = or_null(s.project);
    out["stopped"] = s.stopped;
}

void to_json(Json& out, const ProToolsSession& s) {
    out = Json::object();
    out["name"] = s.name;
    out["path"] = s.path;
    out["playing"] = s.playing;
    out["recording"] = s.recording;
    out["sampleRate"] = or_null(s.sample_rate);
}

void to_json(Json& out, const ConnectedSession& s) {
    out = Json::object();
    out["daw"] = s.daw;
    out["name"] = s.name;
    out["path"] = s.path;
    out["confident"] = s.confident;
    out["playing"] = s.playing;
    out["recording"] = s.recording;
    out["tempo"] = or_null(s.tempo);
    out["sampleRate"] = or_null(s.sample_rate);
    out["tracks"] = or_null(s.tracks);
    out["detail"] = s.detail;
    out["actions"] = s.actions;
}

void to_json(Json& out, const UiFocus& f) {
    out = Json::object();
    out["projectId"] = or_null(f.project_id);
    out["sessionPath"] = or_null(f.session_path);
}

void to_json(Json& out, const LiveState& s) {
    out = Json::object();
    out["reaper"] = or_null(s.reaper);
    out["protools"] = or_null(s.protools);
    out["protoolsError"] = or_null(s.protools_error);
    out["running"] = s.running;
    // Begins as an object so that an empty map is written as {} and not as null; the same holds
    // for the errors below.
    Json started = Json::object();
    for (const auto& [daw, secs] : s.started) started[daw] = secs;
    out["started"] = std::move(started);
    out["connected"] = s.connected;
    Json errors = Json::object();
    for (const auto& [daw, message] : s.connect_errors) errors[daw] = message;
    out["connectErrors"] = std::move(errors);
    out["frontDaw"] = or_null(s.front_daw);
    out["frontDawAt"] = s.front_daw_at;
    out["tolvaneFrontAt"] = s.tolvane_front_at;
    out["uiFocus"] = or_null(s.ui_focus);
}

}  // namespace tolvane
