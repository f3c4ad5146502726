#pragma once
// The sample-rate converter behind resample_audio: a fixed-ratio converter
// (soxr) fed in fixed input chunks. soxr's header stays in the .cpp.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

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

    // What the converter gives back: one pointer per channel and the frame
    // count, valid during the call only.
    using Sink = std::function<void(const double* const* channels, std::size_t frames)>;

    // Converts exactly kChunkFrames frames of each channel (one pointer per
    // channel) and hands what the converter gives back, possibly nothing, to
    // `sink`, in order. Throws Error with soxr's text.
    void process(std::span<const double* const> chunk, const Sink& sink);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tolvane
