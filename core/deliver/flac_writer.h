#pragma once
// FLAC deliverables: a fixed-blocksize stream with STREAMINFO as its only
// metadata block, encoded whole in memory by libFLAC and put on disk with
// write_via_partial. libFLAC's headers stay in the .cpp.

#include <cstdint>
#include <filesystem>

#include "core/deliver/decoded_audio.h"

namespace tolvane {

// The largest rate and channel count a FLAC deliverable may have.
inline constexpr std::uint32_t kFlacHighestRate = 96000;
inline constexpr std::size_t kFlacMostChannels = 8;

// Writes 16-bit samples for a depth of exactly 16, 24-bit ones otherwise.
// A final block shorter than 16 frames is padded with silence to 16 frames
// (the total counts them); a stream of one frame records that frame's length
// as both its smallest and largest block. The MD5 signature is left zero.
// Throws Error "FLAC: {}" for a rate above 96000 Hz or a channel count
// outside 1 to 8, "FLAC encoding failed: {}" when the encoder fails, and the
// errors of write_via_partial; nothing is written before the whole stream is
// encoded.
void write_flac(const std::filesystem::path& target, const DecodedAudio& audio, std::uint32_t depth);

}  // namespace tolvane
