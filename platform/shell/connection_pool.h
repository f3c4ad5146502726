#pragma once
// The threads that answer the browser host's requests. A fixed set of
// workers serves requests in two lanes: general requests may take all but a
// reserve of them, and the reserved lane (the requests that must answer
// whatever else waits) may take any, so however many general requests hang,
// the reserved ones are answered. A worker that starts writing an event
// stream leaves the set for that stream (another worker takes its place) and
// ends with it; at most a fixed number of streams are open at once.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace tolvane::platform {

enum class RequestLane { general, reserved };

class ConnectionPool final {
public:
    // `general` workers for either lane, and `reserve` more that only the
    // reserved lane uses.
    ConnectionPool(std::size_t general, std::size_t reserve, std::size_t max_streams);
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // Serves `request` on a worker of its lane as soon as one is free.
    void enqueue(std::function<void()> request, RequestLane lane);
    // Ends every worker once its request is done.
    void shutdown();

    // On a worker about to hold a long-lived stream: from now on it writes
    // only that stream and ends with its connection, and a new worker takes
    // its place. False, and nothing changes, when the most streams are open
    // already or the caller is no worker of this pool.
    bool leave_for_stream();

    std::size_t open_streams() const;

private:
    void work(std::stop_token stop);
    bool can_take_locked() const;
    void start_worker_locked();
    void join_finished_locked();

    const std::size_t general_limit_;
    const std::size_t max_streams_;
    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<std::function<void()>> general_;
    std::deque<std::function<void()>> reserved_;
    std::size_t general_running_ = 0;
    std::list<std::jthread> threads_;
    std::vector<std::thread::id> finished_;  // stream writers that ended, to be joined
    std::size_t streams_ = 0;
    bool stopping_ = false;
};

}  // namespace tolvane::platform
