#pragma once
// An unbounded queue from senders on other threads to one consumer: file
// watchers, and the reader threads of pipes to DAWs. Once closed, further
// sends are dropped, and the consumer still receives what was queued before
// it learns that the channel is closed.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <utility>

namespace tolvane {

template <typename T>
class Channel {
public:
    enum class Receive { Message, TimedOut, Closed, Stopped };

    // Dropped once the channel is closed.
    void send(T message) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return;
            queue_.push_back(std::move(message));
        }
        ready_.notify_one();
    }

    // Further sends are dropped; queued messages can still be received.
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
    }

    // Waits at most `timeout` for the next message. Closed only once the
    // queue is empty; Stopped as soon as `stop` is requested.
    Receive receive_for(std::chrono::steady_clock::duration timeout, T& out, std::stop_token stop = {}) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, stop, timeout, [&] { return !queue_.empty() || closed_; });
        if (stop.stop_requested()) return Receive::Stopped;
        if (!queue_.empty()) {
            out = std::move(queue_.front());
            queue_.pop_front();
            return Receive::Message;
        }
        return closed_ ? Receive::Closed : Receive::TimedOut;
    }

    // Waits until `deadline` at the latest.
    Receive receive_until(std::chrono::steady_clock::time_point deadline, T& out) {
        const auto left = deadline - std::chrono::steady_clock::now();
        return receive_for(left > left.zero() ? left : left.zero(), out);
    }

private:
    std::mutex mutex_;
    std::condition_variable_any ready_;
    std::deque<T> queue_;
    bool closed_ = false;
};

}  // namespace tolvane
