#pragma once
// Audacity's place in the connection probe pass: the scripting pipe kept
// open while Audacity runs, its track count asked for at most every 3 s,
// and the open project taken from its list of recent files.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/connect/audacity/audacity_pipe.h"
#include "core/connect/audacity/audacity_recent.h"
#include "core/connect/probe_pass.h"

namespace tolvane {

inline constexpr std::chrono::milliseconds kAudacityTracksTimeout{2'000};
// A track count this old is still used.
inline constexpr std::chrono::milliseconds kAudacityTracksReuse{3'000};

// The number of wave tracks in a "GetInfo: Type=Tracks Format=JSON" reply;
// none for a reply that is not a JSON array.
std::optional<std::uint32_t> count_wave_tracks(std::string_view reply);

class AudacityProbe : public ConnectionProbe {
public:
    explicit AudacityProbe(platform::ScriptPipePaths pipes = platform::audacity_pipe_paths());

    std::string_view daw() const override { return "audacity"; }
    void prepare(const ProbeContext& context) override;
    void probe(const ProbeContext& context, ProbeResults& results) override;
    void close() override;

    // The open link for Audacity's actions (under the lock of the
    // connections); null while there is none.
    AudacityPipe* pipe() { return audacity_pipe_ ? &*audacity_pipe_ : nullptr; }
    // The open link, opened now when there is none (and kept for the
    // probes); fails as connect_audacity_pipe does.
    AudacityPipe& open_pipe();

private:
    struct TrackCount {
        std::optional<std::uint32_t> count;
        SteadyTime read;
    };

    platform::ScriptPipePaths pipes_;
    std::optional<AudacityPipe> audacity_pipe_;
    std::optional<TrackCount> audacity_tracks_;
    // Found by prepare() for the probe that follows it.
    std::optional<RecentProject> recent_;
};

}  // namespace tolvane
