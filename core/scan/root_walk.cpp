#include "core/scan/root_walk.h"

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <sqlite3.h>

#include "base/diagnostics.h"
#include "base/error.h"
#include "base/json.h"
#include "core/files/paths.h"
#include "core/index/batched_writes.h"
#include "core/index/deferred_indexes.h"
#include "core/index/projects.h"
#include "core/index/roots.h"
#include "core/index/sessions.h"
#include "core/model/daw.h"
#include "core/scan/folder_read_ahead.h"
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

// A folder being walked: its entries as the reader read them, and the
// next one to handle.
struct WalkedFolder {
    ReadFolder read;
    std::size_t next = 0;
    // What its session rows share; worked out at its first session file.
    std::optional<SessionFolder> sessions;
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

// A walk writes its rows into every index of the sessions table at scattered
// places, so each of its batches touches most pages of those indexes. With
// SQLite's automatic checkpoints every batch's commit also copied them into
// the index file and synced it; the walk leaves them to one checkpoint
// after its end (checkpoint_after_walk). Meanwhile its connection keeps the
// pages it writes in a larger cache (with the usual one, pages written were
// spilled to the log mid-batch and read back), and sorts the indexes it
// builds again on two threads.
class WalkSettings {
public:
    explicit WalkSettings(Database& db) : db_(db) {
        pages_ = pragma_value("wal_autocheckpoint", pages_);
        cache_ = pragma_value("cache_size", cache_);
        threads_ = pragma_value("threads", threads_);
        db_.exec("PRAGMA wal_autocheckpoint = 0");
        db_.exec(fmt::format("PRAGMA cache_size = {}", kWalkCacheKibibytes));
        db_.exec("PRAGMA threads = 2");
        // The indexes built again are sorted in memory rather than in
        // temporary files. Only outside a transaction, where SQLite allows
        // the change (which would drop temporary tables; the index keeps
        // none).
        if (sqlite3_get_autocommit(db_.handle()) != 0) {
            temp_store_ = pragma_value("temp_store", 0);
            ignore_failure("sorting a walk's indexes in memory", [&] { db_.exec("PRAGMA temp_store = MEMORY"); });
        }
    }
    ~WalkSettings() {
        ignore_failure("restoring the index connection after a walk", [&] {
            db_.exec(fmt::format("PRAGMA wal_autocheckpoint = {}", pages_));
            db_.exec(fmt::format("PRAGMA cache_size = {}", cache_));
            db_.exec(fmt::format("PRAGMA threads = {}", threads_));
            if (temp_store_ && sqlite3_get_autocommit(db_.handle()) != 0) {
                db_.exec(fmt::format("PRAGMA temp_store = {}", *temp_store_));
            }
        });
    }
    WalkSettings(const WalkSettings&) = delete;
    WalkSettings& operator=(const WalkSettings&) = delete;

private:
    // Negative: the cache's size in KiB rather than in pages. Several times
    // what one batch writes. Every page of a larger cache was fresh memory,
    // taken and faulted in page by page while the index grew (64 MiB cost a
    // first walk of 100,000 sessions about a quarter of its processor
    // time); a full cache reuses the memory of pages already written.
    static constexpr std::int64_t kWalkCacheKibibytes = -16 * 1024;

    std::int64_t pragma_value(std::string_view name, std::int64_t otherwise) {
        auto value = db_.prepare(fmt::format("PRAGMA {}", name));
        return value.step() ? value.column_int64(0) : otherwise;
    }

    Database& db_;
    std::int64_t pages_ = 1000;
    std::int64_t cache_ = -2000;
    std::int64_t threads_ = 0;
    std::optional<std::int64_t> temp_store_;  // when the walk set its own
};

class RootWalk {
public:
    RootWalk(Database& db, const fs::path& root, std::int64_t stamp, const WalkProgress& progress,
             std::chrono::milliseconds report_every)
        : db_(db),
          given_root_(root),
          root_(walk_spelling(root)),
          stamp_(stamp),
          progress_(progress),
          report_every_(report_every) {}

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
        const WalkSettings settings(db_);
        // Built again before the checkpoint: locals end in reverse order.
        DeferredSessionIndexes deferred(db_);
        deferred_ = &deferred;
        into_empty_table_ = deferred.deferred();

