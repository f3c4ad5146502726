#pragma once
// The threads of the browser host's HTTP server. A fixed set of workers
// serves connections, so calls are answered however many event streams are
// open: a worker that starts writing an event stream leaves the set for
// that stream (another worker takes its place) and ends with it. At most
// a fixed number of streams are open at once.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include <httplib.h>

namespace tolvane::platform {

class ConnectionPool final : public httplib::TaskQueue {
public:
    ConnectionPool(std::size_t workers, std::size_t max_streams);
    ~ConnectionPool() override;
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // httplib::TaskQueue: serve one connection; end every thread.
    void enqueue(std::function<void()> connection) override;
    void shutdown() override;

    // On a worker about to hold a long-lived stream: from now on it writes
    // only that stream and ends with its connection, and a new worker takes
    // its place. False, and nothing changes, when the most streams are open
    // already or the caller is no worker of this pool.
    bool leave_for_stream();

    std::size_t open_streams() const;

private:
    void work(std::stop_token stop);
    void start_worker_locked();
    void join_finished_locked();

    const std::size_t max_streams_;
    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<std::function<void()>> connections_;
    std::list<std::jthread> threads_;
    std::vector<std::thread::id> finished_;  // stream writers that ended, to be joined
    std::size_t streams_ = 0;
    bool stopping_ = false;
};

}  // namespace tolvane::platform
