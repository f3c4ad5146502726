/*
 * Fans events out to one queue per client. publish formats a frame once and appends it to each
 * matching queue, from which next hands frames to the stream's writer in order. One mutex guards
 * the queues and flags, and one condition variable is shared by all writers, so changes wake them
 * all. A client marked closed stays listed until it is unsubscribed.
 */
#include "platform/shell/event_hub.h"

#include <deque>

#include <fmt/format.h>

#include "base/json.h"

namespace tolvane::platform {

struct EventHub::Client {
    std::string window;
    std::deque<std::string> frames;
    std::chrono::steady_clock::time_point last_write = std::chrono::steady_clock::now();
    bool closed = false;
};

std::shared_ptr<EventHub::Client> EventHub::subscribe(std::string window) {
    auto client = std::make_shared<Client>();
    client->window = std::move(window);
    client->frames.push_back(": connected\n\n");
    std::lock_guard lock(mutex_);
    // A subscriber that arrives after close_all is closed at once, so its first next returns none
    // and the greeting is not sent.
    if (closed_) client->closed = true;
    clients_.push_back(client);
    return client;
}

void EventHub::unsubscribe(const std::shared_ptr<Client>& client) {
    std::lock_guard lock(mutex_);
    clients_.remove(client);
}

void EventHub::publish(const std::optional<std::string>& window, std::string_view event, const Json& payload) {
    const std::string frame = fmt::format("event: {}\ndata: {}\n\n", event, json_compact(payload));
    {
        std::lock_guard lock(mutex_);
        for (auto& client : clients_) {
            if (window && client->window != *window) continue;
            if (client->frames.size() >= kEventStreamBacklog) {
                client->closed = true;  // too slow: drop it rather than grow without end
                continue;
            }
            client->frames.push_back(frame);
        }
    }
    wake_.notify_all();
}

std::optional<std::string> EventHub::next(const std::shared_ptr<Client>& client) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, kEventStreamCheck, [&] { return client->closed || !client->frames.empty(); });
    // Closing wins over queued frames: whatever still waits in the queue is not sent.
    if (client->closed) return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    if (client->frames.empty()) {
        // A wait lasts about 1 second at most, so a quiet stream gets empty texts until 15 seconds
        // have passed since last_write, then one comment, which restarts the count.
        if (now - client->last_write < kEventStreamKeepAlive) return std::string();
        client->last_write = now;
        return std::string(": keep-alive\n\n");
    }
    std::string frame = std::move(client->frames.front());
    client->frames.pop_front();
    client->last_write = now;
    return frame;
}

void EventHub::close_all() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        for (auto& client : clients_) client->closed = true;
    }
    wake_.notify_all();
}

std::size_t EventHub::size() const {
    std::lock_guard lock(mutex_);
    return clients_.size();
}

}  // namespace tolvane::platform
