#pragma once
// Path rules shared by the root walk, re-indexing one path and the watcher:
// which folders are walked, which paths count as hidden, which project
// encloses a path, and what a session's row holds.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/index/roots.h"
#include "core/index/sessions.h"
#include "core/model/daw.h"
#include "core/model/project_meta.h"
#include "platform/folder_listing.h"

namespace tolvane {

// A project folder with its record.
using EnclosingProject = std::pair<std::filesystem::path, ProjectMeta>;

// Walks never go deeper than this below the root: entries deeper are not
// visited, folders at this depth are not entered.
inline constexpr int kMaxWalkDepth = 14;

// Whether a walk must stay out of `folder`: dot folders, ".app" packages,
// the backups folder, and folders with the names of media, sample and
// plug-in stores unless they hold a project, lie within two levels of a
// library root outside any project, or have a project folder directly
// inside.
bool skip_folder(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& library_roots);
// The same for a folder whose final name (as the file system has it) the
// caller already holds.
bool skip_named_folder(const std::filesystem::path& folder, std::string_view name,
                       const std::vector<std::filesystem::path>& library_roots);

// Whether a folder between the deepest root holding `path` and `path`
// itself has a name beginning with "." (the path's own name is not looked
// at). A path in no root is judged on all its folders.
bool is_hidden_under_root(const std::filesystem::path& path, const std::vector<std::filesystem::path>& roots);

// The deepest of `roots` that holds `path` (component by component, a root
// holding itself); on a tie the later one.
std::optional<std::filesystem::path> deepest_root_of(const std::filesystem::path& path,
                                                     const std::vector<std::filesystem::path>& roots);

// The nearest folder at or above `path` with the project marker, with its
// record; none when there is none, or when that nearest project.json
// cannot be read (no further folder is looked at then).
std::optional<EnclosingProject> find_project_for_path(const std::filesystem::path& path);

// The row of a session file or bundle folder; size and time are read from
// the disk (0 when they cannot be).
SessionRow build_session_row(const std::filesystem::path& path, DawKind kind, const EnclosingProject* project);
// The same with what the file system said of the path (following links),
// looked up once by the caller; none when it could not be looked at.
SessionRow build_session_row(const std::filesystem::path& path, DawKind kind, const EnclosingProject* project,
                             const std::optional<platform::FileFacts>& facts);

// What the rows of the sessions directly inside one folder share, worked
// out once for the folder rather than once per session.
struct SessionFolder {
    std::filesystem::path path;
    std::string dir;  // the rows' `dir`
    std::optional<std::string> project_id;
    std::optional<std::string> unit_folder;
};
// `folder` as a walk spells it (no separator at its end unless it is the
// top of the file system), in `project` or in none.
SessionFolder session_folder(const std::filesystem::path& folder, const EnclosingProject* project);
// The row of the session file `name` directly inside `folder`: the same row
// as the one built from its whole path.
SessionRow build_session_row(const SessionFolder& folder, const std::string& name, DawKind kind,
                             const std::optional<platform::FileFacts>& facts);

// The newest modification time (Unix seconds) of `path` and of the files
// at most three levels below it; unreadable entries and times before 1970
// count as 0. Never fails.
std::int64_t tree_modified_secs(const std::filesystem::path& path);

// Root paths of the index: all of them, or those of kind "library".
std::vector<std::filesystem::path> root_paths(const std::vector<Root>& roots);
std::vector<std::filesystem::path> library_root_paths(const std::vector<Root>& roots);

}  // namespace tolvane
