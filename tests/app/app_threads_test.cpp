// The application's threads: started, stopped and waited for by their owner.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>
#include <algorithm>

#include "app/app_threads.h"
#include "base/diagnostics.h"
#include "base/error.h"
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

// A body that throws ends its own thread with a line that names it; the
// process and the other threads carry on.
TEST(AppThreads, WhatAThreadThrowsIsReportedNotFatal) {
    ScopedDiagnosticsCapture capture;
    AppThreads threads;
    std::atomic<bool> other_saw_stop{false};
    threads.start([&](std::stop_token stop) {
        while (!wait_for_stop(stop, std::chrono::hours(1))) {
        }
        other_saw_stop = true;
    });
    threads.start([](std::stop_token) { throw Error("the watch folder is gone"); }, "roots monitor");
    threads.start([](std::stop_token) { throw std::runtime_error("bad state"); });
    EXPECT_TRUE(returns_in_time([&] { threads.stop_and_join(); }));
    EXPECT_TRUE(other_saw_stop.load());
    auto lines = capture.lines();
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines,
              (std::vector<std::string>{"background thread: bad state", "roots monitor: the watch folder is gone"}));
}

// The thread's own token is also its current_stop_token(), so a wait deep
// inside a call (a bridge request) ends with the thread.
TEST(AppThreads, AThreadsTokenIsItsCurrentStopToken) {
    AppThreads threads;
    std::atomic<bool> ended{false};
    threads.start([&](std::stop_token) {
        while (!wait_for_stop(current_stop_token(), std::chrono::hours(1))) {
        }
        ended = true;
    });
    EXPECT_TRUE(returns_in_time([&] { threads.stop_and_join(); }));
    EXPECT_TRUE(ended.load());
    EXPECT_FALSE(current_stop_token().stop_possible());  // the test's own thread has none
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
