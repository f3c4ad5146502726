#pragma once
// One decoded bounce or rendered deliverable held whole in memory.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tolvane {

struct DecodedAudio {
    std::vector<float> samples;         // interleaved frame by frame; full scale is ±1.0
    std::optional<std::uint32_t> bits;  // what the source file declared; none for compressed sources
    std::size_t channels = 1;
    std::uint32_t sample_rate = 0;

    // Whole frames: samples over channels (a count of 0 taken as 1), rounded
    // down, so a trailing partial frame never counts.
    std::size_t frames() const { return samples.size() / (channels == 0 ? 1 : channels); }
};

}  // namespace tolvane
