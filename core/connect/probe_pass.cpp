#include "core/connect/probe_pass.h"

#include <algorithm>

#include "base/diagnostics.h"
#include "base/error.h"
#include "core/connect/connection_settings.h"

namespace tolvane {

namespace {

// How long before a DAW's start its list of recent files may have been
// written and still name the session opened since.
constexpr std::int64_t kRecentSlackSeconds = 5;

std::size_t probe_rank(std::string_view daw) {
    const auto* it = std::find(std::begin(kLinkedDaws), std::end(kLinkedDaws), daw);
    return static_cast<std::size_t>(it - std::begin(kLinkedDaws));
}

}  // namespace

bool ProbeContext::runs(std::string_view daw) const {
    return std::find(running.begin(), running.end(), daw) != running.end();
}

bool ProbeContext::enabled(std::string_view daw) const { return connection_enabled(db, daw); }

bool ProbeContext::recent_confident(std::string_view daw, std::int64_t record_time) const {
    const auto it = started.find(std::string(daw));
    if (it == started.end()) return false;
    return record_time >= it->second - kRecentSlackSeconds;
}

ConnectedSession blank_session(std::string_view daw) {
    ConnectedSession session;
    session.daw = std::string(daw);
    return session;
}

void ConnectionsState::add_probe(std::unique_ptr<ConnectionProbe> probe) {
    std::lock_guard guard(mutex_);
    // One probe per DAW: a later one takes the earlier one's place.
    const auto same =
        std::find_if(probes_.begin(), probes_.end(), [&](const auto& other) { return other->daw() == probe->daw(); });
    if (same != probes_.end()) {
        *same = std::move(probe);
        return;
    }
    const std::size_t rank = probe_rank(probe->daw());
    const auto at = std::find_if(probes_.begin(), probes_.end(),
                                 [&](const auto& other) { return probe_rank(other->daw()) > rank; });
    probes_.insert(at, std::move(probe));
}

ProbeResults ConnectionsState::probe_connections(const ProbeContext& context) {
    // The probes are fixed once start-up added them, so the list may be
    // walked without the lock for the slow reading.
    std::vector<bool> enabled;
    for (const auto& probe : probes_) {
        enabled.push_back(context.enabled(probe->daw()));
        if (enabled.back()) report_failure("preparing a connection probe", [&] { probe->prepare(context); });
    }
    ProbeResults results;
    std::lock_guard guard(mutex_);
    for (std::size_t i = 0; i < probes_.size(); ++i) {
        ConnectionProbe& probe = *probes_[i];
        if (!enabled[i]) {
            report_failure("closing a connection", [&] { probe.close(); });
            continue;
        }
        report_failure("probing a connection", [&] { probe.probe(context, results); });
    }
    return results;
}

void ConnectionsState::close_links() {
    std::lock_guard guard(mutex_);
    for (const auto& probe : probes_) report_failure("closing a connection", [&] { probe->close(); });
}

void ConnectionsState::throw_missing_probe() { throw Error("That DAW has no connection here"); }

}  // namespace tolvane
