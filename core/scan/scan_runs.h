#pragma once
// When roots are walked and how the front end hears of it: the scan of one
// root, the full scan, the quiet rescan of a root the watcher cannot cover,
// removing a root, and the roots monitor that notices roots going offline
// and coming back. ScanService runs them on its threads, one scan at a time.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "base/json_fwd.h"
#include "core/scan/root_walk.h"
#include "core/scan/scan_host.h"

namespace tolvane {

// How often the roots monitor checks whether each root can be reached.
inline constexpr std::chrono::seconds kRootsMonitorInterval{20};

// {"path", "kind", "loose"}: the payload of "root-scanned".
Json root_scanned_payload(const std::string& path, const std::string& kind, std::size_t loose);

// One root on its own connection: "scan-started", the walk, "scan-finished"
// (when the walk succeeded), "root-scanned" (when a kind is given) and
// "index-changed". An index that cannot be opened skips the scan silently;
// a walk that fails (a full disk, say) prunes nothing and is named on the
// diagnostics stream with the root and the cause. `progress` can stop the
// walk (the application stops walks when it ends).
void scan_root(ScanHost& host, const std::filesystem::path& root, const std::optional<std::string>& kind,
               const WalkProgress& progress = walk_always_continues);

// Every root with one stamp: "scan-started", each walk, "scan-finished" with
// the sums (offline false) and "index-changed". A root whose walk fails is
// named on the diagnostics stream and left out of the sums.
void scan_all_roots(ScanHost& host, const WalkProgress& progress = walk_always_continues);

// A root whose changes the watcher cannot all see, walked without the
// scan's events: "index-changed" only when the rows below it changed. A
// failure is named on the diagnostics stream.
void rescan_unwatched_root(ScanHost& host, const std::filesystem::path& root,
                           const WalkProgress& progress = walk_always_continues);

// Walks every root with one stamp on the caller's connection, without
// events: for commands that moved files and bring the index up to date
// before they answer. Roots that cannot be read are thrown; a root whose
// walk fails is named on the diagnostics stream and passed over.
void index_every_root(Database& db, std::int64_t stamp);

// Takes the root out of the index with the rows below it, except rows that
// another remaining root still covers; then rebuilds the watcher and sends
// "index-changed". A database failure is thrown (no rebuild, no event).
void remove_root(ScanHost& host, std::int64_t id);

// The roots monitor's memory: each root's last seen reachability.
class RootsMonitor {
public:
    // One check: a root seen for the first time is only remembered; a
    // change of reachability rebuilds the watcher, rescans each root that
    // came back and sends "index-changed".
    void check(ScanHost& host);

private:
    std::map<std::string, bool> reachable_;
};

// The monitor's thread body: a check every `interval` until `stop`.
void monitor_roots(const std::shared_ptr<ScanHost>& host, std::stop_token stop,
                   std::chrono::milliseconds interval = kRootsMonitorInterval);

// Waits `interval`; false when `stop` was requested first.
bool sleep_unless_stopped(std::stop_token stop, std::chrono::milliseconds interval);

}  // namespace tolvane
