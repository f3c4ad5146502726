/*
 * Builds one connected-session entry for Ardour from two sources: the newest recent session on
 * disk and the strip list asked for over a loopback UDP socket. A probe looks up the session on
 * each pass, but repeats the query only once the stored outcome is older than the reuse time.
 * Silence is stored like an answer, so a mute Ardour doesn't cost a full wait on each pass. The
 * socket survives an unanswered query, and send() shares it, so a probe must have opened it first.
 */
#include "core/connect/ardour_probe.h"

#include <cmath>
#include <limits>

#include "base/diagnostics.h"
#include "base/error.h"
#include "core/connect/ardour_recent.h"
#include "core/connect/connection_settings.h"
#include "core/connect/osc.h"
#include "core/files/paths.h"

namespace tolvane {

namespace {

using std::chrono::steady_clock;

constexpr std::string_view kNoAnswer = "Ardour didn't answer over OSC";

const std::string* first_text(const OscMessage& message) {
    if (message.arguments.empty()) return nullptr;
    return std::get_if<std::string>(&message.arguments.front());
}

// A sample rate as an unsigned 32-bit number: fraction dropped, negative or
// not a number 0, too large the largest; 0 means unknown.
std::optional<std::uint32_t> sample_rate_of(const OscMessage& end) {
    if (end.arguments.size() < 2) return std::nullopt;
    const std::optional<double> number = osc_number(end.arguments[1]);
    if (!number || std::isnan(*number) || *number <= 0) return std::nullopt;
    constexpr double kMax = std::numeric_limits<std::uint32_t>::max();
    // The limit is applied while the value is still a double, because casting one beyond the
    // 32-bit range is undefined: 48000.7 gives 48000 and 1e12 gives 4294967295.
    const auto rate = static_cast<std::uint32_t>(std::min(std::trunc(*number), kMax));
    // A value such as 0.5 passes the check above and becomes 0 only by truncation.
    if (rate == 0) return std::nullopt;
    return rate;
}

}  // namespace

ArdourRoutes list_ardour_routes(platform::LoopbackUdp& socket, std::chrono::milliseconds timeout) {
    // A late "end_route_list" from a query that timed out would otherwise end this count too
    // early.
    socket.drain();
    socket.send(encode_osc_message("/strip/list"));
    const auto start = steady_clock::now();
    ArdourRoutes routes;
    for (;;) {
        const auto passed = steady_clock::now() - start;
        if (passed > timeout) throw Error(std::string(kNoAnswer));
        // Rounding up keeps a remainder of 0.3 ms from becoming a wait of 0; the max below covers
        // the moment when exactly nothing is left.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(timeout - passed);
        std::optional<std::string> datagram;
        try {
            datagram = socket.receive(std::max(left, std::chrono::milliseconds(1)));
        } catch (const Error&) {
            throw Error(std::string(kNoAnswer));
        }
        if (!datagram) throw Error(std::string(kNoAnswer));
        std::vector<OscMessage> messages;
        // An undecodable datagram is skipped without restarting the clock, so stray traffic can't
        // stretch the wait beyond the timeout.
        if (!ignore_failure("decoding an OSC datagram", [&] { messages = decode_osc_packet(*datagram); })) continue;
        for (const OscMessage& message : messages) {
            const std::string* kind = first_text(message);
            if (!kind) continue;
            if (*kind == "AT" || *kind == "MT") ++routes.tracks;
            if (*kind == "end_route_list") {
                routes.sample_rate = sample_rate_of(message);
                return routes;
            }
        }
    }
}

std::optional<ArdourRoutes> ArdourProbe::query(std::uint16_t port) {
    // When the port has changed and the new socket can't be opened, none is left, so linked()
    // turns false and send() throws instead of using the old port.
    if (!socket_ || socket_->peer_port() != port) {
        socket_.reset();
        try {
            socket_.emplace(port);
        } catch (const Error&) {
            return std::nullopt;
        }
    }
    std::optional<ArdourRoutes> routes;
    // A failure skips the assignment, and the empty result then stands for "no answer"; the socket
    // stays open for the next query.
    ignore_failure("asking Ardour for its strips", [&] { routes = list_ardour_routes(*socket_, timings_.answer); });
    return routes;
}

void ArdourProbe::probe(const ProbeContext& context, ProbeResults& results) {
    if (!context.runs("ardour")) {
        close();
        return;
    }
    const std::optional<RecentArdourSession> session = ardour_recent_session(ardour_config_roots(context.home));
    // The port setting is read only for a new query, so a changed port takes effect once the
    // stored outcome has expired or close() has dropped it.
    if (!outcome_ || context.now - outcome_->made > timings_.reuse) {
        outcome_ = Outcome{context.now, query(ardour_osc_port(context.db))};
    }
    ConnectedSession entry = blank_session("ardour");
    if (session) {
        entry.path = path_to_text(session->session_file);
        entry.name = file_stem_text(session->session_file);
        entry.confident = context.recent_confident("ardour", session->time);
    }
    if (const auto& routes = outcome_->routes) {
        entry.tracks = routes->tracks;
        entry.sample_rate = routes->sample_rate;
        entry.detail = "over OSC";
        entry.actions = {"save", "add_marker"};
    } else {
        results.connect_errors["ardour"] = std::string(kArdourOscHint);
    }
    results.connected.push_back(std::move(entry));
}

void ArdourProbe::close() {
    socket_.reset();
    outcome_.reset();
}

void ArdourProbe::send(std::string_view address) {
    if (!socket_) throw Error("Ardour isn't connected over OSC");
    socket_->send(encode_osc_message(address));
}

}  // namespace tolvane
