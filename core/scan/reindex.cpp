/*
 * Maps one changed path to the narrowest index update, trying the cases in a fixed order and
 * returning at the first that fits. A project.json comes first, then the checks that drop hidden,
 * skipped and offline places, then bundles, single session files, folders, and last a path that is
 * gone. Stored sessions look up their project again, while folders are handed to the same walk
 * that scans whole roots.
 */
#include "core/scan/reindex.h"

#include <limits>
#include <optional>
#include <vector>

#include "core/files/paths.h"
#include "core/index/projects.h"
#include "core/index/roots.h"
#include "core/index/sessions.h"
#include "core/model/daw.h"
#include "core/scan/project_marker.h"
#include "core/scan/reachability.h"
#include "core/scan/root_walk.h"
#include "core/scan/scan_paths.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

bool is_project_file(const fs::path& path) {
    auto name = file_name_of(path);
    if (!name || name->native() != kProjectFileName) return false;
    auto parent = parent_folder(path);
    if (!parent) return false;
    auto parent_name = file_name_of(*parent);
    return parent_name && parent_name->native() == kProjectMarkerFolder;
}

bool is_plain_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool exists_here(const fs::path& path) {
    std::error_code ec;
    // Only a definite "not found" counts as gone. An error such as denied access gives another
    // type, so it does not lead to a deletion.
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

// A folder between `path` and `root` that a walk would not enter.
bool inside_skipped_folder(const fs::path& path, const fs::path& root, const std::vector<fs::path>& library_roots) {
    auto folder = parent_folder(path);
    // Climbs from the parent and stops at the root, which is not tested itself: for /music/a/b/x
    // under /music it tests /music/a/b, then /music/a.
    while (folder && !folder->empty() && path_is_within(*folder, root) && !path_is_within(root, *folder)) {
        if (skip_folder(*folder, library_roots)) return true;
        folder = parent_folder(*folder);
    }
    return false;
}

// The session bundle that holds `path` (or is it), judged by names only.
std::optional<std::pair<fs::path, DawKind>> enclosing_bundle(const fs::path& path) {
    // Starts at the path itself, so the innermost bundle wins.
    std::optional<fs::path> current = path;
    while (current && !current->empty()) {
        if (auto kind = daw_from_bundle(*current)) return std::pair{*current, *kind};
        current = parent_folder(*current);
    }
    return std::nullopt;
}

ReindexOutcome store_session_at(Database& db, const fs::path& path, DawKind kind, std::int64_t stamp) {
    auto project = find_project_for_path(path);
    upsert_session(db, build_session_row(path, kind, project ? &*project : nullptr), stamp);
    return ReindexOutcome::SessionsChanged;
}

ReindexOutcome walk_folder(Database& db, const fs::path& folder, std::int64_t stamp) {
    const ScanStats stats = index_root(db, folder, stamp, walk_always_continues);
    // Projects outrank sessions: a walk that stored one project and five sessions reports
    // ProjectsChanged.
    if (stats.projects > 0) return ReindexOutcome::ProjectsChanged;
    return stats.sessions == 0 ? ReindexOutcome::Unchanged : ReindexOutcome::SessionsChanged;
}

}  // namespace

ReindexOutcome reindex_path(Database& db, const fs::path& path, std::int64_t stamp) {
    const std::vector<Root> roots = load_roots(db);
    const std::vector<fs::path> all_roots = root_paths(roots);
    const std::vector<fs::path> library_roots = library_root_paths(roots);

    const bool project_file = is_project_file(path);
    // The marker file is exempt, since it lies in a dot folder and its changes must still get
    // through.
    if (!project_file && is_hidden_under_root(path, all_roots)) return ReindexOutcome::Unchanged;

    if (project_file) {
        // Two steps up: /music/song/.tolvane/project.json gives /music/song.
        const fs::path project_dir = *parent_folder(*parent_folder(path));
        if (is_plain_file(path)) {
            // Walks the whole project folder, because the sessions below it take their project
            // from this record.
            index_root(db, project_dir, stamp, walk_always_continues);
        } else {
            delete_project(db, path_to_text(project_dir));
        }
        return ReindexOutcome::ProjectsChanged;
    }

    const std::optional<fs::path> root = deepest_root_of(path, all_roots);
    if (root) {
        if (inside_skipped_folder(path, *root, library_roots)) return ReindexOutcome::Unchanged;
        // Under an offline root a missing file proves nothing, so the deletions below must not
        // run.
        if (!root_reachable(db, *root)) return ReindexOutcome::Unchanged;
    }

    // Comes before the extension test, so that a change to any file inside a bundle updates the
    // bundle's one row and no row is made for the inner file.
    if (auto bundle = enclosing_bundle(path)) {
        if (!exists_here(bundle->first)) {
            delete_session(db, path_to_text(bundle->first));
            return ReindexOutcome::SessionsChanged;
        }
        return store_session_at(db, bundle->first, bundle->second, stamp);
    }

    if (auto kind = daw_from_extension(path)) {
        if (is_plain_file(path)) return store_session_at(db, path, *kind, stamp);
        delete_session(db, path_to_text(path));
        return ReindexOutcome::SessionsChanged;
    }

    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    if (status.type() == fs::file_type::directory) {
        // True when the path is the root itself; a change reported on a root starts no walk here.
        const bool is_a_root = root && path_is_within(*root, path);
        if (!is_a_root && !skip_folder(path, library_roots)) return walk_folder(db, path, stamp);
        return ReindexOutcome::Unchanged;
    }
    if (status.type() != fs::file_type::not_found) return ReindexOutcome::Unchanged;
    if (!root) return ReindexOutcome::Unchanged;
    // A walk passes its own stamp to remove the rows it did not refresh. The largest possible
    // stamp makes every row below the vanished path count as unseen, and the empty list spares no
    // folder.
    const auto removed = prune_unseen(db, path_to_text(path), std::numeric_limits<std::int64_t>::max(), {});
    return removed > 0 ? ReindexOutcome::SessionsChanged : ReindexOutcome::Unchanged;
}

}  // namespace tolvane
