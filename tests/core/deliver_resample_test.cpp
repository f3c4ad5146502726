// Sample-rate conversion: lengths, delay, level and alias rejection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "base/error.h"
#include "core/deliver/resample.h"
#include "tests/fixtures/audio_signals.h"

namespace tolvane {
namespace {

// The sample data is copied, so one signal can be wrapped more than once, as the tone test does.
// The bit depth is only a label on the result: nothing here quantizes the floats to 24 bits.
DecodedAudio resample_input(const testing::Signal& s, std::optional<std::uint32_t> bits = 24) {
    return DecodedAudio{s.samples, bits, s.channels, s.rate};
}

// RMS of one channel over the frames [from, to).
double rms(const DecodedAudio& a, std::size_t channel, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        // Samples are interleaved, so channel 1 of frame 10 in a stereo buffer is at 10 * 2 + 1 =
        // 21.
        const double v = a.samples[i * a.channels + channel];
        sum += v * v;
    }
    // Callers must pass to > from: equal bounds divide zero by zero, and a smaller to wraps around
    // because the type is unsigned.
    return std::sqrt(sum / static_cast<double>(to - from));
}

// The expected count is frames * to / from, rounded. For the stereo case 13288 * 44100 / 48000 =
// 12208.35, which gives 12208; a single frame from 48k to 8k is 0.17 and gives 0.
TEST(Resample, FrameCounts) {
    struct Case {
        const char* name;
        std::size_t channels;
        std::size_t frames;
        std::uint32_t from;
        std::uint32_t to;
        std::size_t expected;
    } cases[] = {
        {"one second 44.1k to 48k", 1, 44100, 44100, 48000, 48000},
        {"one frame 48k to 8k rounds to nothing", 1, 1, 48000, 8000, 0},
        {"stereo with a short last chunk", 2, 4096 * 3 + 1000, 48000, 44100, 12208},
        {"rates a hertz apart", 1, 44100, 44100, 44101, 44101},
        {"down by a large factor", 2, 96000, 192000, 8000, 4000},
        {"up by a large factor", 1, 800, 8000, 192000, 19200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedAudio in{std::vector<float>(c.frames * c.channels, 0.25f), 16, c.channels, c.from};
        const DecodedAudio out = resample_audio(in, c.to);
        EXPECT_EQ(out.frames(), c.expected);
        // Checked apart from frames() so that a stray sample beyond the last whole frame would
        // also show up.
        EXPECT_EQ(out.samples.size(), c.expected * c.channels);
        EXPECT_EQ(out.sample_rate, c.to);
        EXPECT_EQ(out.channels, c.channels);
        EXPECT_EQ(out.bits, std::optional<std::uint32_t>(16));
    }
}

TEST(Resample, EqualRatesAndNoWholeFrameGiveACopy) {
    DecodedAudio same{{0.1f, -0.2f, 1.5f, 0.3f}, 24, 2, 48000};
    const auto copy = resample_audio(same, 48000);
    EXPECT_EQ(copy.samples, same.samples);
    // One sample in two channels is half a frame, so there is nothing to convert. The sample is
    // kept, yet the result carries the new rate.
    DecodedAudio partial{{0.7f}, std::nullopt, 2, 48000};
    const auto kept = resample_audio(partial, 44100);
    EXPECT_EQ(kept.samples, partial.samples);
    EXPECT_EQ(kept.sample_rate, 44100u);
}

TEST(Resample, ZeroRateFails) {
    DecodedAudio in{std::vector<float>(100, 0.0f), 24, 1, 48000};
    try {
        resample_audio(in, 0);
        // Reached only when nothing was thrown; FAIL also leaves the test at once.
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(
            e.text(),
            "resampler: Input and output sample rates must both be > 0. Provided input: 48000, provided output: 0");
    }
}

TEST(Resample, ImpulseStaysAtFrameZero) {
    DecodedAudio in{std::vector<float>(44100, 0.0f), 24, 1, 44100};
    in.samples[0] = 1.0f;
    const auto out = resample_audio(in, 48000);
    // The comparison is by magnitude, and max_element returns the first of equal peaks. With one
    // channel the index is the frame number, so an uncorrected filter delay would show as a peak
    // after 0.
    const auto peak = std::max_element(out.samples.begin(), out.samples.end(),
                                       [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_EQ(peak - out.samples.begin(), 0);
}

TEST(Resample, ToneKeepsItsLevelThroughTwoConversions) {
    const auto tone = testing::sine(1000.0, 0.5, 44100, 3.0, 2);
    const auto at48 = resample_audio(resample_input(tone), 48000);
    const auto at96 = resample_audio(at48, 96000);
    // A tenth of a second is left out at each end (4410 frames here, 9600 at 96k), so the filter's
    // edges don't affect the level. Channel 1 is measured to cover the interleaving too.
    const double before = rms(resample_input(tone), 1, 4410, tone.frames() - 4410);
    const double after = rms(at96, 1, 9600, at96.frames() - 9600);
    // 0.05 dB allows a change in amplitude of about 0.6 percent over both conversions.
    EXPECT_NEAR(20.0 * std::log10(after / before), 0.0, 0.05);
    // Nothing is clipped: a level above full scale stays above it.
    const auto loud = resample_audio(resample_input(testing::sine(1000.0, 1.5, 44100, 1.0, 1)), 48000);
    EXPECT_GT(*std::max_element(loud.samples.begin(), loud.samples.end()), 1.4f);
}

TEST(Resample, ToneAboveTheTargetNyquistIsRemoved) {
    struct Case {
        double frequency;
        std::uint32_t from;
        std::uint32_t to;
    } cases[] = {{30000.0, 96000, 44100}, {23000.0, 48000, 44100}, {20000.0, 96000, 32000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frequency);
        const auto tone = resample_input(testing::sine(c.frequency, 1.0, c.from, 2.0, 1));
        const auto out = resample_audio(tone, c.to);
        // Dividing by the RMS of a full-scale sine, 1 / sqrt(2), makes the level relative to the
        // input tone. The limits are 22050, 22050 and 16000 Hz; an unfiltered 23000 Hz tone would
        // fold back to 44100 - 23000 = 21100 Hz.
        const double level = rms(out, 0, c.to / 10, out.frames() - c.to / 10) / (1.0 / std::sqrt(2.0));
        EXPECT_LT(20.0 * std::log10(level), -90.0);
    }
}

TEST(Resample, TrailingPartialFrameIsDropped) {
    // 9601 samples are 4800 stereo frames and one left over. Doubling the rate gives 9600 frames,
    // with no trace of the odd sample.
    DecodedAudio in{std::vector<float>(2 * 4800 + 1, 0.5f), 24, 2, 48000};
    const auto out = resample_audio(in, 96000);
    EXPECT_EQ(out.samples.size(), 2u * 9600u);
}

}  // namespace
}  // namespace tolvane
