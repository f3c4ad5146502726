#pragma once
// The true peak: each channel oversampled four times by the polyphase
// interpolation filter of ITU-R BS.1770-4 Annex 2, at unit gain.

#include <cstddef>
#include <cstdint>
#include <span>

namespace tolvane {

// Below 176.4 kHz the signal is interpolated; from there on the true peak is
// the sample peak.
inline constexpr std::uint32_t kHighestInterpolatedRate = 176399;

// The largest magnitude among the samples' four interpolated phases, never
// below `sample_peak` (where the running maximum starts). Every channel is
// scanned from its first frame with a history of zeros; the filter is not
// flushed after the last frame, and values that are not numbers are skipped.
double interpolated_peak(std::span<const float> samples, std::size_t channels, std::size_t frames, double sample_peak);

}  // namespace tolvane
