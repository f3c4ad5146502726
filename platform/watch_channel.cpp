/*
 * A queue between threads: senders append under the mutex and wake a receiver, which waits for a
 * message, the close, a stop request or the timeout.
 */
#include "platform/file_watcher.h"

namespace tolvane::platform {

void WatchChannel::send(WatchMessage message) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        queue_.push_back(std::move(message));
    }
    ready_.notify_one();
}

void WatchChannel::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    ready_.notify_all();
}

WatchChannel::Receive WatchChannel::receive_for(std::chrono::steady_clock::duration timeout, WatchMessage& out,
                                                std::stop_token stop) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, stop, timeout, [&] { return !queue_.empty() || closed_; });
    // A stop wins over messages still queued, which stay there.
    if (stop.stop_requested()) return Receive::Stopped;
    // Checked before `closed_`, so messages sent before the close are still received.
    if (!queue_.empty()) {
        out = std::move(queue_.front());
        queue_.pop_front();
        return Receive::Message;
    }
    return closed_ ? Receive::Closed : Receive::TimedOut;
}

}  // namespace tolvane::platform
