/*
 * Runs posted work in order, one item at a time, on the thread that calls run. Other threads add
 * work with post and end the loop with stop, after which post returns false.
 */
#include "platform/shell/event_loop.h"

#include "base/diagnostics.h"
#include "base/error.h"

namespace tolvane::platform {

bool EventLoop::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return false;
        queue_.push_back(std::move(work));
    }
    wake_.notify_one();
    return true;
}

void EventLoop::run() {
    {
        std::lock_guard lock(mutex_);
        loop_thread_ = std::this_thread::get_id();
    }
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopped_ || !queue_.empty(); });
            // Stop wins over queued work, so a true from post does not promise that the work will
            // run.
            if (stopped_) break;
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        report_failure("event loop", work);
    }
    // Dropped work is destroyed after the lock is released, since destroying what it captured may
    // call back into the loop.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(queue_);
    }
}

void EventLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    wake_.notify_all();
}

bool EventLoop::stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

bool EventLoop::on_loop_thread() const {
    std::lock_guard lock(mutex_);
    return loop_thread_ == std::this_thread::get_id();
}

}  // namespace tolvane::platform
