#include "core/deliver/resample.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/error.h"
#include "core/deliver/chunk_converter.h"

namespace tolvane {

namespace {

constexpr std::size_t kChunk = ChunkConverter::kChunkFrames;
// Extra room reserved in each output channel beyond what is kept.
constexpr std::size_t kOutputSlack = 8192;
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

    std::vector<std::vector<double>> input(channels, std::vector<double>(frames));
    for (std::size_t i = 0; i < frames; ++i) {
        for (std::size_t c = 0; c < channels; ++c) input[c][i] = audio.samples[i * channels + c];
    }

    const auto expected = static_cast<std::size_t>(
        std::round(static_cast<double>(frames) * static_cast<double>(target_rate) / audio.sample_rate));
    const std::size_t delay = converter->output_delay();
    std::vector<std::vector<double>> output(channels);
    for (auto& o : output) o.reserve(delay + expected + kOutputSlack);

    std::vector<std::vector<double>> chunk(channels, std::vector<double>(kChunk));
    std::vector<const double*> chunk_ptrs;
    for (auto& c : chunk) chunk_ptrs.push_back(c.data());
    std::size_t position = 0;
    std::size_t silent_chunks = 0;
    while (output[0].size() < delay + expected) {
        // The last partial chunk, and every chunk after the end, is filled
        // with zeros.
        const std::size_t end = std::min(position + kChunk, frames);
        const std::size_t n = position < end ? end - position : 0;
        for (std::size_t c = 0; c < channels; ++c) {
            std::copy_n(input[c].begin() + static_cast<std::ptrdiff_t>(std::min(position, frames)), n, chunk[c].begin());
            std::fill(chunk[c].begin() + static_cast<std::ptrdiff_t>(n), chunk[c].end(), 0.0);
        }
        position += kChunk;
        const std::size_t before = output[0].size();
        try {
            converter->process(chunk_ptrs, output);
        } catch (const Error& e) {
            throw Error("resampler: " + e.text());
        }
        silent_chunks = output[0].size() == before && position > frames ? silent_chunks + 1 : 0;
        if (silent_chunks > kMaxSilentChunks) throw Error("resampler: the converter stopped giving output");
    }

    result.samples.resize(expected * channels);
    for (std::size_t i = 0; i < expected; ++i) {
        for (std::size_t c = 0; c < channels; ++c) {
            result.samples[i * channels + c] = static_cast<float>(output[c][delay + i]);
        }
    }
    return result;
}

}  // namespace tolvane
