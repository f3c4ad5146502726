// Work many callers ask for at once runs one at a time: callers that come
// during a run share the next one, and a failure reaches each of them.
#include "base/shared_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tolvane {
namespace {

using namespace std::chrono_literals;

// How long a thread that should be under way may take on a loaded machine.
constexpr auto kUnderWayWait = 20s;

// Holds the first run until opened.
class FirstRunGate {
public:
    void hold_if_first() {
        std::unique_lock lock(mutex_);
        if (held_++ > 0) return;
        started_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    bool wait_started() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kUnderWayWait, [&] { return started_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int held_ = 0;
    bool started_ = false;
    bool open_ = false;
};

bool wait_for_waiting(SharedRun<int>& runs, std::size_t n) {
    const auto until = std::chrono::steady_clock::now() + kUnderWayWait;
    while (runs.waiting() < n) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(SharedRun, CallersThatComeDuringARunShareTheNextOne) {
    struct Case {
        const char* what;
        bool second_run_fails;
    };
    for (const Case c : {Case{"the next run answers", false}, Case{"the next run fails", true}}) {
        SCOPED_TRACE(c.what);
        SharedRun<int> runs;
        FirstRunGate gate;
        std::atomic<int> started{0};
        std::atomic<int> at_once{0};
        std::atomic<int> most_at_once{0};
        auto work = [&]() -> int {
            const int run = ++started;
            const int now = ++at_once;
            int most = most_at_once.load();
            while (now > most && !most_at_once.compare_exchange_weak(most, now)) {
            }
            gate.hold_if_first();
            --at_once;
            if (run == 2 && c.second_run_fails) throw std::runtime_error("the run failed");
            return run;
        };
        auto first = std::async(std::launch::async, [&] { return *runs.run(work); });
        ASSERT_TRUE(gate.wait_started());

        constexpr int kLater = 6;
        std::vector<std::future<int>> later;
        for (int i = 0; i < kLater; ++i) {
            later.push_back(std::async(std::launch::async, [&]() -> int {
                try {
                    return *runs.run(work);
                } catch (const std::runtime_error&) {
                    return -1;
                }
            }));
        }
        ASSERT_TRUE(wait_for_waiting(runs, kLater));
        gate.open();

        EXPECT_EQ(first.get(), 1);
        for (auto& result : later) EXPECT_EQ(result.get(), c.second_run_fails ? -1 : 2);
        EXPECT_EQ(started.load(), 2);
        EXPECT_EQ(most_at_once.load(), 1);
        EXPECT_EQ(runs.waiting(), 0u);

        // A call after them runs the work again, failed or not.
        EXPECT_EQ(*runs.run(work), 3);
    }
}

}  // namespace
}  // namespace tolvane
