#include "app/app_threads.h"

#include <algorithm>
#include <atomic>
#include <optional>

#include "base/diagnostics.h"
#include "base/stop_wait.h"

namespace tolvane {

AppThreads::~AppThreads() { stop_and_join(); }

void AppThreads::start(std::function<void(std::stop_token)> body, std::string name) {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(mutex_);
    reap_ended();
    // The thread may run before request_stop reaches its own token, so a
    // thread started while stopping gets a token that is stopped already.
    std::optional<std::stop_token> stopped;
    if (stopping_) {
        std::stop_source source;
        source.request_stop();
        stopped = source.get_token();
    }
    std::jthread thread([ended, stopped, name = std::move(name), body = std::move(body)](std::stop_token stop) {
        const std::stop_token token = stopped ? *stopped : std::move(stop);
        ScopedStopToken current(token);
        report_failure(name, [&] { body(token); });
        ended->store(true);
    });
    if (stopping_) thread.request_stop();
    threads_.push_back(Entry{std::move(thread), std::move(ended)});
}

void AppThreads::adopt(std::jthread thread) {
    std::lock_guard lock(mutex_);
    reap_ended();
    if (stopping_) thread.request_stop();
    threads_.push_back(Entry{std::move(thread), nullptr});
}

void AppThreads::request_stop() {
    std::vector<std::function<void()>> stops;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (auto& entry : threads_) entry.thread.request_stop();
        stops.swap(stops_);
    }
    // Outside the lock: a stop may start or end threads of its own.
    for (const auto& stop : stops) stop();
}

void AppThreads::on_stop(std::function<void()> stop) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            stops_.push_back(std::move(stop));
            return;
        }
    }
    stop();
}

void AppThreads::stop_and_join() {
    request_stop();
    std::vector<Entry> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
    }
    for (auto& entry : threads) {
        if (!entry.thread.joinable()) continue;
        // The last handle of the application may go on one of its own
        // threads; that thread is ending and cannot wait for itself.
        if (entry.thread.get_id() == std::this_thread::get_id()) entry.thread.detach();
        else entry.thread.join();
    }
}

std::size_t AppThreads::count() {
    std::lock_guard lock(mutex_);
    reap_ended();
    return threads_.size();
}

void AppThreads::reap_ended() {
    std::erase_if(threads_, [](Entry& entry) {
        if (!entry.ended || !entry.ended->load()) return false;
        entry.thread.join();  // the body has returned; the thread is on its way out
        return true;
    });
}

}  // namespace tolvane
