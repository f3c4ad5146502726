#pragma once
// A plain event loop: work posted from any thread runs one item at a time,
// in order, on the thread that runs the loop.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tolvane::platform {

class EventLoop {
public:
    // Queues `work`; false (and nothing queued) once the loop has stopped.
    bool post(std::function<void()> work);
    // Runs queued work on the calling thread until stop(). A failure thrown
    // by an item is written to the error stream and the loop goes on.
    void run();
    // Ends run() after the item that runs now; queued items are dropped.
    void stop();
    bool stopped() const;
    bool on_loop_thread() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopped_ = false;
    std::thread::id loop_thread_;
};

}  // namespace tolvane::platform
