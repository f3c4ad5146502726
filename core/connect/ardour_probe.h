#pragma once
// The link to Ardour and Mixbus: OSC over UDP on this machine, on the port
// of the setting ardour.oscPort. The probe names the open session from the
// recent-session lists and asks the OSC server for its strips, which says
// whether the link is up and gives the track count and sample rate.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/connect/probe_pass.h"
#include "platform/loopback_udp.h"

namespace tolvane {

struct ArdourTimings {
    // How long the strip list may take to arrive.
    std::chrono::milliseconds answer{400};
    // An outcome, answer or silence, is reused this long before asking again.
    std::chrono::milliseconds reuse{4'000};
};

struct ArdourRoutes {
    std::uint32_t tracks = 0;  // audio and MIDI tracks; buses do not count
    std::optional<std::uint32_t> sample_rate;

    bool operator==(const ArdourRoutes&) const = default;
};

// Asks for the strip list on `socket` (answers left from an earlier query
// are dropped first) and counts the strips until "end_route_list". Throws
// "Ardour didn't answer over OSC" when it does not come within `timeout`.
ArdourRoutes list_ardour_routes(platform::LoopbackUdp& socket, std::chrono::milliseconds timeout);

inline constexpr std::string_view kArdourOscHint =
    "Turn on Open Sound Control in Ardour › Preferences › Control Surfaces to save and add markers from Tolvane.";

class ArdourProbe : public ConnectionProbe {
public:
    explicit ArdourProbe(ArdourTimings timings = {}) : timings_(timings) {}

    std::string_view daw() const override { return "ardour"; }
    void probe(const ProbeContext& context, ProbeResults& results) override;
    void close() override;

    // Sends one message without arguments on the link the probe opened
    // (for saving and adding markers). Throws when there is none yet.
    void send(std::string_view address);

    // Whether the last query was answered on an open link.
    bool linked() const { return socket_.has_value() && outcome_ && outcome_->routes.has_value(); }

private:
    // The outcome of the last query: the routes, or none after a failure.
    struct Outcome {
        SteadyTime made;
        std::optional<ArdourRoutes> routes;
    };

    std::optional<ArdourRoutes> query(std::uint16_t port);

    ArdourTimings timings_;
    std::optional<platform::LoopbackUdp> socket_;
    std::optional<Outcome> outcome_;
};

}  // namespace tolvane
