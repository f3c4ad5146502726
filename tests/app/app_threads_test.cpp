// The application's threads: started, stopped and waited for by their owner.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "app/app_threads.h"
#include "base/stop_wait.h"

namespace tolvane {
namespace {

constexpr auto kLongEnough = std::chrono::seconds(30);

// Runs `stop` on another thread and says whether it came back in time, so a
// stop that hangs fails the test instead of blocking it.
bool returns_in_time(const std::function<void()>& stop) {
    return std::async(std::launch::async, stop).wait_for(kLongEnough) == std::future_status::ready;
}

TEST(AppThreads, LoopsEndWhenStoppedAndFinishedOnesAreDropped) {
    AppThreads threads;
    std::atomic<int> loops_ended{0};
    for (int i = 0; i < 3; ++i) {
        threads.start([&](std::stop_token stop) {
            while (!wait_for_stop(stop, std::chrono::hours(1))) {
            }
            ++loops_ended;
        });
    }
    std::atomic<bool> short_job_done{false};
    threads.start([&](std::stop_token) { short_job_done = true; });
    while (!short_job_done.load()) std::this_thread::yield();
    // The finished job is dropped once its thread has ended.
    const auto deadline = std::chrono::steady_clock::now() + kLongEnough;
    while (threads.count() != 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_EQ(threads.count(), 3u);

    EXPECT_TRUE(returns_in_time([&] { threads.stop_and_join(); }));
    EXPECT_EQ(loops_ended.load(), 3);
    EXPECT_EQ(threads.count(), 0u);
}

TEST(AppThreads, AThreadStartedAfterTheStopRequestSeesItAtOnce) {
    AppThreads threads;
    threads.request_stop();
    std::promise<bool> seen;
    threads.start([&](std::stop_token stop) { seen.set_value(stop.stop_requested()); });
    EXPECT_TRUE(seen.get_future().get());

    std::jthread adopted([](std::stop_token stop) {
        while (!wait_for_stop(stop, std::chrono::hours(1))) {
        }
    });
    threads.adopt(std::move(adopted));
    EXPECT_TRUE(returns_in_time([&] { threads.stop_and_join(); }));
}

TEST(WaitForStop, ReturnsAtTheStopOrAfterTheTime) {
    std::stop_source source;
    EXPECT_FALSE(wait_for_stop(source.get_token(), std::chrono::milliseconds(1)));
    std::jthread stopper([&] { source.request_stop(); });
    EXPECT_TRUE(wait_for_stop(source.get_token(), std::chrono::hours(1)));
    EXPECT_TRUE(wait_for_stop(source.get_token(), std::chrono::hours(1)));  // already stopped
}

}  // namespace
}  // namespace tolvane
