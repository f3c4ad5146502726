#include "core/scan/root_walk.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/error.h"
#include "core/files/paths.h"
#include "core/index/batched_writes.h"
#include "core/index/projects.h"
#include "core/index/roots.h"
#include "core/index/sessions.h"
#include "core/model/daw.h"
#include "core/scan/project_copies.h"
#include "core/scan/project_marker.h"
#include "core/scan/project_notes_import.h"
#include "core/scan/reachability.h"
#include "core/scan/scan_paths.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

struct OpenProject {
    int depth;  // of the project folder below the root; -1 for one above it
    EnclosingProject project;
};

struct OpenFolder {
    fs::directory_iterator it;
    fs::path path;
    int depth;  // of the folder itself
};

// The folder as the walk writes it into rows: in its one spelling, so that
// "/music/", "/music" and "/x/../music" write the same rows (and a root's
// own project is stored as "/music", like every other folder). A path that
// cannot be walked stays as it is: the walk finds it offline.
fs::path walk_spelling(const fs::path& root) {
    if (!walkable_root_path(root)) return root;
    const auto spelled = normalize_root_path(path_to_text(root));
    return spelled ? fs::path(*spelled) : root;
}

class RootWalk {
public:
    RootWalk(Database& db, const fs::path& root, std::int64_t stamp, const WalkProgress& progress)
        : db_(db), given_root_(root), root_(walk_spelling(root)), stamp_(stamp), progress_(progress) {}

    ScanStats run() {
        const auto started = std::chrono::steady_clock::now();
        ScanStats stats;
        if (!root_reachable(db_, root_)) {
            stats.offline = true;
            return stats;
        }
        try {
            roots_ = load_roots(db_);
        } catch (const Error&) {
            roots_.clear();
        }
        library_roots_ = library_root_paths(roots_);
        seed_enclosing_project();

        const bool completed = walk();
        batch_.flush();
        stats.projects = projects_;
        stats.sessions = sessions_;
        if (completed) {
            if (root_reachable(db_, root_)) {
                stats.pruned =
                    static_cast<std::uint32_t>(prune_unseen(db_, path_to_text(root_), stamp_, unreadable_));
            }
            progress_(visited_, sessions_, given_root_);
        }
        stats.millis = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
        return stats;
    }

private:
    // A root inside a project folder: its sessions belong to that project.
    void seed_enclosing_project() {
        auto ancestor = parent_folder(root_);
        while (ancestor && !ancestor->empty()) {
            if (holds_project_marker(*ancestor)) {
                try {
                    open_projects_.push_back({-1, {*ancestor, read_project_meta(*ancestor)}});
                } catch (const Error&) {
                    // An unreadable project above the root encloses nothing.
                }
                return;
            }
            ancestor = parent_folder(*ancestor);
        }
    }

    // False when the progress callback stopped the walk.
    bool walk() {
        enter_ = false;
        if (!handle_entry(root_, 0, fs::file_type::directory)) return false;
        if (!enter_) return true;
        std::vector<OpenFolder> folders;
        open_folder(folders, root_, 0);
        while (!folders.empty()) {
            OpenFolder& top = folders.back();
            if (top.it == fs::directory_iterator()) {
                folders.pop_back();
                continue;
            }
            const fs::path entry = top.it->path();
            std::error_code type_ec;
            const fs::file_type type = top.it->symlink_status(type_ec).type();
            const int depth = top.depth + 1;
            std::error_code next_ec;
            top.it.increment(next_ec);
            if (next_ec) {
                // The rest of this folder cannot be read: keep its rows.
                unreadable_.push_back(path_to_text(top.path));
                top.it = fs::directory_iterator();
            }
            enter_ = false;
            if (!handle_entry(entry, depth, type)) return false;
            if (enter_) open_folder(folders, entry, depth);
        }
        return true;
    }

