#include "core/scan/scan_runs.h"

#include <cstdio>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/error.h"
#include "base/text.h"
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
    const auto chars = static_cast<std::int64_t>(utf8_length(prefix));
    return {std::move(prefix), chars};
}

// Deletes the rows of `table` below `removed`, except those at or below a
// root that stays.
void delete_rows_below(Database& db, std::string_view table, const fs::path& removed,
                       const std::vector<fs::path>& nested_roots) {
    std::string sql = fmt::format("DELETE FROM {} WHERE substr(path, 1, ?2) = ?1", table);
    int next = 3;
    for (std::size_t i = 0; i < nested_roots.size(); ++i, next += 3) {
        sql += fmt::format(" AND path != ?{} AND substr(path, 1, ?{}) != ?{}", next, next + 2, next + 1);
    }
    auto stmt = db.prepare(sql);
    const auto [prefix, chars] = row_prefix(removed);
    stmt.bind(1, prefix).bind(2, chars);
    next = 3;
    for (const auto& nested : nested_roots) {
        const auto [nested_prefix, nested_chars] = row_prefix(nested);
        stmt.bind(next, to_valid_utf8(nested_prefix.substr(0, nested_prefix.size() - 1)));
        stmt.bind(next + 1, nested_prefix).bind(next + 2, nested_chars);
        next += 3;
    }
    stmt.run();
}

}  // namespace

Json root_scanned_payload(const std::string& path, const std::string& kind, std::size_t loose) {
    Json out = Json::object();
    out["path"] = path;
    out["kind"] = kind;
    out["loose"] = loose;
    return out;
}

void scan_root(ScanHost& host, const fs::path& root, const std::optional<std::string>& kind) {
    std::optional<Database> db;
    try {
        db.emplace(open_index_db(host.index_path()));
    } catch (...) {
        return;
    }
    host.emit(kEventScanStarted, nullptr);
    try {
        const ScanStats stats = index_root(*db, root, unix_seconds(), walk_always_continues);
        host.emit(kEventScanFinished, scan_stats_to_json(stats));
    } catch (...) {
        // A failed walk only means no "scan-finished"; the next scan retries.
    }
    if (kind) {
        std::size_t loose = 0;
        try {
            loose = host.loose_sessions(*db, path_to_text(root));
        } catch (...) {
            loose = 0;
        }
        host.emit(kEventRootScanned, root_scanned_payload(path_to_text(root), *kind, loose));
    }
    host.emit(kEventIndexChanged, nullptr);
}

void scan_all_roots(ScanHost& host) {
    host.emit(kEventScanStarted, nullptr);
    std::optional<Database> db;
    try {
        db.emplace(open_index_db(host.index_path()));
    } catch (...) {
        return;
    }
    std::vector<Root> roots;
    try {
        roots = load_roots(*db);
    } catch (...) {
        roots.clear();
    }
    const std::int64_t stamp = unix_seconds();
    ScanStats sums;
    for (const auto& root : roots) {
        try {
            const ScanStats stats = index_root(*db, root.path, stamp, walk_always_continues);
            sums.projects += stats.projects;
            sums.sessions += stats.sessions;
            sums.pruned += stats.pruned;
            sums.millis += stats.millis;
        } catch (...) {
            std::fprintf(stderr, "tolvane: scanning %s: %s\n", root.path.c_str(), current_error().text().c_str());
        }
    }
    host.emit(kEventScanFinished, scan_stats_to_json(sums));
    host.emit(kEventIndexChanged, nullptr);
}

void index_every_root(Database& db, std::int64_t stamp) {
    for (const auto& root : load_roots(db)) {
        try {
            index_root(db, root.path, stamp, walk_always_continues);
        } catch (...) {
            // The other roots are still brought up to date.
        }
    }
}

void spawn_root_scan(const std::shared_ptr<ScanHost>& host, const fs::path& root, std::optional<std::string> kind) {
    std::thread([host, root, kind = std::move(kind)] {
        try {
            scan_root(*host, root, kind);
        } catch (...) {
            std::fprintf(stderr, "tolvane: scanning %s: %s\n", path_to_text(root).c_str(),
                         current_error().text().c_str());
        }
    }).detach();
}

void spawn_full_scan(const std::shared_ptr<ScanHost>& host) {
    std::thread([host] {
        try {
            scan_all_roots(*host);
        } catch (...) {
            std::fprintf(stderr, "tolvane: full scan: %s\n", current_error().text().c_str());
        }
    }).detach();
}

void remove_root(ScanHost& host, std::int64_t id) {
    host.with_shared_db([&](Database& db) {
        std::optional<std::string> path;
        {
            auto select = db.prepare("SELECT path FROM roots WHERE id = ?1");
            select.bind(1, id);
            if (select.step()) path = select.column_text(0);
        }
        auto remove = db.prepare("DELETE FROM roots WHERE id = ?1");
        remove.bind(1, id);
        remove.run();
        if (!path) return;

        // Rows that a remaining root still covers stay: all of them when a
        // remaining root holds the removed one, else those of the roots
        // nested inside it.
        const fs::path removed(*path);
        std::vector<fs::path> nested;
        for (const auto& other : load_roots(db)) {
            const fs::path other_path(other.path);
            if (path_is_within(removed, other_path)) return;
            if (path_is_within(other_path, removed)) nested.push_back(other_path);
        }
        delete_rows_below(db, "sessions", removed, nested);
        delete_rows_below(db, "projects", removed, nested);
    });
    host.restart_watcher();
    host.emit(kEventIndexChanged, nullptr);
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
            try {
                host.with_shared_db([&](Database& db) { below = index_has_sessions_below(db, path); });
            } catch (...) {
                below = false;
            }
            return below;
        });
        seen[root.path] = now_reachable;
        auto known = reachable_.find(root.path);
        if (known == reachable_.end()) continue;
        if (!known->second && now_reachable) {
            came_back.push_back(path);
            changed = true;
        } else if (known->second && !now_reachable) {
            changed = true;
        }
    }
    // The memory holds exactly the roots just read.
    reachable_ = std::move(seen);
    if (!changed) return;
    host.restart_watcher();
    for (const auto& root : came_back) host.spawn_root_scan(root, std::nullopt);
    host.emit(kEventIndexChanged, nullptr);
}

void monitor_roots(std::shared_ptr<ScanHost> host, std::chrono::milliseconds interval) {
    RootsMonitor monitor;
    while (true) {
        std::this_thread::sleep_for(interval);
        try {
            monitor.check(*host);
        } catch (...) {
            std::fprintf(stderr, "tolvane: checking roots: %s\n", current_error().text().c_str());
        }
    }
}

}  // namespace tolvane
