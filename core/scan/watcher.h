#pragma once
// Keeping the index current while the application runs: a file-system
// watcher over every root (and every inbox folder outside the roots), and
// one consumer thread that gathers its notifications into short batches and
// re-indexes each changed path once per batch.

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "core/scan/scan_host.h"
#include "platform/file_watcher.h"

namespace tolvane {

// When the consumer closes the open batch: after `quiet` without any
// notification, `max_open` after its first kept path, or `max_between`
// after the previous close (so the backup due check runs even while only
// ignored names keep arriving).
struct BatchTiming {
    std::chrono::milliseconds quiet{700};
    std::chrono::milliseconds max_open{3000};
    std::chrono::milliseconds max_between{30000};
};

// Temporary and auxiliary files whose changes mean nothing to the index:
// names ending in ".tmp", ".rpp-bak", ".rpp-undo", ".reapeaks",
// ".tolvane-partial", and ".DS_Store" itself (letter case ignored).
bool is_ignored_change(const std::filesystem::path& path);

// The watcher the application holds: at most one at a time. Dropping a
// watcher closes its channel, and its consumer then ends.
class WatcherSlot {
public:
    explicit WatcherSlot(BatchTiming timing = {}) : timing_(timing) {}

    const BatchTiming& timing() const { return timing_; }
    // Puts `watcher` in place of the one held (which is dropped).
    void replace(std::unique_ptr<platform::FileWatcher> watcher);
    void clear() { replace(nullptr); }

private:
    const BatchTiming timing_;
    std::mutex mutex_;
    std::unique_ptr<platform::FileWatcher> watcher_;
};

// Builds a new watcher over the roots and inbox folders, puts it in the
// slot and starts its consumer thread. Never fails toward the caller: a
// watcher the system refuses leaves the previous one running, and a folder
// that cannot be watched is named on the error stream.
void restart_watcher(const std::shared_ptr<ScanHost>& host, WatcherSlot& slot);

// The consumer: runs until its channel is closed. The batch that is open
// when the channel closes is still processed, so a change seen just before
// a rebuild is not lost.
void watch_events(std::shared_ptr<platform::WatchChannel> channel, std::shared_ptr<ScanHost> host,
                  std::vector<std::filesystem::path> inbox_folders, BatchTiming timing);

}  // namespace tolvane
