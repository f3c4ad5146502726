#pragma once
// The Server-Sent Events of one window of the browser host, read on a thread
// of their own and parsed into events as they come, for end-to-end tests.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/json.h"
#include "tests/support/tolvane_process.h"

namespace httplib {
class Client;
}

namespace tolvane::testing {

// How long a test waits for an event unless it says otherwise.
constexpr std::chrono::milliseconds kEventWait{20'000};

struct Event {
    std::string name;
    Json data;  // null when the event carried no data
};

class EventStream {
public:
    explicit EventStream(const BrowserAddress& at, const std::string& window = "main");
    ~EventStream();
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    // Waits for the host's ": connected" comment.
    bool connected(std::chrono::milliseconds wait = kEventWait);

    // The raw text received so far, and a wait for a fragment of it.
    std::string text();
    bool wait_text(std::string_view fragment, std::chrono::milliseconds wait = kEventWait);

    // The parsed events: how many came, those from position `first` on, and
    // how many were named `name`.
    std::size_t size();
    std::vector<Event> since(std::size_t first);
    std::size_t count(std::string_view name);

    // Waits for an event named `name` at or after position `first`; its
    // position, or none.
    std::optional<std::size_t> wait_for(std::string_view name, std::size_t first,
                                        std::chrono::milliseconds wait = kEventWait);
    // Waits for an event named `name` at or after position `first` whose
    // data satisfies `wanted`; its data and the position after it, or none.
    std::optional<std::pair<Json, std::size_t>> wait_for_data(std::string_view name, std::size_t first,
                                                              const std::function<bool(const Json&)>& wanted,
                                                              std::chrono::milliseconds wait = kEventWait);
    // Waits for an event at or after position `first` that `match` accepts;
    // its position, or none.
    std::optional<std::size_t> wait_for_match(const std::function<bool(const Event&)>& match, std::size_t first,
                                              std::chrono::milliseconds wait = kEventWait);
    // Waits until `name` came more than `seen` times.
    bool wait_past(std::string_view name, std::size_t seen, std::chrono::milliseconds wait = kEventWait);

private:
    void receive(const char* data, std::size_t size);
    std::size_t occurrences(std::string_view name) const;

    // Held by pointer so that the HTTP library stays in the .cpp.
    std::unique_ptr<httplib::Client> client_;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
    std::string pending_;
    std::vector<Event> events_;
    bool connected_ = false;
    std::atomic<bool> stop_{false};
};

}  // namespace tolvane::testing
