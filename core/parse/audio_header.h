#pragma once
// Sample rate, channels, bits and length of a WAV (RIFF or RF64), AIFF or
// AIFC file, read from its chunk headers alone: no sample data is decoded,
// and chunks that are not needed are passed with a forward seek, so listing
// many large audio files stays cheap.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/json_fwd.h"

namespace tolvane {

struct AudioInfo {
    std::uint32_t sample_rate = 0;  // Hz; an AIFF rate rounded to a whole number
    std::uint16_t channels = 0;     // as the header states it
    std::uint16_t bits = 0;         // as the header states it (WAVE: the container size)
    double duration = 0.0;          // seconds

    bool operator==(const AudioInfo&) const = default;
};

// {"sampleRate","channels","bits","duration"}, in this order.
void to_json(Json& j, const AudioInfo& info);

// None for every file that is not one of these forms or that cannot be read
// as far as its format and data chunks; never an error.
std::optional<AudioInfo> read_audio_header(const std::filesystem::path& file);

}  // namespace tolvane
