/*
 * Runs the walks of roots, sends the events that go with them and deletes rows that no root covers
 * any more. A scan started through the host opens its own connection, walks, forgets the rows of a
 * root removed meanwhile, sends its last event and then checkpoints. Rows are chosen by comparing
 * the start of their path with a folder's prefix, and roots nested in a removed one keep theirs.
 * The roots monitor compares each root's reachability with the previous check and, on a change,
 * has the host rebuild the watcher and rescan what came back. Each walk has its own failure guard,
 * so one failing root does not stop the next.
 */
#include "core/scan/scan_runs.h"

#include <condition_variable>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/diagnostics.h"
#include "base/error.h"
#include "base/json.h"
#include "base/text.h"
#include "core/events.h"
#include "core/files/paths.h"
#include "core/index/roots.h"
#include "core/scan/reachability.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// The SQL prefix of the rows below `folder` and its length in characters,
// as SQLite's substr() counts them.
std::pair<std::string, std::int64_t> row_prefix(const fs::path& folder) {
    std::string prefix = to_valid_utf8(sql_prefix_for(folder));
    // Counted in characters and after the conversion, since this is the text that gets bound.
    // "/é/" has 4 bytes but 3 characters; with 4, substr() would take one character too many and
    // match no row below the folder.
    const auto chars = static_cast<std::int64_t>(utf8_length(prefix));
    return {std::move(prefix), chars};
}

// Deletes the rows of `table` below `removed`, except those at or below a
// root that stays.
void delete_rows_below(Database& db, std::string_view table, const fs::path& removed,
                       const std::vector<fs::path>& nested_roots) {
    // A table name cannot be a bound parameter, so it is written into the SQL text; the callers
    // pass fixed names.
    std::string sql = fmt::format("DELETE FROM {} WHERE substr(path, 1, ?2) = ?1", table);
    int next = 3;
    for (std::size_t i = 0; i < nested_roots.size(); ++i, next += 3) {
        // Each nested root takes three parameters: its path, its prefix and the prefix length. Two
        // nested roots use ?3 to ?5 and ?6 to ?8, and the binding loop below must keep this order.
        sql += fmt::format(" AND path != ?{} AND substr(path, 1, ?{}) != ?{}", next, next + 2, next + 1);
    }
    auto stmt = db.prepare(sql);
    const auto [prefix, chars] = row_prefix(removed);
    stmt.bind(1, prefix).bind(2, chars);
    next = 3;
    for (const auto& nested : nested_roots) {
        const auto [nested_prefix, nested_chars] = row_prefix(nested);
        // Cutting the prefix's last character, the separator, gives the nested root's own path, so
        // that a row for the root itself is kept too: "/a/b/" becomes "/a/b".
        stmt.bind(next, to_valid_utf8(nested_prefix.substr(0, nested_prefix.size() - 1)));
        stmt.bind(next + 1, nested_prefix).bind(next + 2, nested_chars);
        next += 3;
    }
    stmt.run();
}

// Deletes the rows below a folder that is no root (any more), except rows
// that a remaining root still covers: all of them when a remaining root
// holds the folder, else those of the roots nested inside it.
void delete_rows_of_removed_root(Database& db, const fs::path& removed) {
    std::vector<fs::path> nested;
    // The removed root must already be gone from the roots table. Otherwise it would be found
    // here, count as holding itself, and end the function before anything is deleted.
    for (const auto& other : load_roots(db)) {
        const fs::path other_path(other.path);
        if (path_is_within(removed, other_path)) return;
        if (path_is_within(other_path, removed)) nested.push_back(other_path);
    }
    delete_rows_below(db, "sessions", removed, nested);
    delete_rows_below(db, "projects", removed, nested);
}

bool is_root(Database& db, const fs::path& root) {
    auto select = db.prepare("SELECT 1 FROM roots WHERE path = ?1");
    select.bind(1, path_to_text(root));
    return select.step();
}

// A root removed while it was being walked: the rows the walk wrote after
// the removal would be nobody's. `was_root` tells whether it was a root when
// the walk began.
void forget_rows_if_removed(Database& db, const fs::path& root, bool was_root) {
    // A folder that was no root at the start has lost nothing to a removal, so its rows stay.
    if (was_root && !is_root(db, root)) delete_rows_of_removed_root(db, root);
}

