#pragma once
// Whether a root folder can be trusted to show what it holds. A root that
// cannot be listed is offline, and so is one whose stored path cannot be
// walked at all. An empty root folder while the index still holds sessions
// below it is offline only where drives are mounted and nothing is mounted
// now (an unplugged drive's mount point); any other emptied root is
// reachable, and its rows are pruned. Nothing below an offline root is
// pruned.

#include <filesystem>
#include <functional>
#include <string>

#include "core/index/database.h"

namespace tolvane {

enum class FolderListing { Unlistable, Empty, HasEntries };

// Lists just enough of the folder (links followed) to tell the three apart.
FolderListing list_folder(const std::filesystem::path& folder);

// Whether a stored root path names one folder of the file system: a full
// path without a NUL character whose text survives the trip to a path and
// back. Any other is never walked or watched (a NUL cuts the path short for
// the system, so its walk would list a folder above it again and again).
bool walkable_root_path(const std::filesystem::path& root);

// The root's path as text for a message, with a NUL character shown as "\0".
std::string root_path_for_message(const std::filesystem::path& root);

// Whether the index holds a session row below `folder`.
bool index_has_sessions_below(Database& db, const std::filesystem::path& folder);

// The rule above; `has_sessions_below` is asked only for an empty folder.
bool root_reachable(const std::filesystem::path& root, const std::function<bool()>& has_sessions_below);
bool root_reachable(Database& db, const std::filesystem::path& root);

}  // namespace tolvane
