#pragma once
// What kind of file arrived in an inbox folder, by its extension alone.

#include <filesystem>
#include <string_view>

namespace tolvane {

// The kinds an inbox file can have, as the front end receives them.
namespace file_kind {
inline constexpr std::string_view kAudio = "audio";
inline constexpr std::string_view kMidi = "midi";
inline constexpr std::string_view kVideo = "video";
inline constexpr std::string_view kDoc = "doc";
inline constexpr std::string_view kImage = "image";
inline constexpr std::string_view kArchive = "archive";
inline constexpr std::string_view kInterchange = "interchange";
inline constexpr std::string_view kOther = "other";
}  // namespace file_kind

// The kind by the extension (after the last dot, ASCII letter case ignored;
// a name that starts with its only dot has none). Everything unknown, and a
// file without extension, is "other": downloads in progress and session
// files among them.
std::string_view inbox_file_kind(const std::filesystem::path& file);

}  // namespace tolvane