    void open_folder(std::vector<OpenFolder>& folders, const fs::path& folder, int depth) {
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        if (ec) {
            unreadable_.push_back(path_to_text(folder));
            return;
        }
        folders.push_back({std::move(it), folder, depth});
    }

    // False when the progress callback stopped the walk. Sets enter_ for a
    // folder whose contents are to be walked.
    bool handle_entry(const fs::path& entry, int depth, fs::file_type type) {
        const bool folder = type == fs::file_type::directory;
        if (folder && depth > 0 && skip_folder(entry, library_roots_)) return true;

        ++visited_;
        if (visited_ % kWalkProgressEvery == 0) {
            auto parent = parent_folder(entry);
            batch_.flush();  // what was walked so far is visible while progress is shown
            if (!progress_(visited_, sessions_, parent && !parent->empty() ? *parent : entry)) {
                progress_(visited_, sessions_, given_root_);
                return false;
            }
        }
        while (!open_projects_.empty() && open_projects_.back().depth >= depth) open_projects_.pop_back();
        const EnclosingProject* project = open_projects_.empty() ? nullptr : &open_projects_.back().project;

        if (folder) {
            if (auto kind = daw_from_bundle(entry)) {
                store_session(entry, *kind, project);
                return true;
            }
            bool enter = true;
            if (holds_project_marker(entry)) enter = store_project(entry, depth);
            enter_ = enter && depth < kMaxWalkDepth;
            return true;
        }
        if (type == fs::file_type::regular) {
            if (auto kind = daw_from_extension(entry)) store_session(entry, *kind, project);
        }
        // Links, junctions and special files are passed over.
        return true;
    }

    void store_session(const fs::path& path, DawKind kind, const EnclosingProject* project) {
        SessionRow row = build_session_row(path, kind, project);
        batch_.before_write();
        upsert_session(db_, row, stamp_);
        batch_.after_write();
        ++sessions_;
    }

    // False when the folder must not be entered (a copy that could not be
    // given an id of its own).
    bool store_project(const fs::path& folder, int depth) {
        ProjectMeta meta;
        try {
            meta = read_project_meta(folder);
        } catch (const Error& e) {
            diagnose("skipping unreadable project {}: {}", path_to_text(folder), e.text());
            return true;
        }
        batch_.before_write();
        if (!settle_copied_project(db_, roots_, folder, meta)) {
            // Not walked, so its rows are not the walk's to prune.
            unreadable_.push_back(path_to_text(folder));
            return false;
        }
        upsert_project(db_, path_to_text(folder), meta, stamp_);
        import_notes_of_project(db_, folder);
        batch_.after_write();
        open_projects_.push_back({depth, {folder, std::move(meta)}});
        ++projects_;
        return true;
    }

    Database& db_;
    const fs::path given_root_;  // as the caller wrote it: progress names the folder it was asked to walk
    const fs::path root_;
    const std::int64_t stamp_;
    const WalkProgress& progress_;
    BatchedWrites batch_{db_};

    std::vector<Root> roots_;
    std::vector<fs::path> library_roots_;
    std::vector<OpenProject> open_projects_;
    std::vector<std::string> unreadable_;
    std::uint64_t visited_ = 0;
    std::uint32_t sessions_ = 0;
    std::uint32_t projects_ = 0;
    bool enter_ = false;
};

}  // namespace

Json scan_stats_to_json(const ScanStats& stats) {
    Json out = Json::object();
    out["projects"] = stats.projects;
    out["sessions"] = stats.sessions;
    out["pruned"] = stats.pruned;
    out["offline"] = stats.offline;
    out["millis"] = stats.millis;
    return out;
}

bool walk_always_continues(std::uint64_t, std::uint32_t, const fs::path&) { return true; }

ScanStats index_root(Database& db, const fs::path& root, std::int64_t stamp, const WalkProgress& progress) {
    return RootWalk(db, root, stamp, progress).run();
}

}  // namespace tolvane
