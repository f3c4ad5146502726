#include "app/dispatch/blocking_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tolvane {

// Shared with the threads, so that a pool going away never waits for (or
// pulls the floor from under) a job that still runs.
struct BlockingPool::Core {
    std::size_t max_threads;
    std::chrono::milliseconds idle_time;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    std::size_t threads = 0;
    std::size_t idle = 0;
    bool closing = false;

    static void work(const std::shared_ptr<Core>& core) {
        std::unique_lock lock(core->mutex);
        for (;;) {
            if (!core->queue.empty()) {
                auto job = std::move(core->queue.front());
                core->queue.pop_front();
                lock.unlock();
                job();
                job = nullptr;  // what the job held goes before the next wait
                lock.lock();
                continue;
            }
            if (core->closing) break;
            ++core->idle;
            const bool woke = core->wake.wait_for(lock, core->idle_time,
                                                  [&] { return core->closing || !core->queue.empty(); });
            --core->idle;
            if (!woke) break;
        }
        --core->threads;
    }
};

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds idle_time)
    : core_(std::make_shared<Core>()) {
    core_->max_threads = max_threads;
    core_->idle_time = idle_time;
}

BlockingPool::~BlockingPool() {
    std::lock_guard lock(core_->mutex);
    core_->closing = true;
    core_->wake.notify_all();
}

void BlockingPool::spawn(std::function<void()> job) {
    std::lock_guard lock(core_->mutex);
    core_->queue.push_back(std::move(job));
    if (core_->idle > 0) core_->wake.notify_one();
    // Every queued job gets a thread of its own while the limit allows:
    // waiting idle threads take the first ones, new threads the rest.
    if (core_->queue.size() > core_->idle && core_->threads < core_->max_threads) {
        ++core_->threads;
        std::thread([core = core_] { Core::work(core); }).detach();
    }
}

std::size_t BlockingPool::threads() const {
    std::lock_guard lock(core_->mutex);
    return core_->threads;
}

}  // namespace tolvane
