/*
 * Copies files into a project, choosing the sub-folder from the extension and the name from what
 * is free there. import_into_project checks the whole list first and then calls copy_into_folder
 * for one source after another. Each copy is completed under a temporary name, with permissions
 * and time set, before it competes for a final name. Taking that name is the step that decides;
 * the look beforehand just skips names known to be in use.
 */
#include "core/browse/import_files.h"

#include <array>
#include <algorithm>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "base/error.h"
#include "core/files/atomic_write.h"
#include "core/files/paths.h"
#include "core/model/daw.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

enum class FileKind { Audio, Midi, Video, Document, Image, Other };

// Entries in these lists are lower case and without the dot, to match what file_kind looks up. The
// array size has to follow the list, since a larger one would add empty entries.
constexpr std::array<std::string_view, 11> kAudio = {"wav", "aif", "aiff", "flac", "rf64", "mp3",
                                                     "m4a", "ogg", "caf",  "bwf",  "w64"};
constexpr std::array<std::string_view, 2> kMidi = {"mid", "midi"};
constexpr std::array<std::string_view, 5> kVideo = {"mov", "mp4", "mxf", "m4v", "avi"};
constexpr std::array<std::string_view, 8> kDocuments = {"pdf", "doc", "docx", "txt", "rtf", "csv", "xlsx", "pages"};
constexpr std::array<std::string_view, 7> kImages = {"png", "jpg", "jpeg", "heic", "psd", "tif", "tiff"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view ext) {
    return std::find(list.begin(), list.end(), ext) != list.end();
}

// No extension appears in two lists, so the order of the tests doesn't affect the result. A file
// without an extension counts as Other.
FileKind file_kind(const fs::path& file) {
    const auto ext = lower_extension(file);
    if (!ext) return FileKind::Other;
    if (listed(kAudio, *ext)) return FileKind::Audio;
    if (listed(kMidi, *ext)) return FileKind::Midi;
    if (listed(kVideo, *ext)) return FileKind::Video;
    if (listed(kDocuments, *ext)) return FileKind::Document;
    if (listed(kImages, *ext)) return FileKind::Image;
    return FileKind::Other;
}

// What copy_into_folder refuses about the source itself.
void require_importable(const fs::path& source) {
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) fail("{} is not a file", path_to_text(source));
    if (!file_name_of(source)) throw Error("no file name");
}

// Looks at the entry itself and not through a link, so a link whose target is gone still counts as
// a name in use.
bool something_at(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

std::string numbered_file_name(const std::string& name, unsigned number) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return fmt::format("{} ({})", name, number);
    return fmt::format("{} ({}){}", name.substr(0, dot), number, name.substr(dot));
}

std::string suggest_subfolder(const fs::path& project_dir, const fs::path& file) {
    std::error_code ec;
    // An error reads as no such folder and leads to the plain layout.
    const bool media_layout = fs::is_directory(project_dir / "03_Media", ec);
    const FileKind kind = file_kind(file);
    if (media_layout) {
        switch (kind) {
            case FileKind::Audio: return "03_Media/Audio";
            case FileKind::Midi: return "03_Media/MIDI";
            case FileKind::Video: return "03_Media/Picture";
            case FileKind::Document: return "00_Admin";
            case FileKind::Image: return "01_References";
            case FileKind::Other: return "03_Media";
        }
    }
    // Reached just without "03_Media", as each case above returns. The plain names don't create
    // that folder either, so an import doesn't switch a project from one layout to the other.
    return kind == FileKind::Document || kind == FileKind::Image ? "References" : "Media";
}

fs::path copy_into_folder(const fs::path& project_dir, const fs::path& source) {
    require_importable(source);
    const auto name = file_name_of(source);
    std::error_code ec;

    const fs::path folder = project_dir / fs::path(suggest_subfolder(project_dir, source));
    fs::create_directories(folder, ec);
    if (ec) throw Error::system(ec);
    // Done before the writer below exists, so its own temporary file isn't among those found.
    remove_leftover_temporaries(folder);

    // `name` holds a value here because require_importable has refused sources without a file
    // name.
    const std::string file_name = name->string();
    const auto status = fs::status(source, ec);
    if (ec) throw Error::system(ec);
    // The copy is whole before it takes a name: a kill leaves no half file
    // under a name the project and the DAW would use.
    NewFileWriter copy(folder / file_name);
    copy.copy_from(source);
    copy.set_permissions(status.permissions());
    copy.close();
    // Has its own error code because a time that can't be read or set doesn't fail the import; the
    // copy then keeps the time it was written.
    std::error_code time_ec;
    const auto modified = fs::last_write_time(source, time_ec);
    // Applied to the temporary file, so the copy already carries the source's time when its final
    // name appears.
    if (!time_ec) fs::last_write_time(copy.temporary_path(), modified, time_ec);
    // Number 1 stands for the unchanged name. With "take.wav" and "take (2).wav" present, 1 and 2
    // are passed over and the copy becomes "take (3).wav". There is no upper limit: the loop ends
    // when a name is taken or an error is thrown.
    for (unsigned number = 1;; ++number) {
        const fs::path target = folder / (number == 1 ? file_name : numbered_file_name(file_name, number));
        if (something_at(target)) continue;
        // A name taken between the look and the rename: the next number.
        if (copy.take_name(target)) return target;
    }
}

std::vector<fs::path> import_into_project(const fs::path& project_dir, const std::vector<std::string>& sources) {
    // A missing source fails the import before anything is copied.
    for (const auto& source : sources) require_importable(fs::path(source));
    std::vector<fs::path> copies;
    copies.reserve(sources.size());
    // Copies run one after another, so sources with equal names see each other's result:
    // a/kick.wav and b/kick.wav become "kick.wav" and "kick (2).wav" in an empty folder. Each
    // source is checked again here, which catches one that vanished since the first check.
    for (const auto& source : sources) copies.push_back(copy_into_folder(project_dir, fs::path(source)));
    return copies;
}

}  // namespace tolvane
