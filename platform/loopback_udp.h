#pragma once
// A UDP socket that talks to one port of this machine only: bound to
// 127.0.0.1 on a port the system picks and connected to 127.0.0.1 on the
// peer's port, so the system drops datagrams from any other sender.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::platform {

class LoopbackUdp {
public:
    // Throws "Couldn't open a network socket" when no socket can be bound
    // and connected.
    explicit LoopbackUdp(std::uint16_t peer_port);
    ~LoopbackUdp();
    LoopbackUdp(LoopbackUdp&&) noexcept;
    LoopbackUdp& operator=(LoopbackUdp&&) noexcept;

    std::uint16_t peer_port() const { return peer_port_; }
    // The port the system picked for this end.
    std::uint16_t own_port() const;

    // Sends one datagram; throws the system's error text.
    void send(std::string_view bytes);
    // Drops every datagram waiting now.
    void drain();
    // One datagram of up to 64 KiB; none when nothing came within `timeout`.
    // Throws the system's error text for any other failure (such as the
    // peer's port being closed).
    std::optional<std::string> receive(std::chrono::milliseconds timeout);

private:
    struct Socket;
    std::unique_ptr<Socket> socket_;
    std::uint16_t peer_port_;
};

}  // namespace tolvane::platform
