#pragma once
// The worker pool on which the asynchronous commands do their blocking work:
// threads are started as jobs arrive, up to a limit, and end after a while
// without work. Jobs come in two lanes: general jobs may hold at most
// `max_threads` threads at once, and reserved jobs (the commands that must
// answer whatever else waits) may also take `reserve` more, so a pool full
// of hanging jobs still runs them.
//
// The pool owns its threads: it asks them to stop through its stop token
// (each job sees it as current_stop_token(), base/stop_wait.h) and joins
// them before it goes.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>

namespace tolvane {

inline constexpr std::size_t kBlockingPoolThreads = 64;
inline constexpr std::size_t kBlockingPoolReserve = 8;
inline constexpr std::chrono::seconds kBlockingPoolIdleTime{10};

class BlockingPool {
public:
    explicit BlockingPool(std::size_t max_threads = kBlockingPoolThreads,
                          std::chrono::milliseconds idle_time = kBlockingPoolIdleTime,
                          std::size_t reserve = kBlockingPoolReserve);
    // request_stop, then waits for every thread: the jobs queued and
    // running end first (those that wait long end at the stop request).
    ~BlockingPool();
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    // Queues `job`; it runs on a pool thread as soon as one of its lane is
    // free. A job must not throw (the caller catches what its work throws).
    void spawn(std::function<void()> job, bool reserved = false);

    std::size_t threads() const;

    // Asks the jobs to stop (without waiting); jobs queued later see the
    // request from the start.
    void request_stop();
    std::stop_token stop_token() const;

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

}  // namespace tolvane
