#pragma once
// The browser host's event fan-out: each open event stream is a client with
// a queue of its own; an event goes to the clients of one window, or of all.
// A stream's writer takes the next frame with next(), which also tells it
// when to send a keep-alive comment and when the stream is to end.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"

namespace tolvane::platform {

// How long a writer waits for a frame before it hands control back, so that
// the server can look whether the client is still there: a closed stream is
// noticed within about this long.
inline constexpr std::chrono::seconds kEventStreamCheck{1};
// How often an idle event stream gets a comment, so proxies and clients see
// it is alive.
inline constexpr std::chrono::seconds kEventStreamKeepAlive{15};
// Most events kept for one slow event stream before it is dropped.
inline constexpr std::size_t kEventStreamBacklog = 10000;

class EventHub {
public:
    struct Client;

    // A new client of `window`; its first frame says that it is subscribed.
    std::shared_ptr<Client> subscribe(std::string window);
    void unsubscribe(const std::shared_ptr<Client>& client);

    // To every client of `window`, or to all when none is given.
    void publish(const std::optional<std::string>& window, std::string_view event, const Json& payload);

    // What the client's writer sends next: a frame; a keep-alive comment
    // after kEventStreamKeepAlive of quiet; an empty text when nothing is due
    // within kEventStreamCheck; none when the stream is to end.
    std::optional<std::string> next(const std::shared_ptr<Client>& client);

    // Ends every stream, now and later.
    void close_all();

    // Streams open now.
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::list<std::shared_ptr<Client>> clients_;
    bool closed_ = false;
};

}  // namespace tolvane::platform
