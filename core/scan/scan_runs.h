#pragma once
// When roots are walked and how the front end hears of it: the scan of one
// root, the full scan, removing a root, and the roots monitor that notices
// roots going offline and coming back.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/json.h"
#include "core/scan/root_walk.h"
#include "core/scan/scan_host.h"

namespace tolvane {

// How often the roots monitor checks whether each root can be reached.
inline constexpr std::chrono::seconds kRootsMonitorInterval{20};

// {"path", "kind", "loose"}: the payload of "root-scanned".
Json root_scanned_payload(const std::string& path, const std::string& kind, std::size_t loose);

// One root on its own connection: "scan-started", the walk, "scan-finished"
// (when the walk succeeded), "root-scanned" (when a kind is given) and
// "index-changed". An index that cannot be opened skips the scan silently.
void scan_root(ScanHost& host, const std::filesystem::path& root, const std::optional<std::string>& kind);

// Every root with one stamp: "scan-started", each walk, "scan-finished" with
// the sums (offline false) and "index-changed". A root whose walk fails is
// named on the error stream and left out of the sums.
void scan_all_roots(ScanHost& host);

// Walks every root with one stamp on the caller's connection, without
// events: for commands that moved files and bring the index up to date
// before they answer. Roots that cannot be read are thrown; a root whose
// walk fails is passed over.
void index_every_root(Database& db, std::int64_t stamp);

// The same two on a detached thread of their own.
void spawn_root_scan(const std::shared_ptr<ScanHost>& host, const std::filesystem::path& root,
                     std::optional<std::string> kind);
void spawn_full_scan(const std::shared_ptr<ScanHost>& host);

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

// The monitor's thread body: a check every `interval`, forever.
[[noreturn]] void monitor_roots(std::shared_ptr<ScanHost> host,
                                std::chrono::milliseconds interval = kRootsMonitorInterval);

}  // namespace tolvane
