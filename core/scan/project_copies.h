#pragma once
// A project folder copied next to its original carries the original's id.
// The walk settles which folder keeps the id before it stores the project.

#include <filesystem>
#include <vector>

#include "core/index/database.h"
#include "core/index/roots.h"
#include "core/model/project_meta.h"

namespace tolvane {

// Decides for the project found at `folder` with record `meta`:
// - the index holds no other folder for its id: nothing to do;
// - the other folder's project.json is gone, or now names another project,
//   and that folder's root is reachable: the project moved here, and its row
//   follows when it is stored;
// - otherwise (the original still holds the id, cannot be read, or lies on
//   a root that is offline) this folder is a copy: `meta` gets a new id,
//   which is written to its project.json.
// False when the copy's new id could not be written: the walk then leaves
// the folder out (a line on the error stream says why).
bool settle_copied_project(Database& db, const std::vector<Root>& roots, const std::filesystem::path& folder,
                           ProjectMeta& meta);

}  // namespace tolvane
