#pragma once
// Whether a clip's file may be copied into an archive that the user may
// send on.

#include <filesystem>

namespace tolvane {

enum class EmbedCheck {
    Audio,       // a regular file that reads as audio
    NotAudio,    // opens, but is not audio: it must never go into an archive
    CannotOpen,  // missing or unreadable
};

// Whether `file` may be embedded: its WAVE or AIFF header was read
// (`header_read`), or it has a known audio extension and starts the way
// files of that kind start.
EmbedCheck check_embeddable_audio(const std::filesystem::path& file, bool header_read);

}  // namespace tolvane
