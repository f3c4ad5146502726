#pragma once
// The media check of a REAPER session and its versions: where every file
// its FILE lines reference lies, whether it exists and lies inside the
// project folder, which other sessions share it, and whether it may be
// moved.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json_fwd.h"
#include "core/index/database.h"
#include "core/media/media_cache.h"

namespace tolvane {

// One distinct media file of a report.
struct MediaFile {
    std::string written;   // the reference as the FILE line wrote it
    std::string resolved;  // the path it names, as text
    bool exists = false;
    bool inside = false;  // lies in the project folder
    std::uint64_t size = 0;
    std::vector<std::string> shared_with;  // other sessions using it
    bool movable = false;

    bool operator==(const MediaFile&) const = default;
};

struct MediaReport {
    std::vector<std::string> sessions;
    std::string project_dir;
    std::string media_dir;         // the recording folder, "Media" unless RECORD_PATH names one
    std::vector<MediaFile> files;  // ordered by the key of the resolved path
    std::uint32_t outside = 0;
    std::uint64_t outside_bytes = 0;
    std::uint32_t missing = 0;
    std::uint32_t shared = 0;
    std::uint32_t protected_files = 0;  // the JSON key is "protected"

    bool operator==(const MediaReport&) const = default;
};

// The recording folder a session names when nothing else does.
inline constexpr std::string_view kDefaultMediaDir = "Media";

// The report of `sessions` (the session asked about first), whose texts are
// `texts` in the same order. Throws "No session given" for an empty list.
MediaReport media_report_of_texts(const std::vector<std::filesystem::path>& sessions,
                                  const std::vector<std::string>& texts, const SessionMediaIndex& index,
                                  const std::vector<std::filesystem::path>& roots);

// The same, reading each session as UTF-8 text: "reading {}: …" when one
// cannot be read.
MediaReport build_media_report(const std::vector<std::filesystem::path>& sessions, const SessionMediaIndex& index,
                               const std::vector<std::filesystem::path>& roots);

// Whether a file may be moved: it lies below a root (both normalised, then
// compared as written, so ".." steps cannot lead out of a root),
// no folder between the root and the file is a sample library, plug-in or
// program folder, and no session whose media is unknown lies around it.
bool media_movable(const std::filesystem::path& resolved, const std::string& key, const SessionMediaIndex& index,
                   const std::vector<std::filesystem::path>& roots);

// Whether one path component, lower-cased, names a protected folder.
bool is_protected_component(std::string_view lower);

// The REAPER versions of a session kept in the index beside it, the session
// first. A database failure gives the session alone.
std::vector<std::filesystem::path> session_versions(Database& db, const std::filesystem::path& session);

// The paths of every root, in the index's order. Throws the database's Error.
std::vector<std::filesystem::path> root_folders(Database& db);

// Refuses a path that is no REAPER session, with the hint for Ableton Live.
void require_reaper_session(const std::filesystem::path& path);

void to_json(Json& out, const MediaFile& file);
void to_json(Json& out, const MediaReport& report);

}  // namespace tolvane
