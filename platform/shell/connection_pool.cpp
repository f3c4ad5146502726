#include "platform/shell/connection_pool.h"

#include <algorithm>

#include "base/diagnostics.h"

namespace tolvane::platform {

namespace {

// Which pool the calling thread works for, whether it writes a stream, and
// whether the request it serves counts against the general lane's share.
thread_local const ConnectionPool* t_pool = nullptr;
thread_local bool t_stream_writer = false;
thread_local bool t_general = false;

}  // namespace

ConnectionPool::ConnectionPool(std::size_t general, std::size_t reserve, std::size_t max_streams)
    : general_limit_(general), max_streams_(max_streams) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < general + reserve; ++i) start_worker_locked();
}

ConnectionPool::~ConnectionPool() { shutdown(); }

void ConnectionPool::enqueue(std::function<void()> request, RequestLane lane) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;  // the request's connection closes with it
        (lane == RequestLane::reserved ? reserved_ : general_).push_back(std::move(request));
    }
    wake_.notify_one();
}

void ConnectionPool::shutdown() {
    std::list<std::jthread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        threads.swap(threads_);
        finished_.clear();
        general_.clear();
        reserved_.clear();
    }
    for (auto& thread : threads) thread.request_stop();
    // Shut down from the server's own thread, never from a worker, so every
    // worker can be joined.
    for (auto& thread : threads) thread.join();
}

bool ConnectionPool::leave_for_stream() {
    if (t_pool != this || t_stream_writer) return false;
    std::lock_guard lock(mutex_);
    if (stopping_ || streams_ >= max_streams_) return false;
    ++streams_;
    t_stream_writer = true;
    if (t_general) {
        // A stream holds no share of the general lane.
        t_general = false;
        --general_running_;
    }
    join_finished_locked();
    start_worker_locked();
    return true;
}

std::size_t ConnectionPool::open_streams() const {
    std::lock_guard lock(mutex_);
    return streams_;
}

bool ConnectionPool::can_take_locked() const {
    return !reserved_.empty() || (!general_.empty() && general_running_ < general_limit_);
}

void ConnectionPool::start_worker_locked() {
    threads_.emplace_back([this](std::stop_token stop) { work(stop); });
}

void ConnectionPool::join_finished_locked() {
    for (auto it = threads_.begin(); it != threads_.end();) {
        if (std::find(finished_.begin(), finished_.end(), it->get_id()) != finished_.end()) {
            it->join();  // it has left work() already
            it = threads_.erase(it);
        } else {
            ++it;
        }
    }
    finished_.clear();
}

void ConnectionPool::work(std::stop_token stop) {
    t_pool = this;
    for (;;) {
        std::function<void()> request;
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [&] { return can_take_locked(); }) || stopping_) return;
            // The reserved lane first: it is what must answer under load.
            auto& queue = reserved_.empty() ? general_ : reserved_;
            t_general = &queue == &general_;
            if (t_general) ++general_running_;
            request = std::move(queue.front());
            queue.pop_front();
        }
        report_failure("serving a connection", request);
        request = nullptr;  // what the request held goes before the next wait
        if (t_general) {
            {
                std::lock_guard lock(mutex_);
                --general_running_;
            }
            t_general = false;
            wake_.notify_one();  // a general request may wait for this share
        }
        if (t_stream_writer) {
            // The stream is over: its worker's place was taken already.
            std::lock_guard lock(mutex_);
            --streams_;
            if (!stopping_) finished_.push_back(std::this_thread::get_id());
            return;
        }
    }
}

}  // namespace tolvane::platform
