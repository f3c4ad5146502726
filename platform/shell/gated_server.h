#pragma once
// The browser host's HTTP server: the HTTP library parses, routes and
// answers requests, but the head of each request is read here first, by one
// thread that waits on every connection at once. A head must come whole
// within a short wait and within fixed limits (see request_head.h), and each
// header is checked as it comes; only then does the request take one of the
// pool's workers, in the lane its request line asks for. So a client that
// trickles its headers, or sends them without end, holds no worker and at
// most a small buffer, and is dropped when its time is up. Between the
// requests of a kept-alive connection the connection waits here, too.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include <httplib.h>

#include "platform/shell/connection_pool.h"
#include "platform/shell/request_head.h"

namespace tolvane::platform {

// Most connections whose heads are awaited at once: past it, the one that
// has waited longest is dropped (a page's own requests come whole at once).
inline constexpr std::size_t kMaxAwaitedHeads = 256;
// Requests served on one connection before it is closed.
inline constexpr std::size_t kKeepAliveRequests = 100;

struct GateRules {
    RequestHead::HeaderCheck header_check;
    // The lane of a request, from its method and target.
    std::function<RequestLane(std::string_view method, std::string_view target)> lane;
    std::chrono::milliseconds head_wait = kRequestHeadWait;
};

class GatedServer final : public httplib::Server {
public:
    GatedServer(std::size_t workers, std::size_t reserve, std::size_t max_streams);
    ~GatedServer() override;

    void set_rules(GateRules rules);
    ConnectionPool& pool() { return *pool_; }

    // Accepts and serves connections on the socket bound with bind_to_port or
    // bind_to_any_port until close(); then ends every worker and returns.
    void serve();
    // Stops accepting and waiting, and ends event streams; from any thread.
    void close();

    struct Connection;
    class Gate;

private:
    void serve_request(std::shared_ptr<Connection> connection);

    GateRules rules_;
    std::unique_ptr<ConnectionPool> pool_;
    std::unique_ptr<Gate> gate_;
};

}  // namespace tolvane::platform
