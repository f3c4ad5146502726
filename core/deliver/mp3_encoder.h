#pragma once
// MP3 deliverables through LAME: constant bit rate, an ID3 tag with title,
// artist and album, and the Info frame filled in after encoding.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace tolvane {

class LameLibrary;

// Frames handed to LAME per call, and the worst-case output LAME documents
// for that many frames (1.25 × frames + 7200).
inline constexpr std::size_t kMp3ChunkFrames = 73728;
inline constexpr std::size_t kMp3ScratchBytes = 99360;
inline constexpr std::uint32_t kMp3DefaultKbps = 320;

struct Mp3Tags {
    std::string title;   // the source's title
    std::string artist;  // the project's client
    std::string album;   // the project's name
};

// Encodes interleaved float samples (one or two channels, rate at most
// 48000) and writes the file through write_via_partial. Empty tag values are
// left out. Throws Error: "MP3 is mono or stereo only", the missing-library
// text, "dlsym failed", "LAME couldn't start", "LAME rejected the settings
// ({} kbps at {} Hz)", "MP3 encoding failed (LAME error {})", or a write
// error. Nothing is written when encoding fails.
void encode_mp3(const LameLibrary& lame, const std::filesystem::path& target, std::span<const float> samples,
                std::size_t channels, std::uint32_t sample_rate, std::uint32_t kbps, const Mp3Tags& tags);

}  // namespace tolvane
