#pragma once
// A project folder is marked by ".tolvane/project.json". Everything that
// reads or writes a project's metadata on disk goes through these calls.

#include <filesystem>
#include <string_view>

#include "core/model/project_meta.h"

namespace tolvane {

inline constexpr std::string_view kProjectMarkerFolder = ".tolvane";
inline constexpr std::string_view kProjectFileName = "project.json";

// folder/.tolvane/project.json, joined as given; touches nothing.
std::filesystem::path project_json_path(const std::filesystem::path& project_dir);

// The record of the folder's project.json. Errors: "reading {file}: ..."
// when the file cannot be read, "parsing {file}: ..." when it is no record.
ProjectMeta read_project_meta(const std::filesystem::path& project_dir);

// Creates the marker folder when missing, rewrites project.json atomically
// in its pretty form, then refreshes the folder tip (whose outcome is
// ignored). Errors of the folder creation and of the write are thrown as
// they are.
void write_project_meta(const std::filesystem::path& project_dir, const ProjectMeta& meta);

// Whether the folder carries the project marker as a walk sees it: the
// project.json is a regular file, not a link and not a folder.
bool holds_project_marker(const std::filesystem::path& folder);

}  // namespace tolvane
