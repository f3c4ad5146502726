#pragma once
// The application's long-lived threads: each runs on a std::jthread the
// application owns, with a stop token that exit and tests use to end it.
// Loops check the token and pause with wait_for_stop (base/stop_wait.h).

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace tolvane {

class AppThreads {
public:
    AppThreads() = default;
    ~AppThreads();
    AppThreads(const AppThreads&) = delete;
    AppThreads& operator=(const AppThreads&) = delete;

    // Runs `body` on a thread of its own, its token also the thread's
    // current_stop_token(). After request_stop the token is stopped from the
    // start. What the body throws ends the thread with a diagnostics line
    // "<name>: <text>", never the process.
    void start(std::function<void(std::stop_token)> body, std::string name = "background thread");
    // Takes over a thread started elsewhere (a platform loop).
    void adopt(std::jthread thread);

    // Asks every thread to stop, and every later one at once, then runs the
    // stops handed over with on_stop (once).
    void request_stop();
    // For a subsystem that owns threads of its own: how to ask them to stop
    // (without waiting). Run at once when the stop was requested already.
    void on_stop(std::function<void()> stop);
    // request_stop, then waits for every thread to end. A thread that asks
    // for this itself is not waited for.
    void stop_and_join();

    // Threads started or adopted and not yet known to have ended.
    std::size_t count();

private:
    struct Entry {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> ended;  // none for adopted threads
    };
    // Joins and drops the threads whose body has returned. Mutex held.
    void reap_ended();

    std::mutex mutex_;
    std::vector<Entry> threads_;
    std::vector<std::function<void()>> stops_;
    bool stopping_ = false;
};

}  // namespace tolvane
