#pragma once
// Waiting that a stop request cuts short: long-lived loops pause between
// rounds with wait_for_stop instead of sleeping, so stopping them takes
// effect at once.
//
// A thread owned by the application (a blocking-pool worker, an application
// thread) carries the stop token of its owner as the thread's stop token:
// a long wait deep inside `core` reads it with current_stop_token() instead
// of every caller handing it down.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <utility>

namespace tolvane {

// Waits `duration` or until `stop` is requested; true when it was.
template <typename Rep, typename Period>
bool wait_for_stop(const std::stop_token& stop, std::chrono::duration<Rep, Period> duration) {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    return woken.wait_for(lock, stop, duration, [] { return false; }) || stop.stop_requested();
}

namespace detail {
inline thread_local std::stop_token thread_stop_token;
}  // namespace detail

// The stop token of the thread's owner; one that is never stopped on a
// thread nobody set it for.
inline std::stop_token current_stop_token() { return detail::thread_stop_token; }

// While alive, `token` is the calling thread's stop token.
class ScopedStopToken {
public:
    explicit ScopedStopToken(std::stop_token token)
        : previous_(std::exchange(detail::thread_stop_token, std::move(token))) {}
    ~ScopedStopToken() { detail::thread_stop_token = std::move(previous_); }
    ScopedStopToken(const ScopedStopToken&) = delete;
    ScopedStopToken& operator=(const ScopedStopToken&) = delete;

private:
    std::stop_token previous_;
};

// A stop requested as soon as either of two is: a wait that gives up at its
// thread's stop and at another (the program's exit beginning).
class EitherStop {
public:
    EitherStop(const std::stop_token& first, const std::stop_token& second)
        : first_(first, Request{&source_}), second_(second, Request{&source_}) {}
    EitherStop(const EitherStop&) = delete;
    EitherStop& operator=(const EitherStop&) = delete;

    std::stop_token token() const { return source_.get_token(); }

private:
    struct Request {
        std::stop_source* source;
        void operator()() const { source->request_stop(); }
    };
    std::stop_source source_;
    std::stop_callback<Request> first_;
    std::stop_callback<Request> second_;
};

}  // namespace tolvane
