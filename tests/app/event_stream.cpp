/*
 * Reads a browser host's event stream on a background thread and lets tests wait on what arrives.
 * The reader hands each chunk to receive, which under mutex_ extends text_, cuts complete blocks
 * out of pending_ into events_, and signals changed_; the waits recheck their condition under the
 * same mutex. Since events_ only grows, a position stays valid: a test takes size() before it acts
 * and waits from there.
 */
#include "tests/app/event_stream.h"

#include <httplib.h>

#include <algorithm>

namespace tolvane::testing {
namespace {

// Long enough for the slowest scan a test waits through; the destructor
// stops the read early.
constexpr time_t kReadTimeoutSeconds = 300;

}  // namespace

EventStream::EventStream(const BrowserAddress& at, const std::string& window)
    : client_(std::make_unique<httplib::Client>("127.0.0.1", at.port)) {
    client_->set_read_timeout(kReadTimeoutSeconds, 0);
    const std::string path = "/events?key=" + httplib::detail::encode_query_param(at.key) + "&window=" + window;
    // Started in the body because mutex_, text_ and stop_ are declared after reader_ and must
    // exist before receive uses them.
    reader_ = std::thread([this, path] {
        client_->Get(path.c_str(), [this](const char* data, std::size_t size) {
            receive(data, size);
            // Returning false makes the HTTP library end the request.
            return !stop_;
        });
    });
}

// The flag ends the read at the next chunk, stop() ends one that is blocked with no data coming,
// and the join must finish before the members go.
EventStream::~EventStream() {
    stop_ = true;
    client_->stop();
    reader_.join();
}

bool EventStream::connected(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, wait, [&] { return connected_; });
}

std::string EventStream::text() {
    std::lock_guard lock(mutex_);
    return text_;
}

// Searches everything received since the start, so a fragment that came before the call counts at
// once.
bool EventStream::wait_text(std::string_view fragment, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, wait, [&] { return text_.find(fragment) != std::string::npos; });
}

std::size_t EventStream::size() {
    std::lock_guard lock(mutex_);
    return events_.size();
}

std::vector<Event> EventStream::since(std::size_t first) {
    std::lock_guard lock(mutex_);
    // A position past the end is clamped: 7 with five events gives an empty list.
    return {events_.begin() + static_cast<std::ptrdiff_t>(std::min(first, events_.size())), events_.end()};
}

std::size_t EventStream::count(std::string_view name) {
    std::lock_guard lock(mutex_);
    return occurrences(name);
}

std::optional<std::size_t> EventStream::wait_for(std::string_view name, std::size_t first,
                                                 std::chrono::milliseconds wait) {
    return wait_for_match([&](const Event& event) { return event.name == name; }, first, wait);
}

std::optional<std::size_t> EventStream::wait_for_match(const std::function<bool(const Event&)>& match,
                                                       std::size_t first, std::chrono::milliseconds wait) {
    // The predicate runs with mutex_ held, so `match` must not call back into this stream.
    std::unique_lock lock(mutex_);
    std::optional<std::size_t> found;
    changed_.wait_for(lock, wait, [&] {
        for (std::size_t i = first; i < events_.size(); ++i) {
            if (match(events_[i])) {
                found = i;
                return true;
            }
        }
        return false;
    });
    return found;
}

std::optional<std::pair<Json, std::size_t>> EventStream::wait_for_data(std::string_view name, std::size_t first,
                                                                       const std::function<bool(const Json&)>& wanted,
                                                                       std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    std::optional<std::pair<Json, std::size_t>> found;
    changed_.wait_for(lock, wait, [&] {
        // Advancing `first` itself means a wake-up tests only new events. A match at position 4
        // returns 5, ready to be the next `first`.
        for (; first < events_.size(); ++first) {
            if (events_[first].name == name && wanted(events_[first].data)) {
                found = std::make_pair(events_[first].data, first + 1);
                return true;
            }
        }
        return false;
    });
    return found;
}

bool EventStream::wait_past(std::string_view name, std::size_t seen, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, wait, [&] { return occurrences(name) > seen; });
}

// The caller holds mutex_, which is not recursive, so this must not lock it.
std::size_t EventStream::occurrences(std::string_view name) const {
    return static_cast<std::size_t>(
        std::count_if(events_.begin(), events_.end(), [&](const Event& event) { return event.name == name; }));
}

// Events end with a blank line; a block is parsed once it is complete.
void EventStream::receive(const char* data, std::size_t size) {
    std::lock_guard lock(mutex_);
    text_.append(data, size);
    pending_.append(data, size);
    // Chunks need not end where events do: one may complete several blocks, and an unfinished tail
    // stays in pending_ for the next call.
    for (auto end = pending_.find("\n\n"); end != std::string::npos; end = pending_.find("\n\n")) {
        const std::string block = pending_.substr(0, end);
        pending_.erase(0, end + 2);
        Event event;
        std::string payload;
        std::size_t at = 0;
        while (at <= block.size()) {
            auto nl = block.find('\n', at);
            const std::string line = block.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
            if (line.starts_with("event: ")) event.name = line.substr(7);
            if (line.starts_with("data: ")) payload += line.substr(6);
            if (line.starts_with(": connected")) connected_ = true;
            if (nl == std::string::npos) break;
            at = nl + 1;
        }
        // A block without a name, such as the ": connected" comment, sets its flag above but takes
        // no position in events_.
        if (event.name.empty()) continue;
        event.data = payload.empty() ? Json() : parse_json_strict(payload);
        events_.push_back(std::move(event));
    }
    // Signalled even when no block was completed, since wait_text looks at the raw text.
    changed_.notify_all();
}

}  // namespace tolvane::testing