// A failed lookup gives false, which makes forget_rows_if_removed keep the rows rather than delete
// them on a guess.
bool is_root_now(Database& db, const fs::path& root) {
    bool root_now = false;
    ignore_failure("looking the root up (taken as no root)", [&] { root_now = is_root(db, root); });
    return root_now;
}

// What the rows below a folder add up to: changes when a session appears,
// goes or is saved, or a project appears or goes.
std::string rows_fingerprint(Database& db, const fs::path& folder) {
    const auto [prefix, chars] = row_prefix(folder);
    // total() gives 0.0 where sum() would give null, and a null would turn the whole joined text
    // into null. A folder without rows yields "0 0.0 0.0 0".
    auto stmt = db.prepare(
        "SELECT (SELECT count(*) || ' ' || total(modified) || ' ' || total(size) FROM sessions "
        "WHERE substr(path, 1, ?2) = ?1) || ' ' || (SELECT count(*) FROM projects WHERE substr(path, 1, ?2) = ?1)");
    stmt.bind(1, prefix).bind(2, chars);
    return stmt.step() ? stmt.column_text(0) : std::string();
}

std::optional<Database> open_scan_connection(ScanHost& host) {
    std::optional<Database> db;
    ignore_failure("opening the index for a scan (the scan is skipped)",
                   [&] { db.emplace(open_index_db(host.index_path())); });
    return db;
}

}  // namespace

Json root_scanned_payload(const std::string& path, const std::string& kind, std::size_t loose) {
    Json out = Json::object();
    out["path"] = path;
    out["kind"] = kind;
    out["loose"] = loose;
    return out;
}

void scan_root(ScanHost& host, const fs::path& root, const std::optional<std::string>& kind,
               const WalkProgress& progress) {
    std::optional<Database> db = open_scan_connection(host);
    if (!db) return;
    // Sent only once the index is open, so a skipped scan sends no event at all.
    host.emit(events::kScanStarted, nullptr);
    // Asked before the walk, because afterwards a removed root could not be told from a folder
    // that never was one.
    const bool was_root = is_root_now(*db, root);
    report_failure(fmt::format("scanning {}", root_path_for_message(root)), [&] {
        const ScanStats stats = walk_root(*db, root, unix_seconds(), progress);
        host.emit(events::kScanFinished, Json(stats));
    });
    // Has its own guard, so it also runs after a walk that failed.
    report_failure(fmt::format("forgetting the rows of the removed root {}", path_to_text(root)),
                   [&] { forget_rows_if_removed(*db, root, was_root); });
    if (kind) {
        // Counted after the step above, so that rows just forgotten are not included.
        std::size_t loose = 0;
        ignore_failure("counting the loose sessions of the root (0 then)",
                       [&] { loose = host.loose_sessions(*db, path_to_text(root)); });
        host.emit(events::kRootScanned, root_scanned_payload(path_to_text(root), *kind, loose));
    }
    host.emit(events::kIndexChanged, nullptr);
    // Once the walk's end is told: the rows are there to read meanwhile.
    checkpoint_after_walk(*db);
}

void scan_all_roots(ScanHost& host, const WalkProgress& progress) {
    host.emit(events::kScanStarted, nullptr);
    std::optional<Database> db = open_scan_connection(host);
    if (!db) return;
    std::vector<Root> roots;
    ignore_failure("reading the roots (none are scanned then)", [&] { roots = load_roots(*db); });
    const std::int64_t stamp = unix_seconds();
    ScanStats sums;
    for (const auto& root : roots) {
        const fs::path path(root.path);
        report_failure(fmt::format("scanning {}", root_path_for_message(path)), [&] {
            // The sums are touched only after walk_root has returned, so a walk that throws adds
            // nothing to them.
            const ScanStats stats = walk_root(*db, path, stamp, progress);
            sums.projects += stats.projects;
            sums.sessions += stats.sessions;
            sums.pruned += stats.pruned;
            sums.millis += stats.millis;
        });
        report_failure(fmt::format("forgetting the rows of the removed root {}", path_to_text(path)),
                       [&] { forget_rows_if_removed(*db, path, true); });
    }
    host.emit(events::kScanFinished, Json(sums));
    host.emit(events::kIndexChanged, nullptr);
    checkpoint_after_walk(*db);
}

