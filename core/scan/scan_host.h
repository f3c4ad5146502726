#pragma once
// What scanning and watching need of the running application: its index
// file, its events, the shared connection, the settings other subsystems
// own, and the ways to start the next scan or rebuild the watcher. The
// application implements it; tests use a small fake.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "core/events.h"
#include "core/index/database.h"
#include "core/index/roots.h"

namespace tolvane {

class ScanHost {
public:
    virtual ~ScanHost() = default;

    // The index file; scan threads and watcher batches open their own
    // connections on it.
    virtual std::filesystem::path index_path() const = 0;
    // The folder for snapshots of sessions that lie in no project.
    virtual std::filesystem::path history_root() const = 0;

    // Sends an event to every window; a failure to send is ignored.
    virtual void emit(std::string_view event, const Json& payload) = 0;
    // Runs `body` with the shared connection, holding its lock.
    virtual void with_shared_db(const std::function<void(Database&)>& body) = 0;

    // The inbox folders the watcher covers besides the roots.
    virtual std::vector<std::filesystem::path> inbox_folders() = 0;
    // Whether at least one backup target is set (automatic backups need one).
    virtual bool has_backup_targets() = 0;
    // Records a change of the project for its automatic backup.
    virtual void queue_backup(const std::string& project_id) = 0;
    // Takes out the projects whose automatic backup is due.
    virtual std::vector<std::string> take_due_backups() = 0;
    // Starts a backup of the project; its answer is ignored.
    virtual void start_backup(const std::string& project_id) = 0;
    // The number of organize candidates below `scope`; 0 when they cannot
    // be counted.
    virtual std::size_t loose_sessions(Database& db, const std::string& scope) = 0;

    // Set by cancel_scan, cleared by each discover.
    virtual std::atomic<bool>& scan_cancel() = 0;

    // Asks for the file-system watcher to be rebuilt over the current roots;
    // returns at once.
    virtual void restart_watcher() = 0;
    // Asks for the scan of one root; a kind turns on the "root-scanned"
    // report. Returns at once.
    virtual void spawn_root_scan(const std::filesystem::path& root, std::optional<std::string> kind) = 0;
    // Asks for a scan of every root; returns at once.
    virtual void spawn_full_scan() = 0;
};

// The roots of the index read on the host's shared connection; none when
// they cannot be read (a scan or watcher then simply has nothing to cover).
std::vector<Root> roots_or_none(ScanHost& host);

// The events scanning and watching send, as core/events.h names them.
inline constexpr std::string_view kEventScanStarted = events::kScanStarted;
inline constexpr std::string_view kEventScanFinished = events::kScanFinished;
inline constexpr std::string_view kEventRootScanned = events::kRootScanned;
inline constexpr std::string_view kEventIndexChanged = events::kIndexChanged;
inline constexpr std::string_view kEventInboxChanged = events::kInboxChanged;
inline constexpr std::string_view kEventDiscoverProgress = events::kDiscoverProgress;

}  // namespace tolvane
