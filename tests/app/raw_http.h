#pragma once
// A plain TCP connection to the browser host, for requests an HTTP client
// will not make: a body announced and never sent, a body sent in endless
// chunks, an event stream held open without reading it. Header-only, so that
// the benchmarks can use it too.

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvane::testing {

class RawConnection {
public:
    explicit RawConnection(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawConnection() { close(); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }

    // Sends all of `bytes`; false once the host has closed its side.
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const auto sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    // Reads until `fragment` has come (true), the host closed the
    // connection, or `wait` passed (false).
    bool read_until(std::string_view fragment, std::chrono::milliseconds wait) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (received_.find(fragment) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[4096];
            const auto got = ::recv(fd_, chunk, sizeof chunk, 0);
            if (got <= 0) return received_.find(fragment) != std::string::npos;
            received_.append(chunk, static_cast<std::size_t>(got));
        }
        return true;
    }

    // The status of the response once its head has come; none before.
    std::optional<int> status(std::chrono::milliseconds wait) {
        if (!read_until("\r\n\r\n", wait) || !received_.starts_with("HTTP/1.1 ")) return std::nullopt;
        return std::atoi(received_.c_str() + 9);
    }

    // Whether the host closed the connection within `wait` (what it sent
    // meanwhile is kept in received()).
    bool closed_by_host(std::chrono::milliseconds wait) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[4096];
            const auto got = ::recv(fd_, chunk, sizeof chunk, 0);
            if (got <= 0) return true;
            received_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    const std::string& received() const { return received_; }
    // Forgets what came so far, so a later read_until sees only what follows.
    void forget_received() { received_.clear(); }

    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    std::string received_;
};

// The head of a request to the host at `port`, ending in the blank line.
inline std::string request_head(std::string_view method, std::string_view target, int port,
                                std::string_view more_headers = {}) {
    std::string head;
    head.append(method).append(" ").append(target).append(" HTTP/1.1\r\n");
    head += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    head.append(more_headers);
    head += "\r\n";
    return head;
}

}  // namespace tolvane::testing
