#include "app/dispatch/blocking_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "base/stop_wait.h"

namespace tolvane {

// Shared with the threads: a pool that goes away on one of its own threads
// (the last handle of its owner dropped by a job) cannot wait for that
// thread, which then finishes with the shared part alone.
struct BlockingPool::Core {
    std::size_t max_threads;
    std::size_t reserve;
    std::chrono::milliseconds idle_time;
    std::stop_source stop;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> general;
    std::deque<std::function<void()>> reserved;
    // The threads, with an identity each, so one that ends can be joined.
    std::list<std::pair<std::uint64_t, std::jthread>> workers;
    std::vector<std::uint64_t> ended;
    std::uint64_t next_worker = 0;
    std::size_t threads = 0;
    std::size_t idle = 0;
    std::size_t general_running = 0;
    bool closing = false;

    // Jobs that a free thread could start now.
    std::size_t startable() const {
        const std::size_t share = max_threads > general_running ? max_threads - general_running : 0;
        return reserved.size() + std::min(general.size(), share);
    }

    // Joins the threads that have said they end. Mutex held.
    void reap() {
        for (const auto id : ended) {
            auto it = std::find_if(workers.begin(), workers.end(), [id](const auto& w) { return w.first == id; });
            if (it == workers.end()) continue;
            it->second.join();  // past its last use of the pool; about to return
            workers.erase(it);
        }
        ended.clear();
    }

    static void work(const std::shared_ptr<Core>& core, std::uint64_t id) {
        ScopedStopToken token(core->stop.get_token());
        std::unique_lock lock(core->mutex);
        for (;;) {
            if (core->startable() > 0) {
                const bool is_general = core->reserved.empty();
                auto& queue = is_general ? core->general : core->reserved;
                auto job = std::move(queue.front());
                queue.pop_front();
                if (is_general) ++core->general_running;
                lock.unlock();
                job();
                job = nullptr;  // what the job held goes before the next wait
                lock.lock();
                if (is_general) --core->general_running;
                continue;
            }
            if (core->closing) break;
            ++core->idle;
            const bool woke =
                core->wake.wait_for(lock, core->idle_time, [&] { return core->closing || core->startable() > 0; });
            --core->idle;
            if (!woke) break;
        }
        --core->threads;
        core->ended.push_back(id);
    }
};

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds idle_time, std::size_t reserve)
    : core_(std::make_shared<Core>()) {
    core_->max_threads = max_threads;
    core_->reserve = reserve;
    core_->idle_time = idle_time;
}

BlockingPool::~BlockingPool() {
    std::list<std::pair<std::uint64_t, std::jthread>> workers;
    {
        std::lock_guard lock(core_->mutex);
        core_->closing = true;
        core_->stop.request_stop();
        core_->wake.notify_all();
        workers.swap(core_->workers);
        core_->ended.clear();
    }
    for (auto& [id, worker] : workers) {
        if (worker.get_id() == std::this_thread::get_id()) worker.detach();  // ending already
        else worker.join();
    }
}

void BlockingPool::spawn(std::function<void()> job, bool reserved) {
    std::lock_guard lock(core_->mutex);
    core_->reap();
    (reserved ? core_->reserved : core_->general).push_back(std::move(job));
    if (core_->idle > 0) core_->wake.notify_one();
    // Every job that may start gets a thread of its own while the limit
    // allows: waiting idle threads take the first ones, new threads the rest.
    if (core_->startable() > core_->idle && core_->threads < core_->max_threads + core_->reserve) {
        ++core_->threads;
        const std::uint64_t id = core_->next_worker++;
        core_->workers.emplace_back(id, std::jthread([core = core_, id] { Core::work(core, id); }));
    }
}

std::size_t BlockingPool::threads() const {
    std::lock_guard lock(core_->mutex);
    return core_->threads;
}

void BlockingPool::request_stop() { core_->stop.request_stop(); }

std::stop_token BlockingPool::stop_token() const { return core_->stop.get_token(); }

}  // namespace tolvane
