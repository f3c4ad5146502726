#pragma once
// One pass over the directly linked DAWs (Ableton Live, Ardour and Mixbus,
// Audacity, DaVinci Resolve): each DAW has one probe that finds what it has
// open and keeps its link between passes. The probes live in
// ConnectionsState, whose lock is held through a pass and around every use
// of a link, so requests on one link never interleave and nobody sees a link
// half opened or closed.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/connect/home_env.h"
#include "core/index/database.h"
#include "core/model/live_state.h"

namespace tolvane {

using SteadyTime = std::chrono::steady_clock::time_point;

// The DAW keys that have direct links, in the order a pass probes them and
// lists what it found.
inline constexpr std::string_view kLinkedDaws[] = {"ableton", "ardour", "audacity", "resolve"};

// What a pass knows when it starts.
struct ProbeContext {
    Database& db;  // the caller's own connection; probes read settings and the index on it
    std::filesystem::path data_dir;
    HomeEnv home;
    std::vector<std::string> running;             // DAW keys whose processes run now
    std::map<std::string, std::int64_t> started;  // DAW key -> Unix seconds of its earliest process
    SteadyTime now;                               // cache ages are measured on this clock

    bool runs(std::string_view daw) const;
    // The setting connect.<daw> is not exactly "false".
    bool enabled(std::string_view daw) const;
    // A list of recent files written at `record_time` (Unix seconds) names
    // the session opened since the DAW started: at most 5 s before its start.
    bool recent_confident(std::string_view daw, std::int64_t record_time) const;
};

// What a pass found: at most one entry per DAW, and at most one message per
// DAW (a second replaces the first), ordered by key.
struct ProbeResults {
    std::vector<ConnectedSession> connected;
    std::map<std::string, std::string> connect_errors;
};

// An entry for `daw` with every field at its resting value.
ConnectedSession blank_session(std::string_view daw);

// The probe of one DAW. A pass calls prepare() without the lock, then, with
// the lock, probe() when the DAW's connection is on and close() when it is
// off. close() also ends every pass in which no linked DAW can be there.
class ConnectionProbe {
public:
    virtual ~ConnectionProbe() = default;

    // The DAW key this probe answers for (one of kLinkedDaws).
    virtual std::string_view daw() const = 0;

    // Slow reading that needs no link (files, the index), done before the
    // lock is taken so the DAWs' actions need not wait behind it. Runs on
    // the pass's thread only; it may touch only state no action uses.
    virtual void prepare(const ProbeContext&) {}

    // Appends at most one entry and writes at most one message for its DAW.
    // Never throws on what the DAW does or does not answer; a probe that
    // throws all the same is reported and counts as having found nothing.
    virtual void probe(const ProbeContext& context, ProbeResults& results) = 0;

    // Closes the link and drops what is kept only while the DAW runs.
    virtual void close() = 0;
};

// The linked DAWs' probes and their links, behind one lock.
class ConnectionsState {
public:
    // At start-up, before any pass: adds a probe in its place in kLinkedDaws,
    // or in place of the probe already there for its DAW.
    void add_probe(std::unique_ptr<ConnectionProbe> probe);

    // One pass: prepare every probe, then under the lock probe each one
    // whose connection is on and close the others. Never fails.
    ProbeResults probe_connections(const ProbeContext& context);

    // Closes every link (no linked DAW can be there).
    void close_links();

    // Runs `fn` on the probe of type P under the lock (for the DAWs'
    // actions, which use its link). Throws when no such probe was added.
    template <typename P, typename F>
    decltype(auto) with_probe(F&& fn) {
        std::lock_guard guard(mutex_);
        return std::forward<F>(fn)(find<P>());
    }

private:
    template <typename P>
    P& find() {
        for (const auto& probe : probes_) {
            if (auto* found = dynamic_cast<P*>(probe.get())) return *found;
        }
        throw_missing_probe();
    }
    [[noreturn]] static void throw_missing_probe();

    std::mutex mutex_;
    std::vector<std::unique_ptr<ConnectionProbe>> probes_;
};

}  // namespace tolvane
