#pragma once
// Folders named inside a project's own files. project.json and notes.json
// travel between machines and are written by other programs, so a path
// taken from them must stay inside the project folder before anything is
// created or read there.

#include <filesystem>
#include <string_view>

#include "core/files/paths.h"  // stays_inside_folder
#include "core/model/project_meta.h"

namespace tolvane {

// `project_dir` joined with the project's sessions folder. Throws Error with
// a sentence saying what is wrong when `sessionsFolder` is a full path or
// climbs out with "..".
std::filesystem::path sessions_folder_path(const std::filesystem::path& project_dir, const ProjectMeta& meta);

// The folder of one unit: the sessions folder joined with `unit_folder`,
// refused in the same way, and refused when empty.
std::filesystem::path unit_folder_path(const std::filesystem::path& project_dir, const ProjectMeta& meta,
                                       std::string_view unit_folder);

}  // namespace tolvane
