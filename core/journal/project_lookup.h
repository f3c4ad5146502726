#pragma once
// Where the journal and the history meet the project folders: the project
// that holds a path.

#include <filesystem>
#include <optional>

namespace tolvane {

// The first folder, from `path` itself upwards, whose ".tolvane" folder
// holds a "project.json" file (links followed). `path` need not exist.
std::optional<std::filesystem::path> project_dir_holding(const std::filesystem::path& path);

}  // namespace tolvane
