#pragma once
// Folders named inside a project's own files. project.json and notes.json
// travel between machines and are written by other programs, so a path
// taken from them must stay inside the project folder before anything is
// created or read there.

#include <filesystem>
#include <string_view>

#include "core/model/project_meta.h"

namespace tolvane {

// Whether `relative` names a place inside a folder: not absolute or rooted
// (by this machine's rules or by Windows rules, since project files come
// from Windows too) and without a ".." step. The empty text is the folder
// itself.
bool stays_inside_folder(std::string_view relative);

// `project_dir` joined with the project's sessions folder. Throws Error with
// a sentence saying what is wrong when `sessionsFolder` is a full path or
// climbs out with "..".
std::filesystem::path sessions_folder_path(const std::filesystem::path& project_dir, const ProjectMeta& meta);

// The folder of one unit: the sessions folder joined with `unit_folder`,
// refused in the same way, and refused when empty.
std::filesystem::path unit_folder_path(const std::filesystem::path& project_dir, const ProjectMeta& meta,
                                       std::string_view unit_folder);

}  // namespace tolvane
