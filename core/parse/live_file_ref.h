#pragma once
// Where a Live set's file reference leads. Live 11 and later write the
// file's absolute Path and its RelativePath as values; Live 8 to 10 write
// the relative path as a list of RelativePathElement folders beside the
// file's Name, with no Path at all. The session reader and the conversion
// reader both take a reference's file from here.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

// What one FileRef element says; each text as written, absent when the
// element or its value is missing or empty.
struct LiveFileRef {
    std::optional<std::string> path;               // Path
    std::optional<std::string> relative_path;      // RelativePath's own value
    std::vector<std::string> relative_dirs;        // Dir of each RelativePathElement of RelativePath
    std::optional<std::string> name;               // Name
    std::optional<std::string> relative_type;      // RelativePathType
    std::optional<std::string> has_relative_path;  // HasRelativePath

    bool empty() const { return !path && !relative_path && !name; }
};

// The file the reference names; none when it names none. The absolute path
// wins, unless it is not on the disk while the relative one is (a set
// collected with its samples and moved). The relative one is the value, or
// else the folder list and name when they are relative to the set's own
// folder (type 1): each Dir is a folder below, an empty Dir climbs one.
std::optional<std::filesystem::path> live_file_ref_target(const LiveFileRef& ref,
                                                          const std::filesystem::path& set_folder);

}  // namespace tolvane
