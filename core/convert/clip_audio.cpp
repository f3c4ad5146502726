/*
 * Judges whether a clip's file is audio from its file status, its extension and its first bytes.
 * The checks run in a fixed order: the file must exist, be a regular file and open before its
 * content counts at all. When the caller has already read a WAVE or AIFF header, that settles it.
 * Otherwise the lower-cased extension selects which opening bytes the file has to show.
 */
#include "core/convert/clip_audio.h"

#include <array>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "base/text.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSniffBytes = 16;

using Sniff = std::string_view;

// A head shorter than the magic compares unequal, so an empty file matches no kind.
bool starts_with(Sniff head, std::string_view magic) { return head.substr(0, magic.size()) == magic; }

// An MPEG audio frame header: 11 sync bits.
bool is_mpeg_frame(Sniff head) {
    // The casts matter where char is signed, since the byte 0xFF would then compare as -1. FF FB
    // passes, because FB & E0 is E0.
    return head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF &&
           (static_cast<unsigned char>(head[1]) & 0xE0) == 0xE0;
}

bool matches_extension(std::string_view extension, Sniff head) {
    // WAVE and AIFF files count only when their header reads (see above).
    if (extension == "w64") return starts_with(head, "riff");
    if (extension == "flac") return starts_with(head, "fLaC") || starts_with(head, "ID3");
    if (extension == "mp3" || extension == "mp2") return starts_with(head, "ID3") || is_mpeg_frame(head);
    if (extension == "aac") return starts_with(head, "ID3") || is_mpeg_frame(head);
    if (extension == "ogg" || extension == "oga" || extension == "opus") return starts_with(head, "OggS");
    if (extension == "m4a" || extension == "mp4" || extension == "alac") return head.substr(4, 4) == "ftyp";
    if (extension == "caf") return starts_with(head, "caff");
    if (extension == "wma") return starts_with(head, "\x30\x26\xB2\x75");
    return false;
}

}  // namespace

EmbedCheck check_embeddable_audio(const fs::path& file, bool header_read) {
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (ec || !fs::exists(status)) return EmbedCheck::CannotOpen;
    // Folders, devices and pipes are never copied (a pipe could block forever).
    if (!fs::is_regular_file(status)) return EmbedCheck::NotAudio;
    std::ifstream in(file, std::ios::binary);
    if (!in) return EmbedCheck::CannotOpen;
    if (header_read) return EmbedCheck::Audio;
    std::array<char, kSniffBytes> buffer{};
    in.read(buffer.data(), buffer.size());
    // The view ends at the bytes actually read, so the zero fill of a short file's buffer is not
    // taken for content.
    const Sniff head(buffer.data(), static_cast<std::size_t>(in.gcount()));
    std::string extension = ascii_lower(file.extension().string());
    if (!extension.empty()) extension.erase(0, 1);
    return matches_extension(extension, head) ? EmbedCheck::Audio : EmbedCheck::NotAudio;
}

}  // namespace tolvane
