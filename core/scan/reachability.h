#pragma once
// Whether a root folder can be trusted to show what it holds. A root that
// cannot be listed is offline. So is an empty root folder while the index
// still holds sessions below it: on Linux that is what the mount point of
// an unplugged drive looks like. Nothing below an offline root is pruned.

#include <filesystem>
#include <functional>

#include "core/index/database.h"

namespace tolvane {

enum class FolderListing { Unlistable, Empty, HasEntries };

// Lists just enough of the folder (links followed) to tell the three apart.
FolderListing list_folder(const std::filesystem::path& folder);

// Whether the index holds a session row below `folder`.
bool index_has_sessions_below(Database& db, const std::filesystem::path& folder);

// The rule above; `has_sessions_below` is asked only for an empty folder.
bool root_reachable(const std::filesystem::path& root, const std::function<bool()>& has_sessions_below);
bool root_reachable(Database& db, const std::filesystem::path& root);

}  // namespace tolvane