void rescan_unwatched_root(ScanHost& host, const fs::path& root, const WalkProgress& progress) {
    std::optional<Database> db = open_scan_connection(host);
    if (!db) return;
    bool changed = false;
    const bool was_root = is_root_now(*db, root);
    report_failure(fmt::format("scanning {}", path_to_text(root)), [&] {
        // Must be read before the walk writes anything, or there would be nothing to compare with.
        const std::string before = rows_fingerprint(*db, root);
        const ScanStats stats = walk_root(*db, root, unix_seconds(), progress);
        // Pruned rows settle the question without a second query; otherwise the two fingerprints
        // decide. If the walk throws, `changed` stays false.
        changed = stats.pruned > 0 || rows_fingerprint(*db, root) != before;
    });
    report_failure(fmt::format("forgetting the rows of the removed root {}", path_to_text(root)),
                   [&] { forget_rows_if_removed(*db, root, was_root); });
    if (changed) host.emit(events::kIndexChanged, nullptr);
    checkpoint_after_walk(*db);
}

void index_every_root(Database& db, std::int64_t stamp) {
    for (const auto& root : load_roots(db)) {
        // The other roots are still brought up to date.
        report_failure(fmt::format("scanning {}", root_path_for_message(fs::path(root.path))),
                       [&] { index_root(db, root.path, stamp, walk_always_continues); });
    }
}

void remove_root(ScanHost& host, std::int64_t id) {
    host.with_shared_db([&](Database& db) {
        std::optional<std::string> path;
        {
            // The path has to be read before its row goes, and the inner scope ends this statement
            // before the delete is prepared. An unknown id leaves `path` empty: no session or
            // project rows are deleted, but the watcher is still rebuilt and the event sent.
            auto select = db.prepare("SELECT path FROM roots WHERE id = ?1");
            select.bind(1, id);
            if (select.step()) path = select.column_text(0);
        }
        auto remove = db.prepare("DELETE FROM roots WHERE id = ?1");
        remove.bind(1, id);
        remove.run();
        // Comes after the delete above, because the helper takes every root still in the table as
        // one that stays.
        if (path) delete_rows_of_removed_root(db, fs::path(*path));
    });
    host.restart_watcher();
    host.emit(events::kIndexChanged, nullptr);
}

void RootsMonitor::check(ScanHost& host) {
    const std::vector<Root> roots = roots_or_none(host);
    std::vector<fs::path> came_back;
    bool changed = false;
    std::map<std::string, bool> seen;
    for (const auto& root : roots) {
        const fs::path path(root.path);
        const bool now_reachable = root_reachable(path, [&] {
            bool below = false;
            ignore_failure("asking the index for sessions below an empty root (none then)", [&] {
                host.with_shared_db([&](Database& db) { below = index_has_sessions_below(db, path); });
            });
            return below;
        });
        // Recorded before the first-time test below, so a new root is remembered now and compared
        // from the next check on.
        seen[root.path] = now_reachable;
        auto known = reachable_.find(root.path);
        if (known == reachable_.end()) continue;
        // From unreachable to reachable asks for a rescan and a rebuild; the other direction asks
        // only for the rebuild, as there is nothing to walk.
        if (!known->second && now_reachable) {
            came_back.push_back(path);
            changed = true;
        } else if (known->second && !now_reachable) {
            changed = true;
        }
    }
    // The memory holds exactly the roots just read.
    reachable_ = std::move(seen);
    // The memory is already replaced at this point, so a change is acted on in one check only,
    // even if a call below throws.
    if (!changed) return;
    host.restart_watcher();
    // Requested after the watcher's rebuild, so that changes made once the scan has passed can be
    // seen.
    for (const auto& root : came_back) host.spawn_root_scan(root, std::nullopt);
    host.emit(events::kIndexChanged, nullptr);
}

// The mutex and the condition are local and the predicate is always false, so only the interval or
// a stop request ends the wait. The result of wait_for() is therefore always false, and the token
// itself has to be asked.
bool sleep_unless_stopped(std::stop_token stop, std::chrono::milliseconds interval) {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait_for(lock, stop, interval, [] { return false; });
    return !stop.stop_requested();
}

void monitor_roots(const std::shared_ptr<ScanHost>& host, std::stop_token stop, std::chrono::milliseconds interval) {
    RootsMonitor monitor;
    // The wait comes first. With the default of 20 seconds the first check runs after about 20
    // seconds and only remembers, so a change is acted on after about 40 at the earliest. A check
    // that fails does not end the loop.
    while (sleep_unless_stopped(stop, interval)) {
        report_failure("checking roots", [&] { monitor.check(*host); });
    }
}

}  // namespace tolvane
