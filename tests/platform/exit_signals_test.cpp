// SIGTERM becomes a call on the watcher thread, and the watcher can be
// stopped and started again without losing a signal.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "platform/shell/exit_signals.h"

namespace tolvane::platform {
namespace {

constexpr auto kLongEnough = std::chrono::seconds(30);

class Calls {
public:
    void add() {
        std::lock_guard lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    bool wait_for(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kLongEnough, [&] { return count_ >= count; });
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

TEST(ExitSignals, ATerminationSignalCallsTheFunctionUntilTheWatcherIsStopped) {
    Calls calls;
    on_exit_signals([&] { calls.add(); });
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    ASSERT_TRUE(calls.wait_for(1));

    auto stopped = std::async(std::launch::async, [] { stop_watching_exit_signals(); });
    ASSERT_EQ(stopped.wait_for(kLongEnough), std::future_status::ready);

    // Caught while nobody watches: the call comes once the watcher is back.
    ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
    EXPECT_EQ(calls.count(), 1);
    on_exit_signals([&] { calls.add(); });
    EXPECT_TRUE(calls.wait_for(2));
    stop_watching_exit_signals();
}

}  // namespace
}  // namespace tolvane::platform
