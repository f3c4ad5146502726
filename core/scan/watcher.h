#pragma once
// Keeping the index current while the application runs: a file-system
// watcher over every root (and every inbox folder outside the roots), and
// one consumer thread that gathers its notifications into short batches and
// re-indexes each changed path once per batch.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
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

// How often a root that the watcher cannot completely cover is rescanned.
inline constexpr std::chrono::seconds kUnwatchedRootRescanInterval{60};

// Temporary and auxiliary files whose changes mean nothing to the index:
// names ending in ".tmp", ".rpp-bak", ".rpp-undo", ".reapeaks",
// ".tolvane-partial", and ".DS_Store" itself (letter case ignored).
bool is_ignored_change(const std::filesystem::path& path);

// Roots whose changes the watcher cannot all see because the system's
// budget of watches ran out; they are rescanned periodically instead. Each
// root is named once on the diagnostics stream for the life of the object.
class UnwatchedRoots {
public:
    // A rebuild starts over.
    void clear();
    void add(const std::filesystem::path& root);
    std::vector<std::filesystem::path> list() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::filesystem::path> roots_;
    std::set<std::string> named_;
};

// The watcher the application holds with its consumer thread: at most one
// pair at a time. Replacing the watcher drops the old one, which closes its
// channel; its consumer processes the batch it holds and ends on its own
// time (a large batch must not hold up the new watcher), and is joined once
// it has ended.
class WatcherSlot {
public:
    using Factory = std::function<std::unique_ptr<platform::FileWatcher>(std::shared_ptr<platform::WatchChannel>)>;
    using ConsumerBody = std::function<void(std::stop_token)>;

    explicit WatcherSlot(BatchTiming timing = {}, Factory factory = platform::create_file_watcher);
    // Stops every consumer (open batches are dropped) and the watcher.
    ~WatcherSlot();
    WatcherSlot(const WatcherSlot&) = delete;
    WatcherSlot& operator=(const WatcherSlot&) = delete;

    const BatchTiming& timing() const { return timing_; }
    const Factory& factory() const { return factory_; }
    UnwatchedRoots& unwatched() { return *unwatched_; }
    const std::shared_ptr<UnwatchedRoots>& unwatched_shared() const { return unwatched_; }

    // Starts `consumer` on a thread of its own and puts the pair in place of
    // the one held. Throws when the thread cannot be started (nothing is
    // replaced then).
    void replace(std::unique_ptr<platform::FileWatcher> watcher, ConsumerBody consumer);
    // Drops the watcher; its consumer finishes its batch and ends.
    void clear();
    // Asks the consumers to stop, without waiting (open batches are dropped).
    void request_stop();
    // Stops every consumer, waits for them and drops the watcher.
    void stop_and_join();

private:
    struct Consumer {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    // Joins the retired consumers that have ended.
    void reap_locked();

    const BatchTiming timing_;
    const Factory factory_;
    const std::shared_ptr<UnwatchedRoots> unwatched_ = std::make_shared<UnwatchedRoots>();
    std::mutex mutex_;
    std::unique_ptr<platform::FileWatcher> watcher_;
    std::optional<Consumer> consumer_;
    std::vector<Consumer> retired_;
};

// Builds a new watcher over the roots and inbox folders, puts it in the
// slot and starts its consumer thread. Never fails toward the caller: a
// watcher the system refuses leaves the previous one running, and a folder
// that cannot be watched is named on the diagnostics stream. Roots whose
// stored path cannot be walked are not watched. A root the system's budget
// of watches cannot cover goes to the slot's unwatched roots. The caller's
// thread does the work (for a large library, seconds): never the event loop.
void restart_watcher(const std::shared_ptr<ScanHost>& host, WatcherSlot& slot);

// The consumer: runs until its channel is closed or `stop` is requested.
// The batch that is open when the channel closes is still processed, so a
// change seen just before a rebuild is not lost; a stop drops it.
void watch_events(std::shared_ptr<platform::WatchChannel> channel, std::shared_ptr<ScanHost> host,
                  std::vector<std::filesystem::path> inbox_folders, BatchTiming timing,
                  std::shared_ptr<UnwatchedRoots> unwatched = nullptr, std::stop_token stop = {});

}  // namespace tolvane
