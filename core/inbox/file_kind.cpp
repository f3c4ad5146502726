/*
 * Sorts a file into one of the inbox kinds by looking its lower-cased extension up in a fixed
 * table. The content is not opened, so a renamed file gets the kind of its new extension.
 */
#include "core/inbox/file_kind.h"

#include <utility>

#include "core/model/daw.h"

namespace tolvane {

namespace {

// Keys are written in lower case without a dot, because they are compared exactly with the result
// of lower_extension. The views refer to string literals, so a returned kind stays valid for the
// whole run.
constexpr std::pair<std::string_view, std::string_view> kByExtension[] = {
    {"wav", file_kind::kAudio},       {"wave", file_kind::kAudio},      {"bwf", file_kind::kAudio},
    {"aif", file_kind::kAudio},       {"aiff", file_kind::kAudio},      {"aifc", file_kind::kAudio},
    {"flac", file_kind::kAudio},      {"opus", file_kind::kAudio},      {"rf64", file_kind::kAudio},
    {"mp3", file_kind::kAudio},       {"m4a", file_kind::kAudio},       {"ogg", file_kind::kAudio},
    {"caf", file_kind::kAudio},       {"w64", file_kind::kAudio},       {"mid", file_kind::kMidi},
    {"midi", file_kind::kMidi},       {"mov", file_kind::kVideo},       {"mp4", file_kind::kVideo},
    {"mxf", file_kind::kVideo},       {"m4v", file_kind::kVideo},       {"avi", file_kind::kVideo},
    {"pdf", file_kind::kDoc},         {"doc", file_kind::kDoc},         {"docx", file_kind::kDoc},
    {"txt", file_kind::kDoc},         {"rtf", file_kind::kDoc},         {"csv", file_kind::kDoc},
    {"pages", file_kind::kDoc},       {"xlsx", file_kind::kDoc},        {"numbers", file_kind::kDoc},
    {"png", file_kind::kImage},       {"jpg", file_kind::kImage},       {"jpeg", file_kind::kImage},
    {"heic", file_kind::kImage},      {"psd", file_kind::kImage},       {"tif", file_kind::kImage},
    {"tiff", file_kind::kImage},      {"webp", file_kind::kImage},      {"zip", file_kind::kArchive},
    {"aaf", file_kind::kInterchange}, {"omf", file_kind::kInterchange}, {"dawproject", file_kind::kInterchange},
};

}  // namespace

std::string_view inbox_file_kind(const std::filesystem::path& file) {
    const auto ext = lower_extension(file);
    if (!ext) return file_kind::kOther;
    // The first match wins, so a second row for the same extension would have no effect.
    // "Take.WAV" is looked up as "wav" and gives "audio"; "gz" has no row and falls through to
    // "other".
    for (const auto& [extension, kind] : kByExtension) {
        if (extension == *ext) return kind;
    }
    return file_kind::kOther;
}

}  // namespace tolvane
