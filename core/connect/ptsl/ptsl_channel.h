#pragma once
// The connection under the Pro Tools client: one HTTP/2 channel without TLS
// that makes unary calls by method path with raw message bytes. The gRPC
// implementation lives in grpc_channel.cpp, the one file that includes gRPC
// headers; tests may put their own channel in its place.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tolvane::ptsl {

// Replies longer than this are refused before decoding.
inline constexpr std::size_t kMaxReplyBytes = 4u * 1024u * 1024u;

using PtslClock = std::chrono::steady_clock;

// A call that ended in a gRPC failure: the status message, and whether the
// call ran out of time.
struct CallFailure {
    std::string message;
    bool deadline_exceeded = false;
};

class PtslChannel {
public:
    virtual ~PtslChannel() = default;

    // None while the channel can take a call; else the channel's own text
    // for why it cannot.
    virtual std::optional<std::string> not_ready() = 0;

    // One unary call with one uncompressed message each way. Replies over
    // kMaxReplyBytes are refused by the channel.
    virtual std::variant<std::string, CallFailure> unary(const std::string& method, std::string_view message,
                                                         PtslClock::time_point deadline) = 0;
};

// Where to connect: the host as given (a name or an IP address, IPv6
// without brackets) and the port.
struct PtslEndpoint {
    std::string host;
    std::uint16_t port = 0;
    bool ipv6 = false;
};

// Opens a channel and waits until it is connected. Throws Error whose text
// says why no connection was made before `deadline`.
using PtslConnector =
    std::function<std::unique_ptr<PtslChannel>(const PtslEndpoint& endpoint, PtslClock::time_point deadline)>;

// The gRPC channel.
std::unique_ptr<PtslChannel> connect_grpc_channel(const PtslEndpoint& endpoint, PtslClock::time_point deadline);

}  // namespace tolvane::ptsl
