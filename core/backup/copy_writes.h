#pragma once
// Writing into a backup copy that others may have changed since the last run
// (targets are often shared or synced folders): the copy's folders are
// reached without following links, a link found in place of one of them is
// replaced by a real folder, each file is written under a temporary name
// created exclusively and renamed onto its place, and temporary files that
// a killed run left behind are removed before a copy is resumed.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/no_follow_folder.h"

namespace tolvane {

// The temporary name of a file being copied: "{name}.tolvane-partial", the
// name cut short at a whole character where the whole would pass the 255
// bytes a file name may have.
std::string partial_name_for(const std::string& name);

// Whether the entry name is one of those temporary names.
bool is_partial_name(const std::string& name);

// Opens the copy folder `copy_dir`, which lies in `target`, making what is
// missing below the target. The target itself may be reached through links;
// a link below it fails the backup to that target: "{folder} is a link, and
// backups never write through links".
platform::NoFollowFolder open_copy_folder(const std::filesystem::path& target, const std::filesystem::path& copy_dir);

// The folder `relative` (one or more names) inside the open copy folder
// `copy` (whose path is `copy_dir`, for messages). Without `make`: none when it is missing or is
// not a plain folder all the way. With `make`: made where missing, and a link
// in place of any folder on the way is removed (what it points to stays) and
// replaced by a real folder; a file in the way throws Error.
std::optional<platform::NoFollowFolder> open_copy_subfolder(const platform::NoFollowFolder& copy,
                                                            const std::filesystem::path& copy_dir,
                                                            const std::filesystem::path& relative, bool make);

// Removes every file or link with a temporary name anywhere in the copy,
// without following links. What cannot be removed stays; its file's next
// copy then fails and says so.
void remove_stale_partials(const platform::NoFollowFolder& copy);

// Copies the regular file `source` into `folder` as `name`: under its
// temporary name first, with the source's permission bits and `modified` as
// its modification time, then renamed onto `name`, replacing an older copy
// or a link there. A failure removes the temporary file and throws Error
// with the system's text.
void copy_into_open_folder(const platform::NoFollowFolder& folder, const std::string& name,
                           const std::filesystem::path& source, std::filesystem::file_time_type modified);

}  // namespace tolvane
