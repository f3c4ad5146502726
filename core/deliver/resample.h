#pragma once
// Sample-rate conversion of decoded audio for a deliverable.

#include <cstdint>

#include "core/deliver/decoded_audio.h"

namespace tolvane {

// A new DecodedAudio at `target_rate` with exactly round(frames × target /
// rate) frames, the converter's delay removed (an impulse at frame 0 stays at
// frame 0) and nothing clipped. Equal rates, or no whole frame, give a copy.
// Throws Error "resampler: {}" with the converter's text (a rate of 0).
DecodedAudio resample_audio(const DecodedAudio& audio, std::uint32_t target_rate);

}  // namespace tolvane
