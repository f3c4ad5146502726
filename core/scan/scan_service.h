#pragma once
// The threads that keep the index current, owned in one place so that the
// application (and tests) can stop them:
//   - one scan worker: full scans, scans of one root and the rescans of
//     roots the watcher cannot cover run one after another, never two at
//     once; a request equal to one still waiting joins it, so a burst of
//     rescans is one more scan, not one thread each;
//   - one watcher builder: rebuilding the watches of a large library takes
//     seconds, so callers (commands on the event loop among them) only ask
//     for it; requests made while one waits are one rebuild;
//   - the roots monitor, once started;
//   - the periodic rescan of the roots the watcher cannot cover;
//   - the watcher's consumer, in the WatcherSlot.
// A scan waits for the watcher rebuilds asked for before it, so a change
// made after a scan's end is always seen by the watcher.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "core/scan/scan_host.h"
#include "core/scan/scan_runs.h"
#include "core/scan/watcher.h"

namespace tolvane {

struct ScanServiceTiming {
    std::chrono::milliseconds monitor_interval = kRootsMonitorInterval;
    std::chrono::milliseconds unwatched_rescan_interval = kUnwatchedRootRescanInterval;
    BatchTiming batch;
};

class ScanService {
public:
    explicit ScanService(std::shared_ptr<ScanHost> host, ScanServiceTiming timing = {},
                         WatcherSlot::Factory watcher_factory = platform::create_file_watcher);
    // Stops every thread and waits for them; a walk stops at its next
    // progress report, without pruning.
    ~ScanService();
    ScanService(const ScanService&) = delete;
    ScanService& operator=(const ScanService&) = delete;

    void request_full_scan();
    // A kind turns on the "root-scanned" report.
    void request_root_scan(const std::filesystem::path& root, std::optional<std::string> kind);
    void request_watcher_rebuild();
    // Starts the roots monitor (once).
    void start_monitor();

    // Asks every thread to stop, without waiting (for the process's end).
    void request_stop();
    // Stops every thread and waits for them: afterwards nothing here uses
    // the host, and requests are taken but never run.
    void stop_and_join();

    // For tests: waits until no scan or rebuild is waiting or running.
    bool wait_until_idle(std::chrono::milliseconds limit);
    WatcherSlot& watcher_slot() { return slot_; }

private:
    struct Request {
        enum class Kind { Full, Root, Unwatched };
        Kind kind = Kind::Full;
        std::filesystem::path root;
        std::optional<std::string> report_kind;
        std::uint64_t after_rebuild = 0;  // the rebuilds asked for before it
    };

    void enqueue(Request request);
    void run_scans(std::stop_token stop);
    void run_rebuilds(std::stop_token stop);
    void run_unwatched_rescans(std::stop_token stop);
    void run(const Request& request, std::stop_token stop);

    const std::shared_ptr<ScanHost> host_;
    const ScanServiceTiming timing_;
    WatcherSlot slot_;

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<Request> queue_;
    bool scanning_ = false;
    std::uint64_t rebuilds_asked_ = 0;
    std::uint64_t rebuilds_done_ = 0;
    bool rebuilding_ = false;
    bool stopped_ = false;  // no monitor starts after a stop

    // Last, so they stop before what they use goes.
    std::jthread monitor_;
    std::jthread unwatched_rescans_;
    std::jthread rebuilds_;
    std::jthread scans_;
};

}  // namespace tolvane
