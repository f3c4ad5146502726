/*
 * Turns the folder names in a project's record into paths, checking each name before it is joined.
 * unit_folder_path builds on sessions_folder_path, so a bad sessions folder is reported before the
 * unit's own name is looked at.
 */
#include "core/browse/project_paths.h"

#include <fmt/format.h>

#include "base/error.h"
#include "core/files/paths.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// Throws the sentence for a folder named in project.json that leaves the project.
void check_inside(std::string_view relative, std::string_view what, std::string_view key) {
    if (stays_inside_folder(relative)) return;
    // Both kinds of bad name end in an error; this test only picks the sentence that fits.
    if (is_full_path_anywhere(relative)) {
        fail(
            "The {} \"{}\" in this project's project.json is a full path, but it must be a folder inside the "
            "project folder. Correct `{}` in .tolvane/project.json.",
            what, relative, key);
    }
    fail(
        "The {} \"{}\" in this project's project.json climbs out of the project folder with \"..\". Correct `{}` "
        "in .tolvane/project.json.",
        what, relative, key);
}

}  // namespace

fs::path sessions_folder_path(const fs::path& project_dir, const ProjectMeta& meta) {
    check_inside(meta.sessions_folder, "sessions folder", "sessionsFolder");
    if (meta.sessions_folder.empty()) return project_dir;
    // The check has to come before this join: joining a full path with `/` would discard
    // project_dir and give the full path alone.
    return project_dir / fs::path(meta.sessions_folder);
}

fs::path unit_folder_path(const fs::path& project_dir, const ProjectMeta& meta, std::string_view unit_folder) {
    fs::path sessions = sessions_folder_path(project_dir, meta);
    check_inside(unit_folder, "unit folder", "folder");
    // Without this, an empty name would lead to the sessions folder itself, which all units share.
    if (unit_folder.empty())
        fail("A unit of this project has no folder name. Correct `folder` in .tolvane/project.json.");
    return sessions / fs::path(std::string(unit_folder));
}

}  // namespace tolvane
