/*
 * Exchanges UDP datagrams with one peer port on this machine's loopback address. The constructor
 * binds the socket to a port the system picks and connects it to the peer, after which `send`
 * needs no address and the system delivers only what that peer sends. `own_port` reads back the
 * picked port, and `receive` waits for one datagram at a time. Failed system calls throw, except
 * in `drain`, where one just ends the loop.
 */
#include "platform/loopback_udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include "base/error.h"
#include "platform/linux/unique_fd.h"

namespace tolvane::platform {

namespace {

// Above the 65,507 bytes of payload that UDP over IPv4 can carry, so `receive` never cuts a
// datagram short.
constexpr std::size_t kMaxDatagram = 65'536;

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

[[noreturn]] void fail_errno() { throw Error(std::strerror(errno)); }

}  // namespace

struct LoopbackUdp::Socket {
    UniqueFd fd;
};

LoopbackUdp::LoopbackUdp(std::uint16_t peer_port) : socket_(std::make_unique<Socket>()), peer_port_(peer_port) {
    socket_->fd.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const sockaddr_in own = loopback(0);
    const sockaddr_in peer = loopback(peer_port);
    if (!socket_->fd || ::bind(socket_->fd.get(), reinterpret_cast<const sockaddr*>(&own), sizeof own) != 0 ||
        ::connect(socket_->fd.get(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        throw Error("Couldn't open a network socket");
    }
}

LoopbackUdp::~LoopbackUdp() = default;
LoopbackUdp::LoopbackUdp(LoopbackUdp&&) noexcept = default;
LoopbackUdp& LoopbackUdp::operator=(LoopbackUdp&&) noexcept = default;

std::uint16_t LoopbackUdp::own_port() const {
    sockaddr_in own{};
    socklen_t size = sizeof own;
    if (::getsockname(socket_->fd.get(), reinterpret_cast<sockaddr*>(&own), &size) != 0) fail_errno();
    return ntohs(own.sin_port);
}

void LoopbackUdp::send(std::string_view bytes) {
    if (::send(socket_->fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) fail_errno();
}

void LoopbackUdp::drain() {
    char buffer[2048];
    // A datagram longer than the buffer is still taken whole (the rest is
    // cut off), so this ends once nothing waits or a receive fails.
    while (::recv(socket_->fd.get(), buffer, sizeof buffer, MSG_DONTWAIT) >= 0) {
    }
}

std::optional<std::string> LoopbackUdp::receive(std::chrono::milliseconds timeout) {
    pollfd waiting{socket_->fd.get(), POLLIN, 0};
    // A negative timeout becomes 0, because poll would take it as a wait without end.
    const int ready = ::poll(&waiting, 1, static_cast<int>(std::max<std::int64_t>(timeout.count(), 0)));
    if (ready < 0) fail_errno();
    if (ready == 0) return std::nullopt;
    std::string datagram(kMaxDatagram, '\0');
    // Linux can report a datagram as ready and then discard it for a bad checksum. Without
    // MSG_DONTWAIT this call could then block past the timeout; with it, the caller gets nullopt.
    const ssize_t got = ::recv(socket_->fd.get(), datagram.data(), datagram.size(), MSG_DONTWAIT);
    if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
        fail_errno();
    }
    // An empty datagram gives an empty string, which is distinct from the nullopt of a timeout.
    datagram.resize(static_cast<std::size_t>(got));
    return datagram;
}

}  // namespace tolvane::platform
