#pragma once
// Whole WAV and AIFF files laid out in memory, ready for write_via_partial.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tolvane {

// The sample format a WAV depth writes: 32 or more → 32-bit float, 24 →
// 24-bit integer, anything else → 16-bit integer.
std::uint32_t wav_sample_bits(std::uint32_t depth);
// AIFF writes 16-bit samples for a depth of 16 and 24-bit ones otherwise.
std::uint32_t aiff_sample_bits(std::uint32_t depth);

// Both formats size their parts with 32-bit fields. Throws Error, suggesting
// FLAC, when `sample_count` samples of `depth` would not fit, before anything
// is allocated or written.
void check_wav_fits(std::size_t sample_count, std::size_t channels, std::uint32_t depth);
void check_aiff_fits(std::size_t sample_count, std::uint32_t depth);

// A canonical 44-byte header up to two channels, WAVE_FORMAT_EXTENSIBLE (68
// bytes) from three on; no other chunk. Throws as check_wav_fits.
std::string wav_file_bytes(std::span<const float> samples, std::size_t channels, std::uint32_t sample_rate,
                           std::uint32_t depth);
// "FORM"/"AIFF" with COMM and SSND; a pad byte after odd sample data. Throws
// as check_aiff_fits.
std::string aiff_file_bytes(std::span<const float> samples, std::size_t channels, std::uint32_t sample_rate,
                            std::uint32_t depth);

// The 10 bytes of a sample rate as an 80-bit IEEE 754 extended number.
std::string extended_rate_bytes(std::uint32_t sample_rate);

}  // namespace tolvane
