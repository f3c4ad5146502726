/*
 * Settles who keeps a project id when the index already holds that id for another folder.
 * settle_copied_project looks at the index row, then compares the two paths, and only then
 * examines the original on disk. A move needs proof that the original is gone from a reachable
 * place; any doubt makes the folder a copy with a new id.
 */
#include "core/scan/project_copies.h"

#include <optional>
#include <string>

#include <fmt/format.h>

#include "base/diagnostics.h"
#include "base/error.h"
#include "core/files/paths.h"
#include "core/index/projects.h"
#include "core/scan/project_marker.h"
#include "core/scan/reachability.h"
#include "core/scan/scan_paths.h"
#include "platform/random.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// Each path lying within the other means they are the same, by the path rules of path_is_within.
bool same_folder(const fs::path& a, const fs::path& b) { return path_is_within(a, b) && path_is_within(b, a); }

// Whether what lies at `folder` can be trusted: its root is reachable, or,
// for a folder in no root, its parent folder can be listed.
bool volume_reachable(Database& db, const std::vector<Root>& roots, const fs::path& folder) {
    if (auto root = deepest_root_of(folder, root_paths(roots))) return root_reachable(db, *root);
    auto parent = parent_folder(folder);
    return parent && list_folder(*parent) != FolderListing::Unlistable;
}

enum class OriginalState { StillThere, Gone, Unknown };

OriginalState original_state(const fs::path& original, const std::string& id) {
    std::error_code ec;
    const auto status = fs::symlink_status(project_json_path(original), ec);
    // Tested before ec, since a missing file may set ec as well and would then pass for Unknown.
    if (status.type() == fs::file_type::not_found) return OriginalState::Gone;
    if (ec) return OriginalState::Unknown;
    try {
        // A readable record with a different id counts as Gone: the folder exists, but no longer
        // holds this project.
        return read_project_meta(original).id == id ? OriginalState::StillThere : OriginalState::Gone;
    } catch (const Error&) {
        return OriginalState::Unknown;
    }
}

}  // namespace

bool settle_copied_project(Database& db, const std::vector<Root>& roots, const fs::path& folder, ProjectMeta& meta) {
    std::optional<std::pair<std::string, ProjectMeta>> row;
    try {
        row = project_by_id(db, meta.id);
    } catch (const Error&) {
        return true;
    }
    if (!row) return true;
    const fs::path original(row->first);
    if (same_folder(original, folder)) return true;
    // Gone alone is not enough, because files on a drive that is not connected look missing too.
    if (original_state(original, meta.id) == OriginalState::Gone && volume_reachable(db, roots, original)) {
        return true;  // moved: the row follows the project
    }

    // The new id goes into a separate record first, so meta keeps its old id when the write fails.
    ProjectMeta copy = meta;
    copy.id = uuid_v4_hyphenated();
    const bool written = report_failure(
        fmt::format("{} is a copy of {} and can't be given its own id", path_to_text(folder), row->first),
        [&] { write_project_meta(folder, copy); });
    if (!written) return false;
    meta = std::move(copy);
    return true;
}

}  // namespace tolvane
