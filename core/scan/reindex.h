#pragma once
// Bringing the index up to date for one path that just changed on disk: a
// session file saved, created or deleted, a file inside a session bundle, a
// project's project.json, or a folder that appeared or went away.

#include <cstdint>
#include <filesystem>

#include "core/index/database.h"

namespace tolvane {

enum class ReindexOutcome : std::uint8_t {
    SessionsChanged = 0,  // session rows were stored or deleted
    ProjectsChanged = 1,  // a project row was stored again or deleted
    Unchanged = 2,        // nothing the front end shows changed
};

// Does the smallest index update that covers the change at `path`, with
// `stamp` on every row stored. A path under an offline root, hidden below a
// root or inside a skipped folder changes nothing. Database and walk errors
// are thrown; what was written before them stays.
ReindexOutcome reindex_path(Database& db, const std::filesystem::path& path, std::int64_t stamp);

}  // namespace tolvane
