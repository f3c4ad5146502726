/*
 * Turns one tick's readings of the bridge status, the processes and the front window into a
 * PollDecision, which apply_poll then copies into LiveState. LivePoller keeps the process table,
 * the time of the last full listing and the last front process between ticks, while
 * running_daws_of and decide_front work only on what they are handed. The status is read first
 * because the list of running DAWs draws on it, and the front is decided last, against the table
 * that the same tick may have renewed.
 */
#include "core/live/live_poll.h"

#include <algorithm>

#include "base/diagnostics.h"

namespace tolvane {

std::optional<DawKind> process_daw(const platform::ProcessInfo& process) {
    if (auto kind = daw_from_process_name(process.name)) return kind;
    if (process.argv0_name) return daw_from_process_name(*process.argv0_name);
    return std::nullopt;
}

RunningDaws running_daws_of(const ProcessTable& table, const std::optional<BridgeStatus>& status) {
    RunningDaws out;
    for (const auto& [pid, process] : table) {
        const auto kind = process_daw(process);
        if (!kind) continue;
        const std::string key(daw_key(*kind));
        out.running.push_back(key);
        // The first process of a DAW sets its start time and a later one only lowers it: starts of
        // 500 and then 300 leave 300.
        auto [entry, added] = out.started.try_emplace(key, process.start_secs);
        if (!added && process.start_secs < entry->second) entry->second = process.start_secs;
    }
    if (status && status->project) out.running.emplace_back(daw_key(DawKind::Reaper));
    std::sort(out.running.begin(), out.running.end());
    out.running.erase(std::unique(out.running.begin(), out.running.end()), out.running.end());
    return out;
}

FrontChange decide_front(std::optional<int> front_pid, int own_pid, const ProcessTable& table,
                         std::optional<int>& previous_front) {
    if (!front_pid || *front_pid == 0) return {};
    const int pid = *front_pid;
    const bool same = previous_front == pid;
    // Stored before the remaining checks, so a process that is not a DAW or not in the table is
    // judged once and then counts as unchanged. A tick without a front window returns earlier and
    // keeps the old value: 40, none, 40 reports no second change.
    previous_front = pid;
    if (same) return {};
    if (pid == own_pid) return {FrontChange::Kind::own, {}};
    const auto found = table.find(pid);
    if (found == table.end()) return {};
    const auto kind = process_daw(found->second);
    if (!kind) return {};
    return {FrontChange::Kind::daw, std::string(daw_key(*kind))};
}

void apply_poll(LiveState& state, const PollDecision& decision) {
    state.reaper = decision.reaper;
    if (decision.running) {
        state.running = decision.running->running;
        state.started = decision.running->started;
    }
    switch (decision.front.kind) {
        case FrontChange::Kind::own: state.tolvane_front_at = decision.at_millis; break;
        case FrontChange::Kind::daw:
            state.front_daw = decision.front.daw;
            state.front_daw_at = decision.at_millis;
            break;
        case FrontChange::Kind::none: break;
    }
}

LivePoller::LivePoller(PollSources sources, int own_pid, LivePollTimings timings)
    : sources_(std::move(sources)), own_pid_(own_pid), timings_(timings) {}

PollDecision LivePoller::tick() {
    PollDecision decision;
    const SystemTime wall = now();
    std::optional<StatusFileReading> reading;
    if (sources_.read_status) {
        ignore_failure("reading the bridge status (it counts as absent)",
                       [&] { reading = sources_.read_status(wall); });
    }
    decision.reaper = accept_bridge_status(reading, wall);

    const auto steady = sources_.steady_now();
    if (!last_refresh_ || steady - *last_refresh_ >= timings_.full_refresh) {
        // Set before the listing is tried, so a failed listing also waits out the full interval.
        last_refresh_ = steady;
        ProcessTable fresh;
        ignore_failure("listing the processes (the table stays empty)", [&] {
            for (auto& process : sources_.list_processes()) fresh.emplace(process.pid, std::move(process));
        });
        table_ = std::move(fresh);
        decision.running = running_daws_of(table_, decision.reaper);
    }

    std::optional<int> front;
    ignore_failure("asking for the front window (none then)", [&] { front = sources_.front_pid(); });
    // A process new since the last listing is read on its own, so a DAW
    // brought to the front as it starts counts at once.
    if (front && *front != 0 && *front != own_pid_ && previous_front_ != front && !table_.contains(*front)) {
        ignore_failure("reading the front process (no DAW then)", [&] {
            // The added process stays in the table until the next full listing, and the running
            // list takes it in only from then on.
            if (auto process = sources_.read_process(*front)) table_.emplace(*front, std::move(*process));
        });
    }
    decision.front = decide_front(front, own_pid_, table_, previous_front_);
    if (decision.front.kind != FrontChange::Kind::none) decision.at_millis = now_millis();
    return decision;
}

}  // namespace tolvane
