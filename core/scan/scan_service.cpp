/*
 * Runs scans, watcher rebuilds and the periodic rescans of unwatched roots on three threads that
 * share a mutex, a condition variable and a request queue. A new request joins a waiting one that
 * covers it; the others are run one at a time from the front of the queue. Rebuilds are counted
 * rather than queued: each request notes how many were asked for and waits until that many are
 * done. The monitor thread starts on demand. Stopping asks all threads to end, joins them and only
 * then drops the watcher.
 */
#include "core/scan/scan_service.h"

#include <algorithm>

#include "base/diagnostics.h"
#include "core/files/paths.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

bool same_folder(const fs::path& a, const fs::path& b) { return path_key(a) == path_key(b); }

}  // namespace

ScanService::ScanService(std::shared_ptr<ScanHost> host, ScanServiceTiming timing, WatcherSlot::Factory watcher_factory)
    : host_(std::move(host)), timing_(timing), slot_(timing.batch, std::move(watcher_factory)) {
    // Started in the body, when all members are constructed, because the loops use them at once.
    scans_ = std::jthread([this](std::stop_token stop) { run_scans(stop); });
    rebuilds_ = std::jthread([this](std::stop_token stop) { run_rebuilds(stop); });
    unwatched_rescans_ = std::jthread([this](std::stop_token stop) { run_unwatched_rescans(stop); });
}

ScanService::~ScanService() { stop_and_join(); }

// The last field is only filled in by enqueue, with the current count of rebuilds.
void ScanService::request_full_scan() { enqueue({Request::Kind::Full, {}, std::nullopt, 0}); }

void ScanService::request_root_scan(const fs::path& root, std::optional<std::string> kind) {
    enqueue({Request::Kind::Root, root, std::move(kind), 0});
}

void ScanService::request_watcher_rebuild() {
    {
        std::lock_guard lock(mutex_);
        ++rebuilds_asked_;
    }
    changed_.notify_all();
}

void ScanService::start_monitor() {
    std::lock_guard lock(mutex_);
    // After a stop no monitor may start, as it would miss the stop request; a second call while
    // one exists does nothing.
    if (stopped_ || monitor_.joinable()) return;
    monitor_ = std::jthread([host = host_, interval = timing_.monitor_interval](std::stop_token stop) {
        monitor_roots(host, stop, interval);
    });
}

void ScanService::request_stop() {
    slot_.request_stop();
    {
        std::lock_guard lock(mutex_);
        // Set under the lock that start_monitor takes, so a monitor is either started before this
        // and told to stop, or not started.
        stopped_ = true;
        monitor_.request_stop();
    }
    unwatched_rescans_.request_stop();
    rebuilds_.request_stop();
    scans_.request_stop();
}

void ScanService::stop_and_join() {
    request_stop();
    std::jthread monitor;
    {
        std::lock_guard lock(mutex_);
        // Taken out under the lock but joined without it, because a thread that still needs the
        // mutex to finish could otherwise never end.
        monitor = std::move(monitor_);
    }
    for (std::jthread* thread : {&monitor, &unwatched_rescans_, &rebuilds_, &scans_}) {
        // The test lets the destructor repeat a stop that was already made.
        if (thread->joinable()) thread->join();
    }
    // The rebuilds have ended, so no watcher replaces the one dropped here.
    slot_.stop_and_join();
}

bool ScanService::wait_until_idle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // An empty queue is not enough: a running request has already left it, and a rebuild may be
    // asked for but not begun.
    return changed_.wait_for(
        lock, limit, [&] { return queue_.empty() && !scanning_ && !rebuilding_ && rebuilds_done_ == rebuilds_asked_; });
}

void ScanService::enqueue(Request request) {
    using Kind = Request::Kind;
    {
        std::lock_guard lock(mutex_);
        // With 3 rebuilds asked for and 2 done, the request waits for the third.
        request.after_rebuild = rebuilds_asked_;
        // A request that one still waiting covers joins it.
        const auto joins = [&](Request& waiting) {
            // A waiting full scan covers every request except a root scan with a kind, which must
            // run by itself to send its "root-scanned" event.
            if (waiting.kind == Kind::Full) {
                return request.kind == Kind::Full || request.kind == Kind::Unwatched || !request.report_kind;
            }
            if (!same_folder(waiting.root, request.root)) return false;
            // A waiting root scan also covers an unwatched rescan of its folder, but not the
            // reverse, since the rescan sends fewer events.
            if (waiting.kind == Kind::Root) return request.kind != Kind::Full;
            return request.kind == Kind::Unwatched;
        };
        const auto waiting = std::find_if(queue_.begin(), queue_.end(), joins);
        if (waiting != queue_.end()) {
            // The higher count is kept: joining 2 and 3 gives 3, so a rebuild asked for before the
            // newer request still comes first.
            waiting->after_rebuild = std::max(waiting->after_rebuild, request.after_rebuild);
            if (request.report_kind) waiting->report_kind = std::move(request.report_kind);
        } else {
            queue_.push_back(std::move(request));
        }
    }
    changed_.notify_all();
}

void ScanService::run_scans(std::stop_token stop) {
    while (true) {
        Request request;
        {
            std::unique_lock lock(mutex_);
            // Watches first: what changes after the scan must be seen.
            const bool ready = changed_.wait(
                lock, stop, [&] { return !queue_.empty() && rebuilds_done_ >= queue_.front().after_rebuild; });
            // A stop also wakes the wait, which then returns the predicate's value. A request that
            // is ready is still taken, but its walk is told to end through `progress`.
            if (!ready) return;
            request = std::move(queue_.front());
            queue_.pop_front();
            // Set under the same lock as the removal from the queue, so wait_until_idle cannot see
            // the request in neither place.
            scanning_ = true;
        }
        report_failure("scanning", [&] { run(request, stop); });
        {
            std::lock_guard lock(mutex_);
            scanning_ = false;
        }
        changed_.notify_all();
    }
}

void ScanService::run(const Request& request, std::stop_token stop) {
    const WalkProgress progress = [stop](std::uint64_t, std::uint32_t, const fs::path&) {
        return !stop.stop_requested();
    };
    switch (request.kind) {
        case Request::Kind::Full: scan_all_roots(*host_, progress); break;
        case Request::Kind::Root: scan_root(*host_, request.root, request.report_kind, progress); break;
        case Request::Kind::Unwatched: rescan_unwatched_root(*host_, request.root, progress); break;
    }
}

void ScanService::run_rebuilds(std::stop_token stop) {
    while (true) {
        std::uint64_t asked = 0;
        {
            std::unique_lock lock(mutex_);
            if (!changed_.wait(lock, stop, [&] { return rebuilds_asked_ > rebuilds_done_; })) return;
            asked = rebuilds_asked_;
            rebuilding_ = true;
        }
        restart_watcher(host_, slot_);
        {
            std::lock_guard lock(mutex_);
            // Stores the count noted before the rebuild, not the current one. Asked 5 and done 2
            // needs one rebuild to reach 5; a sixth asked meanwhile causes another round.
            rebuilds_done_ = asked;
            rebuilding_ = false;
        }
        changed_.notify_all();
    }
}

void ScanService::run_unwatched_rescans(std::stop_token stop) {
    while (sleep_unless_stopped(stop, timing_.unwatched_rescan_interval)) {
        // The list is read anew each round. If an earlier rescan of a root is still waiting, the
        // new one joins it, so slow walks do not pile up duplicates.
        for (const auto& root : slot_.unwatched().list()) enqueue({Request::Kind::Unwatched, root, std::nullopt, 0});
    }
}

}  // namespace tolvane
