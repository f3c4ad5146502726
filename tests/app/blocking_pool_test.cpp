// The blocking pool's two lanes: general jobs that hang hold at most their
// share of threads, and reserved jobs run beside them.
#include "app/dispatch/blocking_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

namespace tolvane {
namespace {

using namespace std::chrono_literals;

// How long a job that should run at once may take to start on a loaded machine.
constexpr auto kStartWait = 20s;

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
        return changed_.wait_for(lock, kStartWait, [&] { return waiting_ >= n; });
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
    pool.spawn([shared] { shared->first.set_value(); shared->second_ran.wait_for(kStartWait); }, true);
    pool.spawn([shared] { shared->second.set_value(); shared->first_ran.wait_for(kStartWait); }, true);
    EXPECT_EQ(shared->first_ran.wait_for(kStartWait), std::future_status::ready);
    EXPECT_EQ(shared->second_ran.wait_for(kStartWait), std::future_status::ready);

    // The general job past the share waits for one of its lane to end.
    auto general = shared->last_general.get_future();
    EXPECT_EQ(general.wait_for(100ms), std::future_status::timeout);
    EXPECT_LE(pool.threads(), kShare + 2);
    shared->gate.open();
    EXPECT_EQ(general.wait_for(kStartWait), std::future_status::ready);
}

}  // namespace
}  // namespace tolvane
