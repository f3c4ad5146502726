#include "platform/shell/connection_pool.h"

#include <algorithm>

#include "base/diagnostics.h"

namespace tolvane::platform {

namespace {

// Which pool the calling thread works for, and whether it writes a stream.
thread_local const ConnectionPool* t_pool = nullptr;
thread_local bool t_stream_writer = false;

}  // namespace

ConnectionPool::ConnectionPool(std::size_t workers, std::size_t max_streams) : max_streams_(max_streams) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < workers; ++i) start_worker_locked();
}

ConnectionPool::~ConnectionPool() { shutdown(); }

void ConnectionPool::enqueue(std::function<void()> connection) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;  // httplib closes the socket it could not hand over
        connections_.push_back(std::move(connection));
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
    }
    for (auto& thread : threads) thread.request_stop();
    // httplib shuts the pool down from its listening thread, never from a
    // worker, so every worker can be joined.
    for (auto& thread : threads) thread.join();
}

bool ConnectionPool::leave_for_stream() {
    if (t_pool != this || t_stream_writer) return false;
    std::lock_guard lock(mutex_);
    if (stopping_ || streams_ >= max_streams_) return false;
    ++streams_;
    t_stream_writer = true;
    join_finished_locked();
    start_worker_locked();
    return true;
}

std::size_t ConnectionPool::open_streams() const {
    std::lock_guard lock(mutex_);
    return streams_;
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
        std::function<void()> connection;
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [&] { return !connections_.empty(); }) || stopping_) return;
            connection = std::move(connections_.front());
            connections_.pop_front();
        }
        report_failure("serving a connection", connection);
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
