#pragma once
// Folders and files for the user alone. The data folder holds the index
// (every path of the library, notes, history) and the bridge folders hold
// what DAWs and the program tell each other: no other local user may read
// or plant anything there.

#include <filesystem>

namespace tolvane::platform {

// Creates `folder` and its missing parents, each new one readable and
// writable by the user alone; folders already there are left as they are.
// Throws Error with the system's text; something other than a folder in the
// way is refused.
void create_private_folders(const std::filesystem::path& folder);

// Creates `file` empty, for the user alone, when nothing is there yet; a
// file already there is left as it is. Throws Error.
void create_private_file(const std::filesystem::path& file);

// Takes every permission away from the group and others on an existing file
// or folder (made so by an older build). Throws Error.
void keep_private(const std::filesystem::path& path);

}  // namespace tolvane::platform
