#include "core/deliver/loudness_meter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <system_error>
#include <thread>

#include "core/deliver/true_peak.h"

namespace tolvane {

namespace {

constexpr double kLoudnessOffset = -0.691;
constexpr double kAbsoluteGate = -70.0;
constexpr double kIntegratedRelativeGate = -10.0;
constexpr double kRangeRelativeGate = -20.0;
constexpr std::size_t kBlockSubBlocks = 4;    // 400 ms blocks
constexpr std::size_t kWindowSubBlocks = 30;  // 3 s windows
// Surround weighting applies from six channels on: index 3 (LFE) is left
// out, indices 4 and 5 (the surrounds) weigh 1.41.
constexpr std::size_t kSurroundLayoutChannels = 6;
constexpr std::size_t kLfeChannel = 3;
constexpr double kSurroundWeight = 1.41;
// Ten seconds at 48 kHz: shorter material is measured on one thread.
constexpr std::size_t kFramesWorthAThread = 480000;

double loudness_of(double energy) { return 10.0 * std::log10(energy) + kLoudnessOffset; }

// One second-order section in direct form I with a0 = 1.
struct Biquad {
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

// The two K-weighting stages for a sample rate, by the bilinear-transform
// design that reproduces the 48 kHz coefficients of BS.1770-4.
std::array<Biquad, 2> k_weighting(double fs) {
    std::array<Biquad, 2> stages;
    {
        const double k = std::tan(5284.078578647628 / fs);
        const double q = 0.7071752369554196;
        const double vh = 1.5848647011308556;
        const double vb = 1.2587209302325617;
        const double d = 1.0 + k / q + k * k;
        stages[0] = Biquad{(vh + vb * k / q + k * k) / d, 2.0 * (k * k - vh) / d, (vh - vb * k / q + k * k) / d,
                           2.0 * (k * k - 1.0) / d, (1.0 - k / q + k * k) / d};
    }
    {
        const double k = std::tan(119.8061151453059 / fs);
        const double q = 0.5003270373238773;
        const double d = 1.0 + k / q + k * k;
        stages[1] = Biquad{1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / d, (1.0 - k / q + k * k) / d};
    }
    return stages;
}

// The running state of both stages for one channel.
struct ChannelFilter {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;  // stage 1
    double u1 = 0, u2 = 0, z1 = 0, z2 = 0;  // stage 2 (its input is stage 1's output)
};

double channel_weight(std::size_t channel, std::size_t channels) {
    if (channels >= kSurroundLayoutChannels && (channel == 4 || channel == 5)) return kSurroundWeight;
    return 1.0;
}

// Filters every channel and sums the weighted squares into sub-block
// energies. Works sub-block by sub-block and channel by channel, adding each
// channel's term into the frame sums in channel order, so the sums are
// exactly those of a frame-by-frame pass.
std::vector<double> sub_block_energies(std::span<const float> samples, std::size_t channels, std::size_t frames,
                                       std::size_t length, double fs) {
    const auto stages = k_weighting(fs);
    const Biquad s1 = stages[0];
    const Biquad s2 = stages[1];
    std::vector<ChannelFilter> filters(channels);
    std::vector<double> frame_sums(length);
    std::vector<double> energies;
    energies.reserve(frames / length);
    const float* data = samples.data();
    for (std::size_t start = 0; start + length <= frames; start += length) {
        std::fill(frame_sums.begin(), frame_sums.end(), 0.0);
        for (std::size_t c = 0; c < channels; ++c) {
            if (channels >= kSurroundLayoutChannels && c == kLfeChannel) continue;
            const double w = channel_weight(c, channels);
            ChannelFilter f = filters[c];
            const float* in = data + start * channels + c;
            for (std::size_t i = 0; i < length; ++i) {
                const double x = in[i * channels];
                const double y = s1.b0 * x + s1.b1 * f.x1 + s1.b2 * f.x2 - s1.a1 * f.y1 - s1.a2 * f.y2;
                f.x2 = f.x1;
                f.x1 = x;
                f.y2 = f.y1;
                f.y1 = y;
                const double z = s2.b0 * y + s2.b1 * f.u1 + s2.b2 * f.u2 - s2.a1 * f.z1 - s2.a2 * f.z2;
                f.u2 = f.u1;
                f.u1 = y;
                f.z2 = f.z1;
                f.z1 = z;
                frame_sums[i] += w * z * z;
            }
            filters[c] = f;
        }
        double energy = 0.0;
        for (double s : frame_sums) energy += s;
        energies.push_back(energy);
    }
    return energies;
}

// Every frame counts for the sample peak, complete sub-block or not.
double sample_peak_of(std::span<const float> samples, std::size_t count) {
    double peak = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double v = std::fabs(static_cast<double>(samples[i]));
        if (v > peak) peak = v;  // NaN leaves the peak unchanged
    }
    return peak;
}

double decibels(double value) {
    return value > 0.0 ? 20.0 * std::log10(value) : -std::numeric_limits<double>::infinity();
}

std::size_t round_index(double position) { return static_cast<std::size_t>(std::round(position)); }

}  // namespace

std::size_t sub_block_frames(std::uint32_t sample_rate) {
    const double length = std::round(0.1 * static_cast<double>(sample_rate));
    return length < 1.0 ? 1 : static_cast<std::size_t>(length);
}

std::vector<double> block_energies(std::span<const double> sub_blocks, std::size_t n, std::size_t sub_block_frames) {
    std::vector<double> blocks;
    if (n == 0 || sub_blocks.size() < n) return blocks;
    const double divisor = static_cast<double>(n * sub_block_frames);
    blocks.reserve(sub_blocks.size() - n + 1);
    for (std::size_t i = 0; i + n <= sub_blocks.size(); ++i) {
        double sum = 0.0;
        for (std::size_t k = 0; k < n; ++k) sum += sub_blocks[i + k];
        blocks.push_back(sum / divisor);
    }
    return blocks;
}

std::vector<double> gate_blocks(std::span<const double> energies, double relative_gate) {
    std::vector<double> kept;
    for (double e : energies) {
        if (e > 0.0 && loudness_of(e) > kAbsoluteGate) kept.push_back(e);
    }
    if (kept.empty()) return kept;
    double sum = 0.0;
    for (double e : kept) sum += e;
    const double threshold = relative_gate + loudness_of(sum / static_cast<double>(kept.size()));
    std::vector<double> passed;
    for (double e : kept) {
        if (loudness_of(e) > threshold) passed.push_back(e);
    }
    return passed;
}

double loudness_range(std::span<const double> window_energies) {
    const auto passed = gate_blocks(window_energies, kRangeRelativeGate);
    if (passed.size() < 2) return 0.0;
    std::vector<double> values;
    values.reserve(passed.size());
    for (double e : passed) values.push_back(loudness_of(e));
    std::sort(values.begin(), values.end());
    const double last = static_cast<double>(values.size() - 1);
    return values[round_index(0.95 * last)] - values[round_index(0.10 * last)];
}

LoudnessReading measure_loudness(std::span<const float> samples, std::size_t channels, std::uint32_t sample_rate) {
    LoudnessReading reading;
    const std::size_t ch = channels == 0 ? 1 : channels;
    const std::size_t frames = samples.size() / ch;
    if (frames == 0) return reading;
    const double fs = static_cast<double>(sample_rate);
    const std::size_t length = sub_block_frames(sample_rate);

    // The true peak and the loudness each read every sample and share
    // nothing: on material long enough to pay for a thread, the peak is
    // found beside the loudness.
    const bool interpolates = sample_rate <= kHighestInterpolatedRate;
    double sample_peak = 0.0;
    double true_peak = 0.0;
    auto peaks = [&] {
        sample_peak = sample_peak_of(samples, frames * ch);
        true_peak = interpolates ? interpolated_peak(samples, ch, frames, sample_peak) : sample_peak;
    };
    std::jthread peak_thread;  // joined on every way out
    if (frames >= kFramesWorthAThread) {
        try {
            peak_thread = std::jthread(peaks);
        } catch (const std::system_error&) {
            // No thread to be had: the peaks are found after the loudness.
        }
    }
    const std::vector<double> sub_blocks = sub_block_energies(samples, ch, frames, length, fs);

    const auto passed_blocks =
        gate_blocks(block_energies(sub_blocks, kBlockSubBlocks, length), kIntegratedRelativeGate);
    if (!passed_blocks.empty()) {
        double sum = 0.0;
        for (double e : passed_blocks) sum += e;
        reading.integrated = loudness_of(sum / static_cast<double>(passed_blocks.size()));
    }

    reading.range = loudness_range(block_energies(sub_blocks, kWindowSubBlocks, length));

    if (peak_thread.joinable()) {
        peak_thread.join();
    } else {
        peaks();
    }
    reading.sample_peak = decibels(sample_peak);
    reading.true_peak = decibels(true_peak);
    return reading;
}

}  // namespace tolvane
