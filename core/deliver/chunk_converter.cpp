#include "core/deliver/chunk_converter.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include <soxr.h>

#include "base/error.h"

namespace tolvane {

struct ChunkConverter::State {
    soxr_t soxr = nullptr;
    std::size_t channels = 0;
    double ratio = 1.0;
    std::vector<std::vector<double>> out;  // scratch output, one buffer per channel
    std::vector<double*> out_ptrs;

    ~State() {
        if (soxr != nullptr) soxr_delete(soxr);
    }
};

ChunkConverter::ChunkConverter(std::uint32_t input_rate, std::uint32_t output_rate, std::size_t channels)
    : state_(std::make_unique<State>()) {
    if (input_rate == 0 || output_rate == 0) {
        fail("Input and output sample rates must both be > 0. Provided input: {}, provided output: {}", input_rate,
             output_rate);
    }
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_S, SOXR_FLOAT64_S);
    // The best quality soxr offers, the one `sox rate -v` uses. Channels are
    // converted apart from each other, so each may have a core of its own
    // without changing a sample of the result.
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(std::min(static_cast<unsigned>(channels), cores));
    soxr_error_t error = nullptr;
    state_->soxr =
        soxr_create(input_rate, output_rate, static_cast<unsigned>(channels), &error, &io, &quality, &runtime);
    if (error != nullptr || state_->soxr == nullptr) fail("{}", error != nullptr ? error : "soxr could not start");
    state_->channels = channels;
    state_->ratio = static_cast<double>(output_rate) / input_rate;
    const auto room = static_cast<std::size_t>(std::ceil(kChunkFrames * state_->ratio)) + 64;
    state_->out.assign(channels, std::vector<double>(room));
    for (auto& buffer : state_->out) state_->out_ptrs.push_back(buffer.data());
}

ChunkConverter::~ChunkConverter() = default;

// soxr removes its filter's group delay itself: its first output frame is
// aligned with the first input frame.
std::size_t ChunkConverter::output_delay() const { return 0; }

void ChunkConverter::process(std::span<const double* const> chunk, const Sink& sink) {
    State& s = *state_;
    const std::size_t room = s.out.front().size();
    std::vector<const double*> in(chunk.begin(), chunk.end());
    std::size_t consumed = 0;
    auto append = [&](std::size_t produced) {
        if (produced > 0) sink(s.out_ptrs.data(), produced);
    };
    // Feed the whole chunk; soxr may stop early when the output is full.
    while (consumed < kChunkFrames) {
        std::vector<const double*> at(in.size());
        for (std::size_t c = 0; c < in.size(); ++c) at[c] = in[c] + consumed;
        std::size_t used = 0;
        std::size_t produced = 0;
        const soxr_error_t error =
            soxr_process(s.soxr, at.data(), kChunkFrames - consumed, &used, s.out_ptrs.data(), room, &produced);
        if (error != nullptr) fail("{}", error);
        append(produced);
        consumed += used;
        if (used == 0 && produced == 0) break;
    }
    // Then take what is ready without ending the input.
    for (;;) {
        std::size_t produced = 0;
        const soxr_error_t error = soxr_process(s.soxr, in.data(), 0, nullptr, s.out_ptrs.data(), room, &produced);
        if (error != nullptr) fail("{}", error);
        if (produced == 0) break;
        append(produced);
    }
}

}  // namespace tolvane
