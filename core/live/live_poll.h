#pragma once
// The process, front-window and REAPER-status poll: every tick it reads the
// REAPER bridge's status file, refreshes the list of running DAWs (a full
// listing at most every 4 s), and notes which DAW, or the application
// itself, came to the front. It keeps five fields of LiveState: reaper,
// running, started, frontDaw with frontDawAt, and tolvaneFrontAt.
//
// The decision is a pure function of what a tick saw (the status file's age
// and text, the process table, the front window's process); LivePoller
// gathers those through its sources, so tests drive it with tables.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/connect/bridge/bridge_status.h"
#include "core/model/live_state.h"
#include "core/model/daw.h"
#include "platform/processes.h"

namespace tolvane {

struct LivePollTimings {
    // Pause after a tick.
    std::chrono::milliseconds tick{600};
    // A full listing of the processes, at most this often.
    std::chrono::milliseconds full_refresh{4'000};
};

// The processes the poll knows, by id.
using ProcessTable = std::map<int, platform::ProcessInfo>;

// The DAW a process is: by its executable's name, else by its argv[0].
std::optional<DawKind> process_daw(const platform::ProcessInfo& process);

struct RunningDaws {
    std::vector<std::string> running;             // DAW keys, byte order, no repeats
    std::map<std::string, std::int64_t> started;  // DAW key -> start of its earliest process

    bool operator==(const RunningDaws&) const = default;
};

// The DAWs of the table; "reaper" also while the bridge reports a project
// (without a start time).
RunningDaws running_daws_of(const ProcessTable& table, const std::optional<BridgeStatus>& status);

// What changed in front since the last tick.
struct FrontChange {
    enum class Kind { none, own, daw };
    Kind kind = Kind::none;
    std::string daw;  // the key, for Kind::daw

    bool operator==(const FrontChange&) const = default;
};

// Decides the front change for the front window's process (none: no window,
// or one that names no process) against the process in front at the last
// tick that read one, which it updates.
FrontChange decide_front(std::optional<int> front_pid, int own_pid, const ProcessTable& table,
                         std::optional<int>& previous_front);

// One tick's outcome for LiveState.
struct PollDecision {
    std::optional<BridgeStatus> reaper;
    std::optional<RunningDaws> running;  // only at a full refresh
    FrontChange front;
    std::int64_t at_millis = 0;  // when the front changed
};

// Writes the decision into the poll's own fields: reaper always, running and
// started at a full refresh, the front fields only on a front change.
void apply_poll(LiveState& state, const PollDecision& decision);

// Where a tick's inputs come from; each can be replaced in tests.
struct PollSources {
    std::function<std::vector<platform::ProcessInfo>()> list_processes = platform::list_processes;
    std::function<std::optional<platform::ProcessInfo>(int)> read_process = platform::read_process;
    // The process that owns the front window; none without one.
    std::function<std::optional<int>()> front_pid = [] { return std::optional<int>{}; };
    std::function<std::optional<StatusFileReading>(SystemTime)> read_status;
    std::function<std::chrono::steady_clock::time_point()> steady_now = std::chrono::steady_clock::now;
};

class LivePoller {
public:
    LivePoller(PollSources sources, int own_pid, LivePollTimings timings = {});

    // Reads what one tick needs and decides it. Never fails: what cannot be
    // read counts as absent.
    PollDecision tick();

    const ProcessTable& processes() const { return table_; }

private:
    PollSources sources_;
    int own_pid_;
    LivePollTimings timings_;
    ProcessTable table_;
    std::optional<std::chrono::steady_clock::time_point> last_refresh_;
    std::optional<int> previous_front_;
};

}  // namespace tolvane
