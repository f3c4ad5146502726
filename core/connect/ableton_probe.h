#pragma once
// The link to Ableton Live: a file bridge whose far end is the
// control-surface script we install in Live. A fresh status makes the
// entry (no Live process needs to be seen); the open Live Set is guessed
// from the index. Without a status while Live runs, the probe says what to
// set up.

#include <optional>
#include <string>
#include <string_view>

#include "core/connect/live_set_guesser.h"
#include "core/connect/probe_pass.h"

namespace tolvane {

inline constexpr std::string_view kAbletonPickSurface =
    "Pick “Tolvane” as a Control Surface in Live › Settings › Link, Tempo & MIDI.";
inline constexpr std::string_view kAbletonInstallSurface = "Install the Tolvane control surface below to connect.";

// The entry of a fresh status with its guessed Live Set.
ConnectedSession ableton_session(const AbletonStatus& status, const LiveSetGuess& guess);

class AbletonProbe : public ConnectionProbe {
public:
    explicit AbletonProbe(LiveSetGuessLimits limits = {}) : guesser_(limits) {}

    std::string_view daw() const override { return "ableton"; }
    // Everything happens here: the bridge is files, and reading the Live
    // Sets to guess from may take long the first time.
    void prepare(const ProbeContext& context) override;
    void probe(const ProbeContext& context, ProbeResults& results) override;
    // Nothing to close; the caches stay.
    void close() override {}

private:
    LiveSetGuesser guesser_;
    std::optional<ConnectedSession> entry_;
    std::optional<std::string> message_;
};

}  // namespace tolvane
