#include "core/deliver/true_peak.h"

#include <array>
#include <cmath>
#include <vector>

namespace tolvane {

namespace {

constexpr std::size_t kTaps = 12;
constexpr std::size_t kPhases = 4;
// Frames de-interleaved and filtered per step.
constexpr std::size_t kChunkFrames = 4096;

// Phases 0 and 1 of the Annex 2 filter; phases 2 and 3 are phases 1 and 0
// reversed. Coefficient k weighs the sample k frames back.
constexpr std::array<double, kTaps> kPhase0 = {0.0017089843750,  0.0109863281250,  -0.0196533203125, 0.0332031250000,
                                               -0.0594482421875, 0.1373291015625,  0.9721679687500,  -0.1022949218750,
                                               0.0476074218750,  -0.0266113281250, 0.0148925781250,  -0.0083007812500};
constexpr std::array<double, kTaps> kPhase1 = {-0.0291748046875, 0.0292968750000,  -0.0517578125000, 0.0891113281250,
                                               -0.1665039062500, 0.4650878906250,  0.7797851562500,  -0.2003173828125,
                                               0.1015625000000,  -0.0582275390625, 0.0330810546875,  -0.0189208984375};

constexpr std::array<double, kTaps> reversed(const std::array<double, kTaps>& c) {
    std::array<double, kTaps> r{};
    for (std::size_t k = 0; k < kTaps; ++k) r[k] = c[kTaps - 1 - k];
    return r;
}

constexpr std::array<std::array<double, kTaps>, kPhases> kCoefficients = {kPhase0, kPhase1, reversed(kPhase1),
                                                                          reversed(kPhase0)};

// The same coefficients tap by tap, all four phases side by side, so one
// frame's four values are computed together (each phase still sums its taps
// in order, k = 0 to 11).
struct ByTap {
    std::array<std::array<double, kPhases>, kTaps> c;
};

constexpr ByTap by_tap() {
    ByTap t{};
    for (std::size_t k = 0; k < kTaps; ++k) {
        for (std::size_t p = 0; p < kPhases; ++p) t.c[k][p] = kCoefficients[p][k];
    }
    return t;
}

constexpr ByTap kByTap = by_tap();

// No interpolated value exceeds the largest |sample| of its 12 inputs times
// the largest sum of |coefficients| of a phase (about 2.02); a little more is
// allowed for rounding. Frames whose inputs are all small beside the peak
// so far cannot raise it and are passed over.
constexpr double largest_gain() {
    double largest = 0.0;
    for (const auto& phase : kCoefficients) {
        double sum = 0.0;
        for (double c : phase) sum += c < 0 ? -c : c;
        largest = sum > largest ? sum : largest;
    }
    return largest * (1.0 + 1e-9);
}

constexpr double kLargestGain = largest_gain();
constexpr std::size_t kSkipBlock = 32;

// The four interpolated values of one frame; `newest[-k]` is k frames back.
inline void scan_frame(const double* newest, double& peak) {
    std::array<double, kPhases> y{};
    for (std::size_t k = 0; k < kTaps; ++k) {
        const double h = newest[-static_cast<std::ptrdiff_t>(k)];
        for (std::size_t p = 0; p < kPhases; ++p) y[p] += kByTap.c[k][p] * h;
    }
    for (double v : y) {
        const double a = std::fabs(v);
        if (a > peak) peak = a;  // NaN leaves the peak unchanged
    }
}

}  // namespace

double interpolated_peak(std::span<const float> samples, std::size_t channels, std::size_t frames, double sample_peak) {
    double peak = sample_peak;
    // kTaps - 1 samples of history, then one chunk of the channel.
    std::vector<double> buffer(kTaps - 1 + kChunkFrames);
    for (std::size_t c = 0; c < channels; ++c) {
        std::fill(buffer.begin(), buffer.end(), 0.0);
        for (std::size_t start = 0; start < frames; start += kChunkFrames) {
            const std::size_t n = std::min(kChunkFrames, frames - start);
            const float* in = samples.data() + start * channels + c;
            for (std::size_t i = 0; i < n; ++i) buffer[kTaps - 1 + i] = in[i * channels];
            for (std::size_t block = 0; block < n; block += kSkipBlock) {
                const std::size_t end = std::min(block + kSkipBlock, n);
                // The inputs of the block's frames: its samples and the 11 before.
                double largest = 0.0;
                bool not_a_number = false;
                for (std::size_t i = block; i < end + kTaps - 1; ++i) {
                    const double a = std::fabs(buffer[i]);
                    not_a_number |= std::isnan(a);
                    largest = a > largest ? a : largest;
                }
                if (!not_a_number && largest * kLargestGain <= peak) continue;
                for (std::size_t i = block; i < end; ++i) scan_frame(buffer.data() + i + kTaps - 1, peak);
            }
            // Keep the newest kTaps - 1 samples as the next chunk's history.
            std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(n),
                      buffer.begin() + static_cast<std::ptrdiff_t>(n + kTaps - 1), buffer.begin());
        }
    }
    return peak;
}

}  // namespace tolvane
