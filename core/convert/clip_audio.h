#pragma once
// What the DAWproject writer learns of a clip's audio file: its header
// facts, and whether the file may be copied into an archive.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tolvane {

struct ClipAudioFacts {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    double duration = 0;  // seconds
};

// Channels, rate and duration from the file's WAVE or AIFF header; none when
// it cannot be read.
std::optional<ClipAudioFacts> clip_audio_facts(const std::filesystem::path& file);

enum class EmbedCheck {
    Audio,       // a regular file that reads as audio
    NotAudio,    // opens, but is not audio: it must never go into an archive
    CannotOpen,  // missing or unreadable
};

// Whether `file` may be embedded: its header reads as audio, or it has a
// known audio extension and starts the way files of that kind start.
EmbedCheck check_embeddable_audio(const std::filesystem::path& file, bool header_read);

}  // namespace tolvane
