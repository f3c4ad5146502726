#pragma once
// The folders of a project two levels deep, for choosing one from a list.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/index/database.h"

namespace tolvane {

// Names of the sub-folders of `folder` (links followed), without names
// beginning with "." and without `excluded`; byte order.
std::vector<std::string> subfolder_names(const std::filesystem::path& folder, std::string_view excluded);

// "parent/child" for each sub-folder of `folder`, without those whose text
// contains "/."; byte order.
std::vector<std::string> subfolder_paths(const std::filesystem::path& folder, std::string_view parent);

// The first-level folders of the project (hidden ones and its sessions
// folder left out), each followed by its own sub-folders. Errors: the
// database's; "Project not found" for an unknown id. A folder that cannot be
// listed gives an empty list.
std::vector<std::string> project_folders(Database& db, std::string_view project_id);

}  // namespace tolvane
