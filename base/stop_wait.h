#pragma once
// Waiting that a stop request cuts short: long-lived loops pause between
// rounds with wait_for_stop instead of sleeping, so stopping them takes
// effect at once.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace tolvane {

// Waits `duration` or until `stop` is requested; true when it was.
template <typename Rep, typename Period>
bool wait_for_stop(const std::stop_token& stop, std::chrono::duration<Rep, Period> duration) {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    return woken.wait_for(lock, stop, duration, [] { return false; }) || stop.stop_requested();
}

}  // namespace tolvane
