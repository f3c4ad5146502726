// The loudness meter against its own edge rules, against the EBU Tech 3341
// and 3342 test signals (synthesised here), and against libebur128 on
// programme-like material.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include <ebur128.h>

#include "core/deliver/loudness_meter.h"
#include "tests/fixtures/audio_signals.h"

namespace tolvane {
namespace {

using testing::Segment;
using testing::Signal;

// Drives the loudness meter with synthesised signals and compares its figures with worked values,
// a second library and a plain reference scan. A test builds a Signal of interleaved samples,
// passes it through measure and checks the fields of the LoudnessReading; the range, block and
// gate tests call the lower-level functions directly with hand-made energies. Expected minus
// infinity stands for "nothing measurable" in loudness and peaks, while a range with too little
// data is 0. The last test compares the true peak with a filter written out in full, so that a
// faster scan cannot drift from it.
constexpr double kMeterInf = std::numeric_limits<double>::infinity();

LoudnessReading measure(const Signal& s) { return measure_loudness(s.samples, s.channels, s.rate); }

// --- Edge rules -----------------------------------------------------------

TEST(LoudnessMeter, FullScaleSineByChannelLayout) {
    // Each set bit in mask sounds the channel of that index. A full-scale sine has a mean square
    // of 0.5, which is -3.01 dB. Channel energies add up, so two such channels give 1.0, or 0 dB.
    // At 997 Hz the gain of the K-weighting cancels the -0.691 offset of the loudness formula,
    // which is why the figures come out so round.
    struct Case {
        const char* name;
        std::size_t channels;
        std::uint32_t mask;
        double lufs;
    } cases[] = {
        {"mono", 1, 0x1, -3.01},
        {"left of stereo", 2, 0x1, -3.01},
        {"both of stereo", 2, 0x3, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = measure(testing::sine(997.0, 1.0, 48000, 5.0, c.channels, 0.0, c.mask));
        EXPECT_NEAR(r.integrated, c.lufs, 0.01);
        // The sample peak is the largest over the channels and not a sum, so it stays at 0 dBFS in
        // all three layouts.
        EXPECT_NEAR(r.sample_peak, 0.0, 0.001);
    }
}

TEST(LoudnessMeter, IntegratedNeedsOneWholeBlock) {
    auto four_sub_blocks = testing::sine(997.0, 0.5, 48000, 1.0, 1);
    // A gating block is four sub-blocks of 100 ms: 4 × 4800 = 19200 mono samples at 48 kHz. One
    // sample fewer leaves three whole sub-blocks and so no block at all.
    four_sub_blocks.samples.resize(19200);
    EXPECT_TRUE(std::isfinite(measure(four_sub_blocks).integrated));
    four_sub_blocks.samples.resize(19199);
    const auto short_one = measure(four_sub_blocks);
    EXPECT_EQ(short_one.integrated, -kMeterInf);
    EXPECT_EQ(short_one.range, 0.0);
    // Peaks need no block, so they are still reported for input too short to have a loudness.
    EXPECT_TRUE(std::isfinite(short_one.sample_peak));
}

TEST(LoudnessMeter, RangeNeedsTwoWindows) {
    // Two levels, so a range exists as soon as there are two windows.
    auto three_seconds = testing::tone_segments(1000.0, 48000, 1, {{-20.0, 1.5}, {-30.0, 1.5}});
    // A window spans 3 s and moves on by 100 ms, so exactly 3 s gives one window and nothing to
    // compare it with.
    EXPECT_EQ(measure(three_seconds).range, 0.0);
    auto longer = testing::tone_segments(1000.0, 48000, 1, {{-20.0, 1.5}, {-30.0, 1.6}});
    // At 3.1 s the first window holds 1.5 s of each level, and the second 1.4 s of the loud one
    // and 1.6 s of the quiet one. The second is slightly quieter, hence a range just above zero.
    EXPECT_GT(measure(longer).range, 0.0);
}

TEST(LoudnessMeter, RangePercentilesPickTheirIndices) {
    // Windows a quarter LU apart (from -30 LUFS up), all passing the gates,
    // so value[i] - value[j] is (i - j) / 4.
    auto windows = [](std::size_t n) {
        // Inverts loudness = -0.691 + 10 log10(energy), because loudness_range takes energies.
        // Window 0 lies at -30 LUFS, window 4 at -29.
        std::vector<double> e;
        for (std::size_t i = 0; i < n; ++i) {
            e.push_back(std::pow(10.0, (-30.0 + 0.25 * static_cast<double>(i) + 0.691) / 10.0));
        }
        return e;
    };
    struct Case {
        std::size_t count;
        // The indices are those of (n - 1) × 0.10 and (n - 1) × 0.95 rounded to the nearest,
        // halves up. For 11 windows that is 1 and 9.5, which goes to 10; for 31 it is 3 and 28.5,
        // which goes to 29. Truncating instead would fail all three rows.
        double range;
    } cases[] = {{2, 0.25 * (1 - 0)}, {11, 0.25 * (10 - 1)}, {31, 0.25 * (29 - 3)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_NEAR(loudness_range(windows(c.count)), c.range, 1e-9);
    }
    EXPECT_EQ(loudness_range(windows(1)), 0.0);
}

TEST(LoudnessMeter, BlocksAndGates) {
    // Sub-block values are sums over their frames, so a block's mean divides by both counts. With
    // four sub-blocks of 10 frames, 1+2+3+4 = 10 and 2+3+4+5 = 14 are divided by 40. Blocks
    // overlap, each starting one sub-block after the last.
    const std::vector<double> subs = {1.0, 2.0, 3.0, 4.0, 5.0};
    EXPECT_EQ(block_energies(subs, 4, 10), (std::vector<double>{10.0 / 40, 14.0 / 40}));
    // A block longer than the list gives an empty result; a count worked out as size - 6 + 1 must
    // not wrap below zero.
    EXPECT_TRUE(block_energies(subs, 6, 10).empty());
    // -75 LUFS falls to the absolute gate; -40 falls to the relative gate of
    // the mean of the rest (about -13 LUFS, so -23 is the line).
    auto e = [](double lufs) { return std::pow(10.0, (lufs + 0.691) / 10.0); };
    // The 0.0 stands for a silent block, whose loudness is minus infinity, so it must fall to the
    // absolute gate without upsetting the mean behind the relative one.
    const std::vector<double> blocks = {e(-10), e(-75), e(-40), 0.0, e(-12)};
    // Survivors keep their input order and their exact energies, so the comparison needs no
    // tolerance.
    EXPECT_EQ(gate_blocks(blocks, -10.0), (std::vector<double>{e(-10), e(-12)}));
    // When the absolute gate removes every block there is no mean to set a relative gate from, and
    // the result is empty.
    EXPECT_TRUE(gate_blocks(std::vector<double>{e(-80), 0.0}, -10.0).empty());
}

TEST(LoudnessMeter, SurroundLayoutWeighsAndSkipsChannels) {
    // In a six-channel signal index 3 is the LFE, which has no weight in the loudness, so a tone
    // there alone measures as nothing.
    const double lfe_only = measure(testing::sine(997.0, 0.5, 48000, 3.0, 6, 0.0, 1u << 3)).integrated;
    EXPECT_EQ(lfe_only, -kMeterInf);
    const auto lfe_peaks = measure(testing::sine(997.0, 0.5, 48000, 3.0, 6, 0.0, 1u << 3));
    // The LFE still counts for the peaks: 20 log10(0.5) = -6.02.
    EXPECT_NEAR(lfe_peaks.sample_peak, -6.02, 0.01);
    EXPECT_TRUE(std::isfinite(lfe_peaks.true_peak));
    // With five channels, index 3 is an ordinary channel.
    EXPECT_NEAR(measure(testing::sine(997.0, 0.5, 48000, 3.0, 5, 0.0, 1u << 3)).integrated,
                measure(testing::sine(997.0, 0.5, 48000, 3.0, 1)).integrated, 1e-9);
    const double front = measure(testing::sine(997.0, 0.5, 48000, 3.0, 6, 0.0, 1u << 0)).integrated;
    const double surround = measure(testing::sine(997.0, 0.5, 48000, 3.0, 6, 0.0, 1u << 4)).integrated;
    // Index 4 is a surround channel, whose energy is weighted by 1.41, or about +1.49 dB. Both
    // signals hold the same tone, so the filter's effect cancels out and the weight can be checked
    // to 1e-9.
    EXPECT_NEAR(surround - front, 10.0 * std::log10(1.41), 1e-9);
}

// A sine at a quarter of the rate with a 45° phase is sampled only at ±0.7071, so the samples read
// -3.01 dBFS while the wave between them reaches 0. Oversampling has to recover those 3 dB at 48
// and 96 kHz. At 192 kHz the meter does not oversample, so the true peak keeps the sample value.
TEST(LoudnessMeter, TruePeakOfAQuarterRateSine) {
    struct Case {
        std::uint32_t rate;
        double true_peak;
    } cases[] = {{48000, 0.0}, {96000, 0.0}, {192000, -3.01}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        const auto r = measure(testing::sine(c.rate / 4.0, 1.0, c.rate, 1.0, 1, 45.0));
        EXPECT_NEAR(r.sample_peak, -3.01, 0.01);
        EXPECT_NEAR(r.true_peak, c.true_peak, 0.1);
    }
    // From 176.4 kHz on the true peak is the sample peak.
    const auto at_176k = measure(testing::sine(44100.0, 1.0, 176400, 1.0, 1, 45.0));
    EXPECT_EQ(at_176k.true_peak, at_176k.sample_peak);
}

TEST(LoudnessMeter, SilenceAndUnmeasurableInput) {
    struct Case {
        const char* name;
        Signal signal;
    } cases[] = {
        {"digital silence", Signal{std::vector<float>(48000 * 2, 0.0f), 2, 48000}},
        {"no whole frame", Signal{{0.5f}, 2, 48000}},
        {"empty", Signal{{}, 1, 48000}},
    };
    // The one-sample stereo signal holds 0.5, yet it must read as minus infinity even in its
    // peaks, because only whole frames are measured.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = measure(c.signal);
        EXPECT_EQ(r.integrated, -kMeterInf);
        EXPECT_EQ(r.range, 0.0);
        EXPECT_EQ(r.true_peak, -kMeterInf);
        EXPECT_EQ(r.sample_peak, -kMeterInf);
    }
}

TEST(LoudnessMeter, TailFramesCountOnlyForPeaks) {
    auto s = testing::sine(997.0, 0.25, 48000, 1.0, 2);  // ten whole sub-blocks
    const double integrated = measure(s).integrated;
    // The pair makes one stereo frame, left then right. It raises the peak but starts an eleventh
    // sub-block that never fills, so the integrated loudness must stay exactly the same.
    s.samples.push_back(0.9f);  // one frame after the last sub-block
    s.samples.push_back(0.0f);
    const auto with_tail = measure(s);
    EXPECT_EQ(with_tail.integrated, integrated);
    EXPECT_NEAR(with_tail.sample_peak, 20.0 * std::log10(0.9), 1e-6);
    // This is a left sample without its right one. If it counted, the peak would rise from -0.92
    // dB to 0.
    s.samples.push_back(1.0f);  // half a frame counts for nothing
    EXPECT_NEAR(measure(s).sample_peak, 20.0 * std::log10(0.9), 1e-6);
}

TEST(LoudnessMeter, NotANumberAndInfinityNeverReachTheFigures) {
    auto s = testing::sine(997.0, 0.5, 48000, 4.0, 1);
    const auto clean = measure(s);
    auto with_nan = s;
    // The last sample is chosen so that the damage can reach only the last of the 40 sub-blocks.
    // The remaining blocks still give nearly the clean loudness.
    with_nan.samples.back() = std::numeric_limits<float>::quiet_NaN();
    const auto r = measure(with_nan);
    EXPECT_NEAR(r.integrated, clean.integrated, 0.01);
    EXPECT_EQ(r.sample_peak, clean.sample_peak);
    EXPECT_TRUE(std::isfinite(r.true_peak));
    auto with_inf = s;
    // The weighting filter is recursive, so an infinity this early stays in its state for the rest
    // of the signal. No usable block is left, and the reading must be minus infinity rather than
    // infinity or NaN.
    with_inf.samples[1000] = std::numeric_limits<float>::infinity();
    EXPECT_EQ(measure(with_inf).integrated, -kMeterInf);
}

// --- EBU Tech 3341 and 3342 -------------------------------------------------

TEST(LoudnessMeter, EbuTech3341Loudness) {
    // A segment is a level in dBFS and a length in seconds. The same tone in both channels reads
    // as its level: the sine's -3.01 dB and the +3.01 dB of the second channel cancel.
    struct Case {
        const char* name;
        std::vector<Segment> segments;
        double lufs;
    } cases[] = {
        {"1: -23 dBFS", {{-23.0, 20.0}}, -23.0},
        {"2: -33 dBFS", {{-33.0, 20.0}}, -33.0},
        {"3: relative gate", {{-36.0, 10.0}, {-23.0, 60.0}, {-36.0, 10.0}}, -23.0},
        {"4: absolute gate", {{-72.0, 10.0}, {-36.0, 10.0}, {-23.0, 60.0}, {-36.0, 10.0}, {-72.0, 10.0}}, -23.0},
        {"5: level changes", {{-26.0, 20.0}, {-20.0, 20.1}, {-26.0, 20.0}}, -23.0},
    };
    // In row 3 the ungated mean is about -24.2 LUFS, so the relative gate near -34.2 drops the -36
    // parts. In row 4 the -72 parts already fall below the absolute gate at -70. In row 5 nothing
    // is gated, and 40 s at -26 with 20.1 s at -20 average to -23.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(measure(testing::tone_segments(1000.0, 48000, 2, c.segments)).integrated, c.lufs, 0.1);
    }
    // 6: five channels in the 5.1 layout with the LFE silent.
    Signal surround{{}, 6, 48000};
    // Order is left, right, centre, LFE, then the surrounds. With the surrounds weighted by 1.41,
    // the energies sum to half of 0.00317 + 0.00398 + 0.00282, which is about -23.0. The -200 only
    // fills the LFE's place, since the loop writes an exact zero there.
    const double levels[6] = {-28.0, -28.0, -24.0, -200.0, -30.0, -30.0};
    const auto tone = testing::sine(1000.0, 1.0, 48000, 20.0, 1);
    surround.samples.resize(tone.samples.size() * 6);
    for (std::size_t i = 0; i < tone.samples.size(); ++i) {
        for (std::size_t c = 0; c < 6; ++c) {
            surround.samples[i * 6 + c] =
                c == 3 ? 0.0f : static_cast<float>(tone.samples[i] * testing::db_to_gain(levels[c]));
        }
    }
    EXPECT_NEAR(measure(surround).integrated, -23.0, 0.1);
}

TEST(LoudnessMeter, EbuTech3341TruePeak) {
    // A quarter-rate sine at half scale reads -6.0 dBTP whatever its phase;
    // at 1.41 × scale and 88.2° it reads +3.0 dBTP; both within +0.2/-0.4 dB.
    struct Case {
        // An amplitude of 1.4125 is +3.0 dB, above full scale, which float samples can carry
        // unclipped. At 0.5 and 45° the samples reach only 0.354, or -9 dB, so a plain sample peak
        // would miss the lower limit.
        double amplitude;
        double phase;
        double dbtp;
    } cases[] = {{0.5, 0.0, -6.0}, {0.5, 45.0, -6.0}, {0.5, 60.0, -6.0}, {0.5, 67.5, -6.0}, {1.4125, 88.2, 3.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phase);
        const double tp = measure(testing::sine(12000.0, c.amplitude, 48000, 1.0, 2, c.phase)).true_peak;
        EXPECT_GE(tp, c.dbtp - 0.4);
        EXPECT_LE(tp, c.dbtp + 0.2);
    }
}

TEST(LoudnessMeter, EbuTech3342LoudnessRange) {
    struct Case {
        const char* name;
        std::vector<Segment> segments;
        // The expected range is the difference between the loudest and quietest levels that pass
        // the gates. In row 3 the mean is near -23, so a gate 20 LU lower still lets -40 through.
        // In row 4 the mean is about -26.7, which drops the -50 parts and leaves -35 to -20, or 15
        // LU.
        double lra;
    } cases[] = {
        {"1", {{-20.0, 20.0}, {-30.0, 20.0}}, 10.0},
        {"2", {{-20.0, 20.0}, {-15.0, 20.0}}, 5.0},
        {"3", {{-40.0, 20.0}, {-20.0, 20.0}}, 20.0},
        {"4", {{-50.0, 20.0}, {-35.0, 20.0}, {-20.0, 20.0}, {-35.0, 20.0}, {-50.0, 20.0}}, 15.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(measure(testing::tone_segments(1000.0, 48000, 2, c.segments)).range, c.lra, 1.0);
    }
}

// --- libebur128 on programme-like material ---------------------------------

struct Reference {
    double integrated;
    double range;
    double true_peak;  // dBTP, the largest of the channels
};

// Takes the same three figures from the library, whose loudness calls answer in LUFS and LU but
// whose true peak is a linear amplitude for one channel. No channel map is set, so six channels
// use the library's default, which also leaves index 3 out of the loudness.
Reference libebur128(const Signal& s) {
    ebur128_state* st = ebur128_init(static_cast<unsigned>(s.channels), s.rate,
                                     EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
    // The length is in frames, not samples; passing samples.size() would read past the end of
    // multichannel data.
    ebur128_add_frames_float(st, s.samples.data(), s.frames());
    Reference r{};
    ebur128_loudness_global(st, &r.integrated);
    ebur128_loudness_range(st, &r.range);
    double peak = 0.0;
    // The meter reports one true peak for the whole signal, so the channels are reduced to their
    // maximum before the change to decibels.
    for (unsigned c = 0; c < s.channels; ++c) {
        double p = 0.0;
        ebur128_true_peak(st, c, &p);
        peak = std::max(peak, p);
    }
    r.true_peak = 20.0 * std::log10(peak);
    ebur128_destroy(&st);
    return r;
}

TEST(LoudnessMeter, AgreesWithLibebur128OnProgramme) {
    struct Case {
        const char* name;
        Signal signal;
    } cases[] = {
        {"mono 44.1 kHz", testing::programme(44100, 1, 180.0, 1)},
        {"stereo 48 kHz", testing::programme(48000, 2, 180.0, 2)},
        {"5.1 at 48 kHz", testing::programme(48000, 6, 150.0, 3)},
        {"stereo 96 kHz", testing::programme(96000, 2, 150.0, 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ours = measure(c.signal);
        const auto ref = libebur128(c.signal);
        // The margins differ by figure. The true peak has the widest, as a value between samples
        // depends on the interpolation filter each side uses.
        EXPECT_NEAR(ours.integrated, ref.integrated, 0.1);
        EXPECT_NEAR(ours.range, ref.range, 0.2);
        EXPECT_NEAR(ours.true_peak, ref.true_peak, 0.3);
    }
}

}  // namespace
}  // namespace tolvane

namespace tolvane {
namespace {

// The four-phase filter applied to every frame with no shortcut, from the
// coefficients as published.
double plain_true_peak(const std::vector<float>& samples, std::size_t channels) {
    const double p0[12] = {0.0017089843750,  0.0109863281250,  -0.0196533203125, 0.0332031250000,
                           -0.0594482421875, 0.1373291015625,  0.9721679687500,  -0.1022949218750,
                           0.0476074218750,  -0.0266113281250, 0.0148925781250,  -0.0083007812500};
    const double p1[12] = {-0.0291748046875, 0.0292968750000,  -0.0517578125000, 0.0891113281250,
                           -0.1665039062500, 0.4650878906250,  0.7797851562500,  -0.2003173828125,
                           0.1015625000000,  -0.0582275390625, 0.0330810546875,  -0.0189208984375};
    // Only two phases are written out; the other two are these with their taps reversed, so phase
    // 3 is phase 0 backwards.
    double phases[4][12];
    for (int k = 0; k < 12; ++k) {
        phases[0][k] = p0[k];
        phases[1][k] = p1[k];
        phases[2][k] = p1[11 - k];
        phases[3][k] = p0[11 - k];
    }
    double peak = 0.0;
    // Starting from the plain sample peak means the result can never read below it. NaN counts as
    // 0 here.
    for (float s : samples) peak = std::max(peak, std::isnan(s) ? 0.0 : std::fabs(static_cast<double>(s)));
    const std::size_t frames = samples.size() / channels;
    for (std::size_t c = 0; c < channels; ++c) {
        for (std::size_t i = 0; i < frames; ++i) {
            for (const auto& phase : phases) {
                double y = 0.0;
                // Stopping at k <= i treats everything before the first frame as silence and keeps
                // i - k from wrapping. Frame 0 therefore uses one tap, and frame 11 is the first
                // to use all twelve.
                for (std::size_t k = 0; k < 12 && k <= i; ++k) y += phase[k] * samples[(i - k) * channels + c];
                // A comparison with NaN is false, so an output touched by a NaN sample leaves the
                // peak as it was.
                if (std::fabs(y) > peak) peak = std::fabs(y);
            }
        }
    }
    return 20.0 * std::log10(peak);
}

TEST(LoudnessMeter, TruePeakScanMatchesAPlainScan) {
    struct Case {
        const char* name;
        Signal signal;
    } cases[] = {
        {"programme", testing::programme(48000, 2, 3.0, 9)},
        {"quiet with one loud burst",
         [] {
             Signal s = testing::sine(440.0, 0.01, 44100, 2.0, 2);
             const auto burst = testing::sine(11025.0, 0.9, 44100, 0.01, 2, 45.0);
             // The offset counts samples, so 40000 is frame 20000. It must be even to keep left
             // and right in place. The burst's samples reach only about 0.64, but the wave reaches
             // 0.9, so a scan that skips quiet stretches must not skip this one.
             std::copy(burst.samples.begin(), burst.samples.end(), s.samples.begin() + 40000);
             return s;
         }()},
        {"a lone sample",
         [] {
             Signal s{std::vector<float>(9000, 0.0f), 1, 96000};
             // Two neighbours of opposite sign among zeros: only filter positions within twelve
             // frames of them give any output, so a scan that skips too much would miss the peak.
             s.samples[4500] = 0.7f;
             s.samples[4501] = -0.7f;
             return s;
         }()},
        {"not a number among quiet samples",
         [] {
             Signal s = testing::sine(1000.0, 0.2, 48000, 1.0, 1);
             // The NaN spoils the outputs of frames 100 to 111, whose taps reach it. The meter
             // must pass over those and still take the peak from the rest.
             s.samples[100] = std::numeric_limits<float>::quiet_NaN();
             return s;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This allows a difference of only a few units in the last place, so a shortcut may skip
        // outputs that cannot raise the peak but may not approximate them.
        EXPECT_DOUBLE_EQ(measure(c.signal).true_peak, plain_true_peak(c.signal.samples, c.signal.channels));
    }
}

}  // namespace
}  // namespace tolvane
