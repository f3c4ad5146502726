// The blocking pool's two lanes: general jobs that hang hold at most their
// share of threads, and reserved jobs run beside them.
#include "app/dispatch/blocking_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>

#include "base/stop_wait.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;

// How long a job that should run at once may take to start on a loaded machine.
constexpr auto kPoolStartWait = 20s;

class Gate {
public:
    void wait() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool wait_for_waiting(std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPoolStartWait, [&] { return waiting_ >= n; });
    }
    std::size_t waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t waiting_ = 0;
    bool open_ = false;
};

TEST(BlockingPool, ReservedJobsRunWhileGeneralOnesHoldEveryThreadOfTheirShare) {
    constexpr std::size_t kShare = 4;
    BlockingPool pool(kShare, 10s, 2);
    // Shared with the jobs, which may still be returning when the test ends.
    struct Shared {
        Gate gate;
        std::promise<void> last_general;
        std::promise<void> first;
        std::promise<void> second;
        std::shared_future<void> first_ran = first.get_future().share();
        std::shared_future<void> second_ran = second.get_future().share();
    };
    auto shared = std::make_shared<Shared>();
    for (std::size_t i = 0; i < kShare; ++i) pool.spawn([shared] { shared->gate.wait(); });
    pool.spawn([shared] { shared->last_general.set_value(); });
    ASSERT_TRUE(shared->gate.wait_for_waiting(kShare));

    // Two reserved jobs at once, each waiting for the other: both have a thread.
    pool.spawn(
        [shared] {
            shared->first.set_value();
            shared->second_ran.wait_for(kPoolStartWait);
        },
        true);
    pool.spawn(
        [shared] {
            shared->second.set_value();
            shared->first_ran.wait_for(kPoolStartWait);
        },
        true);
    EXPECT_EQ(shared->first_ran.wait_for(kPoolStartWait), std::future_status::ready);
    EXPECT_EQ(shared->second_ran.wait_for(kPoolStartWait), std::future_status::ready);

    // The general job past the share waits for one of its lane to end.
    auto general = shared->last_general.get_future();
    EXPECT_EQ(general.wait_for(100ms), std::future_status::timeout);
    EXPECT_LE(pool.threads(), kShare + 2);
    shared->gate.open();
    EXPECT_EQ(general.wait_for(kPoolStartWait), std::future_status::ready);
}

// The pool owns its threads: going away, it asks its jobs to stop and waits
// for every one, so nothing a job touches is left to a thread nobody joins.
TEST(BlockingPool, GoingAwayItStopsAndJoinsEveryThread) {
    constexpr std::size_t kJobs = 5;
    std::atomic<std::size_t> ended{0};
    std::atomic<std::size_t> queued_ran{0};
    {
        BlockingPool pool(kJobs, 10s, 0);
        for (std::size_t i = 0; i < kJobs; ++i) {
            pool.spawn([&] {
                const std::stop_token stop = current_stop_token();
                while (!wait_for_stop(stop, 1h)) {
                }
                ++ended;
            });
        }
        // Past the share: still waiting for a thread when the pool goes, and
        // run before it has gone.
        pool.spawn([&] { ++queued_ran; });
        EXPECT_FALSE(pool.stop_token().stop_requested());
    }
    EXPECT_EQ(ended.load(), kJobs);
    EXPECT_EQ(queued_ran.load(), 1u);
}

TEST(BlockingPool, AStopRequestReachesRunningAndLaterJobs) {
    BlockingPool pool(2, 10s, 0);
    std::promise<void> running_ended;
    pool.spawn([&] {
        while (!wait_for_stop(current_stop_token(), 1h)) {
        }
        running_ended.set_value();
    });
    pool.request_stop();
    EXPECT_EQ(running_ended.get_future().wait_for(kPoolStartWait), std::future_status::ready);
    std::promise<bool> later;
    pool.spawn([&] { later.set_value(current_stop_token().stop_requested()); });
    EXPECT_TRUE(later.get_future().get());
}

}  // namespace
}  // namespace tolvane