        const bool completed = walk();
        batch_.flush();
        stats.projects = projects_;
        stats.sessions = sessions_;
        if (completed) {
            if (root_reachable(db_, root_)) {
                stats.pruned = static_cast<std::uint32_t>(prune_unseen(db_, path_to_text(root_), stamp_, unreadable_));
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
        const auto root_parent = parent_folder(root_);
        const fs::path& parent = root_parent && !root_parent->empty() ? *root_parent : root_;
        if (!visit(parent, 0)) return false;
        if (const auto bundle = daw_from_bundle(root_)) {
            store_session(build_session_row(root_, *bundle, nullptr));
            return true;
        }
        FolderReadAhead reader(root_, library_roots_);
        // Never deeper than the walk goes, so references into it stay put.
        std::vector<WalkedFolder> folders;
        folders.reserve(kMaxWalkDepth + 2);
        enter_folder(reader, folders);
        while (!folders.empty()) {
            WalkedFolder& top = folders.back();
            if (top.next == top.read.entries.size()) {
                folders.pop_back();
                continue;
            }
            ReadEntry& entry = top.read.entries[top.next++];
            const int depth = top.read.depth + 1;
            if (entry.turn == EntryTurn::Skip) continue;
            if (!visit(top.read.path, depth)) return false;
            switch (entry.turn) {
                case EntryTurn::Enter: enter_folder(reader, folders); break;
                case EntryTurn::Bundle:
                    store_session(build_session_row(top.read.path / entry.name, *entry.kind, enclosing_project()));
                    break;
                case EntryTurn::Session: store_file_session(top, entry); break;
                case EntryTurn::Pass:
                case EntryTurn::Skip: break;
            }
        }
        return true;
    }

    // Counts a visited entry, reports progress, and closes the projects the
    // entry lies outside of. False when the progress callback stopped the walk.
    bool visit(const fs::path& parent, int depth) {
        ++visited_;
        if (visited_ % kWalkProgressEvery == 0 && report_due()) {
            // What was walked so far is committed before the caller is
            // called: it may show it, or write through another connection.
            batch_.flush();
            last_report_ = std::chrono::steady_clock::now();
            ++reports_;
            if (!progress_(visited_, sessions_, parent)) {
                progress_(visited_, sessions_, given_root_);
                return false;
            }
        }
        while (!open_projects_.empty() && open_projects_.back().depth >= depth) open_projects_.pop_back();
        return true;
    }

    // The first report comes early; later ones once the last is old enough,
    // so that a fast walk commits a few times a second and not every few
    // hundred entries.
    bool report_due() const {
        return reports_ == 0 || std::chrono::steady_clock::now() - last_report_ >= report_every_;
    }

    const EnclosingProject* enclosing_project() const {
        return open_projects_.empty() ? nullptr : &open_projects_.back().project;
    }

    // Takes the folder the walk has come to from the reader. Its listing is
    // read before it is judged, so that only a folder listing ".tolvane" is
    // looked into for the project marker.
    void enter_folder(FolderReadAhead& reader, std::vector<WalkedFolder>& folders) {
        ReadFolder read = reader.next();
        // A listing that failed or stopped short cannot rule the marker out.
        const bool marker = read.marker_read ? read.project.has_value()
                                             : (!read.listed || read.list_error || read.lists_marker) &&
                                                   holds_project_marker(read.path);
        if (marker && !store_project(read.path, read.depth, std::move(read.project))) {
            reader.drop_inside(read.depth);
            return;
        }
        if (!read.listed) return;
        if (read.list_error) {
            // What could not be listed keeps its rows.
            unreadable_.push_back(path_to_text(read.path));
            if (read.entries.empty()) return;
        }
        folders.push_back({std::move(read), 0, std::nullopt});
    }

    void store_file_session(WalkedFolder& folder, const ReadEntry& entry) {
        // Every file of the folder lies in the same project: those the
        // walk went into between two of them were closed again by visit.
        if (!folder.sessions) folder.sessions = session_folder(folder.read.path, enclosing_project());
        store_session(build_session_row(*folder.sessions, entry.name, *entry.kind, entry.facts));
    }

    void store_session(const SessionRow& row) {
        batch_.before_write();
        // Rows of a walk into an empty table are all new.
        if (into_empty_table_) {
            if (!new_rows_) new_rows_.emplace(db_);
            new_rows_->insert(row, stamp_);
        } else if (!mark_unchanged_session_seen(db_, row, stamp_)) {
            upsert_session(db_, row, stamp_);
        }
        batch_.after_write();
        ++sessions_;
        if (sessions_ == kDeferredIndexRowLimit && deferred_ != nullptr) {
            batch_.flush();
            deferred_->build();
        }
    }

    // False when the folder must not be entered (a copy that could not be
    // given an id of its own).
    // `read` is the record as the folder reader found it, if it looked.
    bool store_project(const fs::path& folder, int depth, std::optional<ReadProject> read) {
        ProjectMeta meta;
        try {
            if (!read) read.emplace(read_project_meta(folder));
            if (const auto* failure = std::get_if<Error>(&*read)) throw *failure;
            meta = std::move(std::get<ProjectMeta>(*read));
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
    const std::chrono::milliseconds report_every_;
    BatchedWrites batch_{db_};
    DeferredSessionIndexes* deferred_ = nullptr;  // while run() is on
    bool into_empty_table_ = false;
    std::optional<NewSessionInserts> new_rows_;  // prepared at the first row of a walk into an empty table

    std::vector<Root> roots_;
    std::vector<fs::path> library_roots_;
    std::vector<OpenProject> open_projects_;
    std::vector<std::string> unreadable_;
    std::uint64_t visited_ = 0;
    std::uint32_t sessions_ = 0;
    std::uint32_t projects_ = 0;
    std::uint64_t reports_ = 0;
    std::chrono::steady_clock::time_point last_report_;
};

}  // namespace

void to_json(Json& out, const ScanStats& stats) {
    out = Json::object();
    out["projects"] = stats.projects;
    out["sessions"] = stats.sessions;
    out["pruned"] = stats.pruned;
    out["offline"] = stats.offline;
    out["millis"] = stats.millis;
}

bool walk_always_continues(std::uint64_t, std::uint32_t, const fs::path&) { return true; }

ScanStats walk_root(Database& db, const fs::path& root, std::int64_t stamp, const WalkProgress& progress,
                    std::chrono::milliseconds report_every) {
    return RootWalk(db, root, stamp, progress, report_every).run();
}

void checkpoint_after_walk(Database& db) {
    ignore_failure("checkpointing the index after a walk", [&] {
        // Inside a caller's transaction the caller's commit checkpoints.
        if (sqlite3_get_autocommit(db.handle()) != 0) db.exec("PRAGMA wal_checkpoint(PASSIVE)");
    });
}

ScanStats index_root(Database& db, const fs::path& root, std::int64_t stamp, const WalkProgress& progress,
                     std::chrono::milliseconds report_every) {
    const ScanStats stats = walk_root(db, root, stamp, progress, report_every);
    checkpoint_after_walk(db);
    return stats;
}

}  // namespace tolvane
