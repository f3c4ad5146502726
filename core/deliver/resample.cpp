#include "core/deliver/resample.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/error.h"
#include "core/deliver/chunk_converter.h"

namespace tolvane {

namespace {

constexpr std::size_t kChunk = ChunkConverter::kChunkFrames;
// Chunks of zeros fed after the end of the input without any output before
// the converter counts as stuck (its longest latency is far shorter).
constexpr std::size_t kMaxSilentChunks = 1024;

}  // namespace

DecodedAudio resample_audio(const DecodedAudio& audio, std::uint32_t target_rate) {
    DecodedAudio result;
    result.bits = audio.bits;
    result.channels = audio.channels;
    result.sample_rate = target_rate;
    const std::size_t channels = std::max<std::size_t>(audio.channels, 1);
    const std::size_t frames = audio.samples.size() / channels;
    if (target_rate == audio.sample_rate || frames == 0) {
        result.samples = audio.samples;
        return result;
    }

    std::unique_ptr<ChunkConverter> converter;
    try {
        converter = std::make_unique<ChunkConverter>(audio.sample_rate, target_rate, channels);
    } catch (const Error& e) {
        throw Error("resampler: " + e.text());
    }

    const auto expected = static_cast<std::size_t>(
        std::round(static_cast<double>(frames) * static_cast<double>(target_rate) / audio.sample_rate));
    const std::size_t delay = converter->output_delay();

    // Output frames go straight into the result: the first `delay` are
    // dropped, and so is anything beyond `expected`.
    result.samples.assign(expected * channels, 0.0f);
    std::size_t produced = 0;  // frames the converter has given so far
    const ChunkConverter::Sink keep = [&](const double* const* out, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i, ++produced) {
            if (produced < delay || produced - delay >= expected) continue;
            float* frame = result.samples.data() + (produced - delay) * channels;
            for (std::size_t c = 0; c < channels; ++c) frame[c] = static_cast<float>(out[c][i]);
        }
    };

    // Each chunk is de-interleaved from the input as it is fed; the last
    // partial chunk, and every chunk after the end, is filled with zeros.
    std::vector<std::vector<double>> chunk(channels, std::vector<double>(kChunk));
    std::vector<const double*> chunk_ptrs;
    for (auto& c : chunk) chunk_ptrs.push_back(c.data());
    std::size_t position = 0;
    std::size_t silent_chunks = 0;
    while (produced < delay + expected) {
        const std::size_t end = std::min(position + kChunk, frames);
        const std::size_t n = position < end ? end - position : 0;
        for (std::size_t c = 0; c < channels; ++c) {
            for (std::size_t i = 0; i < n; ++i) chunk[c][i] = audio.samples[(position + i) * channels + c];
            std::fill(chunk[c].begin() + static_cast<std::ptrdiff_t>(n), chunk[c].end(), 0.0);
        }
        position += kChunk;
        const std::size_t before = produced;
        try {
            converter->process(chunk_ptrs, keep);
        } catch (const Error& e) {
            throw Error("resampler: " + e.text());
        }
        silent_chunks = produced == before && position > frames ? silent_chunks + 1 : 0;
        if (silent_chunks > kMaxSilentChunks) throw Error("resampler: the converter stopped giving output");
    }
    return result;
}

}  // namespace tolvane
