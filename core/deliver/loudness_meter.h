#pragma once
// Loudness and peaks of a block of audio after ITU-R BS.1770-4 and EBU R128
// (loudness range after EBU Tech 3342): a pure computation that reads only
// its arguments and never fails.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace tolvane {

struct LoudnessReading {
    double integrated = -std::numeric_limits<double>::infinity();   // LUFS; -inf when no block passes the gates
    double range = 0.0;                                             // LU; 0 with fewer than two windows
    double true_peak = -std::numeric_limits<double>::infinity();    // dBTP; -inf for silence
    double sample_peak = -std::numeric_limits<double>::infinity();  // dBFS; -inf for silence
};

// `samples` interleaved frame by frame, full scale 1.0. A channel count of 0
// counts as 1; a trailing partial frame is ignored.
LoudnessReading measure_loudness(std::span<const float> samples, std::size_t channels, std::uint32_t sample_rate);

// The mean-square energy of every run of `n` consecutive sub-block energies
// (each the sum over `sub_block_frames` frames), stepping one sub-block.
std::vector<double> block_energies(std::span<const double> sub_blocks, std::size_t n, std::size_t sub_block_frames);

// The energies above the absolute gate of -70 LUFS, then above `relative_gate`
// LU below the loudness of their mean, in input order.
std::vector<double> gate_blocks(std::span<const double> energies, double relative_gate);

// The loudness range of 3 s window energies: the spread between the 10th and
// 95th percentiles of the windows passing the gates (-20 LU relative); 0.0
// with fewer than two.
double loudness_range(std::span<const double> window_energies);

// The sub-block length in frames: 100 ms, at least one frame.
std::size_t sub_block_frames(std::uint32_t sample_rate);

}  // namespace tolvane
