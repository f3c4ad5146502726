#include "app/dispatch/blocking_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tolvane {

// Shared with the threads, so that a pool going away never waits for (or
// pulls the floor from under) a job that still runs.
struct BlockingPool::Core {
    std::size_t max_threads;
    std::size_t reserve;
    std::chrono::milliseconds idle_time;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> general;
    std::deque<std::function<void()>> reserved;
    std::size_t threads = 0;
    std::size_t idle = 0;
    std::size_t general_running = 0;
    bool closing = false;

    // Jobs that a free thread could start now.
    std::size_t startable() const {
        const std::size_t share = max_threads > general_running ? max_threads - general_running : 0;
        return reserved.size() + std::min(general.size(), share);
    }

    static void work(const std::shared_ptr<Core>& core) {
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
            const bool woke = core->wake.wait_for(lock, core->idle_time,
                                                  [&] { return core->closing || core->startable() > 0; });
            --core->idle;
            if (!woke) break;
        }
        --core->threads;
    }
};

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds idle_time, std::size_t reserve)
    : core_(std::make_shared<Core>()) {
    core_->max_threads = max_threads;
    core_->reserve = reserve;
    core_->idle_time = idle_time;
}

BlockingPool::~BlockingPool() {
    std::lock_guard lock(core_->mutex);
    core_->closing = true;
    core_->wake.notify_all();
}

void BlockingPool::spawn(std::function<void()> job, bool reserved) {
    std::lock_guard lock(core_->mutex);
    (reserved ? core_->reserved : core_->general).push_back(std::move(job));
    if (core_->idle > 0) core_->wake.notify_one();
    // Every job that may start gets a thread of its own while the limit
    // allows: waiting idle threads take the first ones, new threads the rest.
    if (core_->startable() > core_->idle && core_->threads < core_->max_threads + core_->reserve) {
        ++core_->threads;
        std::thread([core = core_] { Core::work(core); }).detach();
    }
}

std::size_t BlockingPool::threads() const {
    std::lock_guard lock(core_->mutex);
    return core_->threads;
}

}  // namespace tolvane
