#pragma once
// The sample-rate converter behind resample_audio: a fixed-ratio converter
// (soxr) fed in fixed input chunks. soxr's header stays in the .cpp.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tolvane {

class ChunkConverter {
public:
    // Input frames per channel on every call of process().
    static constexpr std::size_t kChunkFrames = 4096;

    // Throws Error "Input and output sample rates must both be > 0. Provided
    // input: {}, provided output: {}" for a zero rate, or soxr's own text.
    ChunkConverter(std::uint32_t input_rate, std::uint32_t output_rate, std::size_t channels);
    ~ChunkConverter();
    ChunkConverter(const ChunkConverter&) = delete;
    ChunkConverter& operator=(const ChunkConverter&) = delete;

    // Leading output frames that come before the frame aligned with input
    // frame 0.
    std::size_t output_delay() const;

    // Converts exactly kChunkFrames frames of each channel (one pointer per
    // channel) and appends what the converter gives back, possibly nothing,
    // to each channel's output. Throws Error with soxr's text.
    void process(std::span<const double* const> chunk, std::vector<std::vector<double>>& output);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tolvane
