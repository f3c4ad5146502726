#pragma once
// Where the journal and the history meet the project folders: the project
// that holds a path, and bringing its notes file up to date after notes
// moved.

#include <filesystem>
#include <functional>
#include <optional>

#include "core/index/database.h"

namespace tolvane {

// The first folder, from `path` itself upwards, whose ".tolvane" folder
// holds a "project.json" file (links followed). `path` need not exist.
std::optional<std::filesystem::path> project_dir_holding(const std::filesystem::path& path);

// Brings a project's notes file up to date with the index. The notes
// subsystem installs it at start-up; until then moved notes stay in the
// index only. Its failures are ignored.
using ProjectNotesExporter = std::function<void(Database& db, const std::filesystem::path& project_dir)>;
void set_project_notes_exporter(ProjectNotesExporter exporter);
void export_project_notes(Database& db, const std::filesystem::path& project_dir);

}  // namespace tolvane
