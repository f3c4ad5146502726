/*
 * Lets scan and watcher code run without the real application around it. Calls from worker threads
 * end up in FakeScanHost, which appends them to lists under one mutex and wakes tests blocked in
 * wait_for, while the shared database has a mutex of its own. Inputs such as inbox, backup_targets
 * and loose are read without a lock, so set them before other threads start. Use eventually for
 * conditions that no event announces, and Gate to hold a thread at a chosen point.
 */
#pragma once
// A ScanHost for tests: records the events sent and the calls made, keeps a
// shared connection of its own, and lets a test wait for an event.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "core/scan/scan_host.h"
#include "core/scan/watcher.h"

namespace tolvane::testing {

// Batches that close quickly, so watcher tests wait little.
inline constexpr BatchTiming kQuickBatches{std::chrono::milliseconds(150), std::chrono::milliseconds(600),
                                           std::chrono::milliseconds(3000)};

// Polls until `done` holds, for `limit` at most.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so one that already holds returns at once, even
    // with a limit of zero. A false result may come slightly after the limit, by one sleep and the
    // time done takes.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Holds every thread that waits on it until it is opened; open for good.
class Gate {
public:
    void wait() {
        std::unique_lock lock(mutex_);
        // The predicate covers spurious wakeups and also a gate opened before the thread got here,
        // which then passes without blocking.
        opened_.wait(lock, [&] { return open_; });
    }
    void open() {
        {
            // The flag changes under the mutex; otherwise a waiter that had just seen it false
            // could miss the notification and sleep for good.
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

class FakeScanHost : public ScanHost {
public:
    struct Event {
        std::string name;
        Json payload;
    };

    // shared_ is opened from the member index_, because the parameter of almost the same name has
    // been moved from by then. This relies on index_ being declared before shared_.
    FakeScanHost(std::filesystem::path index, std::filesystem::path history)
        : index_(std::move(index)), history_(std::move(history)), shared_(open_index_db(index_)) {}

    std::filesystem::path index_path() const override { return index_; }
    std::filesystem::path history_root() const override { return history_; }

    void emit(std::string_view event, const Json& payload) override {
        {
            std::lock_guard lock(mutex_);
            // Name and payload are copied, since the caller's view and reference need not outlive
            // the call.
            events_.push_back({std::string(event), payload});
        }
        changed_.notify_all();
    }
    void with_shared_db(const std::function<void(Database&)>& body) override {
        // The body runs with only db_mutex_ held, so it may emit events, but calling
        // with_shared_db again from inside it would deadlock.
        std::lock_guard lock(db_mutex_);
        body(shared_);
    }
    std::vector<std::filesystem::path> inbox_folders() override { return inbox; }
    bool has_backup_targets() override { return backup_targets; }
    void queue_backup(const std::string& project_id) override {
        std::lock_guard lock(mutex_);
        queued.push_back(project_id);
    }
    std::vector<std::string> take_due_backups() override {
        std::lock_guard lock(mutex_);
        // Hands the due list over once: a second call gets an empty list until the test fills it
        // again.
        return std::exchange(due, {});
    }
    void start_backup(const std::string& project_id) override {
        std::lock_guard lock(mutex_);
        started.push_back(project_id);
    }
    std::size_t loose_sessions(Database&, const std::string&) override { return loose; }
    std::atomic<bool>& scan_cancel() override { return cancel; }
    void restart_watcher() override { ++watcher_restarts; }
    void spawn_root_scan(const std::filesystem::path& root, std::optional<std::string> kind) override {
        std::lock_guard lock(mutex_);
        root_scans.emplace_back(root, kind);
    }
    void spawn_full_scan() override { ++full_scans; }

    std::vector<Event> events() {
        std::lock_guard lock(mutex_);
        // Returns a copy, so callers can loop over it while other threads go on emitting.
        return events_;
    }
    std::vector<std::string> event_names() {
        std::vector<std::string> names;
        for (const auto& e : events()) names.push_back(e.name);
        return names;
    }
    std::size_t count(std::string_view name) {
        std::size_t n = 0;
        for (const auto& e : events()) n += e.name == name ? 1 : 0;
        return n;
    }
    // Waits until `name` has been sent at least `times` times.
    bool wait_for(std::string_view name, std::size_t times = 1,
                  std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
        std::unique_lock lock(mutex_);
        // Events sent before the call count as well; use clear_events first to wait for a new one.
        // The count is made here because count() would lock the mutex already held.
        return changed_.wait_for(lock, limit, [&] {
            std::size_t n = 0;
            for (const auto& e : events_) n += e.name == name ? 1 : 0;
            return n >= times;
        });
    }
    void clear_events() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

    std::vector<std::filesystem::path> inbox;
    bool backup_targets = false;
    // The methods change queued, due, started and root_scans under mutex_, but a test reading them
    // directly takes no lock, so it should do so when no other thread can be writing.
    std::vector<std::string> queued;
    std::vector<std::string> due;
    std::vector<std::string> started;
    std::size_t loose = 0;
    std::atomic<bool> cancel{false};
    std::atomic<int> watcher_restarts{0};
    std::atomic<int> full_scans{0};
    std::vector<std::pair<std::filesystem::path, std::optional<std::string>>> root_scans;

private:
    std::filesystem::path index_;
    std::filesystem::path history_;
    std::mutex db_mutex_;
    Database shared_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

}  // namespace tolvane::testing
