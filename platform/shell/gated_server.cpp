/*
 * One thread runs a poll loop over the listening socket, an eventfd and the connections in
 * `waiting_`, and feeds what it reads to each connection's RequestHead. A complete head moves its
 * connection out of the list and into a pool task, which replays the bytes to the HTTP library
 * through a GateStream. If the connection stays open, the worker hands it back through `returned_`
 * and wakes the loop. A connection therefore has one user at a time, and the mutex guards just
 * `returned_` and the stop flag. The rules are read without a lock, so set_rules belongs before
 * serve().
 */
#include "platform/shell/gated_server.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <fmt/format.h>

#include "base/diagnostics.h"
#include "platform/linux/unique_fd.h"

namespace tolvane::platform {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Bytes read from a connection at a time while its head is awaited.
constexpr std::size_t kReadChunk = 16u * 1024u;
// A refused request's connection is read and dropped for a moment, so the
// refusal reaches the client before the connection closes.
constexpr auto kDrainWait = 1s;
constexpr std::size_t kDrainLimit = 256u * 1024u;
// Out of descriptors: accepting rests this long.
constexpr auto kAcceptPause = 50ms;
// How long a worker waits for a body's next bytes, or for room to write.
constexpr int kReadTimeoutMs = 5'000;
constexpr int kWriteTimeoutMs = 5'000;

// True also when poll reports an error or hang-up instead of the event asked for; the recv or send
// that follows then brings the failure to light.
bool wait_for(int fd, short events, int timeout_ms) {
    pollfd p{fd, events, 0};
    int ready = 0;
    do {
        ready = ::poll(&p, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// Whether the peer has not closed its side.
bool peer_alive(int fd) {
    // MSG_PEEK leaves the byte for the real read. A result of 0 means the peer closed its side,
    // while EAGAIN means it is merely quiet.
    char byte = 0;
    const auto got = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got > 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

// Leaves `ip` and `port` as they were when the system call fails; for a family other than IPv4 and
// IPv6, `ip` becomes empty and `port` stays.
void address_of(int fd, bool remote, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    auto* any = reinterpret_cast<sockaddr*>(&addr);
    if ((remote ? ::getpeername(fd, any, &length) : ::getsockname(fd, any, &length)) != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&addr);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&addr);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    }
    ip = text;
}

// A connection's stream as the HTTP library reads it: first the bytes the
// gate read already, then the socket, each wait bounded.
class GateStream final : public httplib::Stream {
public:
    GateStream(int fd, std::string pending) : fd_(fd), pending_(std::move(pending)) {}

    bool is_readable() const override { return offset_ < pending_.size() || wait_for(fd_, POLLIN, kReadTimeoutMs); }
    bool is_writable() const override { return wait_for(fd_, POLLOUT, kWriteTimeoutMs) && peer_alive(fd_); }

    ssize_t read(char* ptr, size_t size) override {
        if (offset_ < pending_.size()) {
            // Pending bytes are handed out without topping up from the socket, so a read may
            // return less than `size`, and it cannot block while any are left.
            const std::size_t n = std::min(size, pending_.size() - offset_);
            std::memcpy(ptr, pending_.data() + offset_, n);
            offset_ += n;
            return static_cast<ssize_t>(n);
        }
        for (;;) {
            if (!wait_for(fd_, POLLIN, kReadTimeoutMs)) return -1;
            const auto got = ::recv(fd_, ptr, size, 0);
            // 0 goes through as the end of the stream. The socket is non-blocking, so readiness
            // that proves false gives EAGAIN and leads to another bounded wait.
            if (got >= 0) return got;
            if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        }
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        // Without MSG_NOSIGNAL, a peer that has gone would raise SIGPIPE, which by default ends
        // the process.
        const auto sent = ::send(fd_, ptr, size, MSG_NOSIGNAL);
        if (sent >= 0) return sent;
        // 0 reports that nothing was taken this time, -1 that the stream is broken.
        return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(fd_, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(fd_, false, ip, port); }
    socket_t socket() const override { return fd_; }

    // What the library did not read: the start of the next request.
    std::string unread() && { return offset_ >= pending_.size() ? std::string() : pending_.substr(offset_); }

private:
    int fd_;
    std::string pending_;
    std::size_t offset_ = 0;
};

}  // namespace

// While it is in the waiting list, a connection has a head unless it is draining; settle and
// read_from use `head` without a null check and rely on this.
struct GatedServer::Connection {
    UniqueFd fd;
    std::unique_ptr<RequestHead> head;  // none while a worker serves it, or while it is drained
    // When the gate drops the connection: the end of the wait for a head, or of the drain. It has
    // no effect while a worker serves the request.
    Clock::time_point deadline;
    std::size_t served = 0;
    bool draining = false;
    std::size_t drained = 0;
};

class GatedServer::Gate {
public:
    explicit Gate(GatedServer& server) : server_(server), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    void run(int listening);
    void give_back(std::shared_ptr<Connection> connection);
    // The flag is set before the wake, so the loop that wakes finds it set.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake();
    }

private:
    // The eventfd's counter holds a wake until it is read, so one sent before the loop reaches
    // poll is not lost, and several merge into one.
    void wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
    }
    bool stopping() {
        std::lock_guard lock(mutex_);
        return stopping_;
    }
    void take_returned();
    void accept_all(Clock::time_point now);
    void read_from(std::size_t index, Clock::time_point now);
    // Acts on a connection's head after bytes came: false when it left the
    // waiting list.
    void settle(std::size_t index, RequestHead::State state, Clock::time_point now);
    void refuse(Connection& connection, int status, std::string_view reason, const std::string& text,
                Clock::time_point now);
    void drop_oldest();

    GatedServer& server_;
    UniqueFd wake_;
    UniqueFd listening_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<Connection>> returned_;
    bool stopping_ = false;
    // Only the gate's thread touches these.
    std::vector<std::shared_ptr<Connection>> waiting_;
    Clock::time_point accept_paused_until_{};
};

void GatedServer::Gate::give_back(std::shared_ptr<Connection> connection) {
    // Set without the lock, since the gate cannot see the connection until it is in `returned_`.
    connection->deadline = Clock::now() + server_.rules_.head_wait;
    {
        std::lock_guard lock(mutex_);
        // run() may have emptied `returned_` for the last time already, so after a stop the
        // connection is let go instead of queued.
        if (stopping_) return;
        returned_.push_back(std::move(connection));
    }
    wake();
}

void GatedServer::Gate::take_returned() {
    std::vector<std::shared_ptr<Connection>> returned;
    {
        std::lock_guard lock(mutex_);
        // Swapped out so that the lock is held briefly: settle calls the lane rule and the pool,
        // and workers in give_back should not wait for those.
        returned.swap(returned_);
    }
    const auto now = Clock::now();
    for (auto& connection : returned) {
        // Room is made before the push: with 256 waiting, one goes and the new one makes 256
        // again.
        if (waiting_.size() >= kMaxAwaitedHeads) drop_oldest();
        waiting_.push_back(std::move(connection));
        // A request that came right behind the last one may be whole already.
        settle(waiting_.size() - 1, waiting_.back()->head->state(), now);
    }
}

// Picks the earliest deadline, which need not be the earliest arrival: a head begun 3 s ago with a
// 10 s wait has 7 s left, but a connection refused just now has 1 s and goes first. Erasing shifts
// later indexes, so no index into `waiting_` may be kept across this call.
void GatedServer::Gate::drop_oldest() {
    if (waiting_.empty()) return;
    const auto oldest = std::min_element(waiting_.begin(), waiting_.end(),
                                         [](const auto& a, const auto& b) { return a->deadline < b->deadline; });
    waiting_.erase(oldest);
}

void GatedServer::Gate::accept_all(Clock::time_point now) {
    // A bounded number per round, so waiting connections are read meanwhile.
    for (int round = 0; round < 64; ++round) {
        // An accepted socket does not inherit O_NONBLOCK from the listening one on Linux, and a
        // blocking recv in read_from would hold up every other connection.
        const int fd = ::accept4(listening_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // ECONNABORTED means this client left before it was accepted; others may still be
            // queued behind it.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Dropping a connection can free a descriptor. The pause is needed because the
                // listening socket stays readable, and poll would otherwise return at once, over
                // and over.
                drop_oldest();
                accept_paused_until_ = now + kAcceptPause;
            }
            return;
        }
        if (waiting_.size() >= kMaxAwaitedHeads) drop_oldest();
        auto connection = std::make_shared<Connection>();
        connection->fd.reset(fd);
        connection->head = std::make_unique<RequestHead>(server_.rules_.header_check);
        connection->deadline = now + server_.rules_.head_wait;
        waiting_.push_back(std::move(connection));
    }
}

// One recv per round keeps a busy client from holding the thread; poll reports the socket again if
// more is left.
void GatedServer::Gate::read_from(std::size_t index, Clock::time_point now) {
    Connection& connection = *waiting_[index];
    char chunk[kReadChunk];
    const auto got = ::recv(connection.fd.get(), chunk, sizeof chunk, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (got <= 0) {
        // `connection` may dangle after this erase, hence the immediate return.
        waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(index));
        return;
    }
    if (connection.draining) {
        connection.drained += static_cast<std::size_t>(got);
        // The drain's deadline is not renewed by new bytes. With full 16 KiB chunks, the 16th
        // reaches exactly 256 KiB and is still allowed; the 17th ends the connection.
        if (connection.drained > kDrainLimit) waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(index));
        return;
    }
    settle(index, connection.head->take(std::string_view(chunk, static_cast<std::size_t>(got))), now);
}

void GatedServer::Gate::settle(std::size_t index, RequestHead::State state, Clock::time_point now) {
    Connection& connection = *waiting_[index];
    switch (state) {
        // The deadline stays where it was, so sending a few bytes at a time wins no extra time.
        case RequestHead::State::reading: return;
        case RequestHead::State::too_large:
            refuse(
                connection, 431, "Request Header Fields Too Large",
                fmt::format("This request's headers are too large: Tolvane takes at most {} KiB and {} lines of them.",
                            kMaxRequestHead / 1024, kMaxRequestHeaderLines),
                now);
            return;
        case RequestHead::State::refused: refuse(connection, 403, "Forbidden", "Forbidden", now); return;
        case RequestHead::State::complete: break;
    }
    // Taken out of the list before the task is queued, so the gate no longer polls or expires a
    // socket that a worker is reading.
    std::shared_ptr<Connection> taken = std::move(waiting_[index]);
    waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(index));
    // The lane rule runs on the gate's thread, so a slow one delays every waiting connection.
    const RequestLane lane =
        server_.rules_.lane ? server_.rules_.lane(taken->head->method(), taken->head->target()) : RequestLane::general;
    GatedServer& server = server_;
    // The task's shared pointer keeps the connection and its descriptor open until the worker is
    // done.
    server.pool_->enqueue([&server, taken] { server.serve_request(taken); }, lane);
}

// The connection stays in the waiting list as a draining one. Closing it with input still unread
// would make TCP send a reset, which can discard the answer before the client reads it.
void GatedServer::Gate::refuse(Connection& connection, int status, std::string_view reason, const std::string& text,
                               Clock::time_point now) {
    const std::string answer = fmt::format(
        "HTTP/1.1 {} {}\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: {}\r\n"
        "Connection: close\r\n\r\n{}",
        status, reason, text.size(), text);
    // A refusal is small: what the socket does not take at once is lost
    // with the connection.
    [[maybe_unused]] const auto sent =
        ::send(connection.fd.get(), answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(connection.fd.get(), SHUT_WR);
    connection.head.reset();
    connection.draining = true;
    connection.deadline = now + kDrainWait;
}

void GatedServer::Gate::run(int listening) {
    // The gate owns the listening socket from here on. It must not block, because accept_all calls
    // accept4 until nothing is left.
    listening_.reset(listening);
    ::fcntl(listening, F_SETFL, ::fcntl(listening, F_GETFL) | O_NONBLOCK);
    std::vector<pollfd> polled;
    while (!stopping()) {
        take_returned();
        auto now = Clock::now();
        std::erase_if(waiting_, [&](const auto& c) { return c->deadline <= now; });

        polled.clear();
        polled.push_back({wake_.get(), POLLIN, 0});
        const bool accepting = now >= accept_paused_until_;
        // poll ignores a negative descriptor. The slot is kept during a pause so that `polled[2 +
        // i]` still belongs to `waiting_[i]`.
        polled.push_back({accepting ? listening_.get() : -1, POLLIN, 0});
        Clock::time_point next = accepting ? Clock::time_point::max() : accept_paused_until_;
        for (const auto& c : waiting_) {
            polled.push_back({c->fd.get(), POLLIN, 0});
            next = std::min(next, c->deadline);
        }
        int timeout_ms = -1;
        if (next != Clock::time_point::max()) {
            // Rounded up: 0.4 ms cut down to 0 would make the loop spin until the deadline, while
            // 1 ms sleeps past it. With no deadline at all, -1 waits until something happens.
            timeout_ms = static_cast<int>(
                std::chrono::ceil<std::chrono::milliseconds>(std::max(next - now, Clock::duration::zero())).count());
        }
        const int ready = ::poll(polled.data(), polled.size(), timeout_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;
            diagnose("the browser host stopped accepting connections: {}", std::strerror(errno));
            break;
        }
        if (polled[0].revents != 0) {
            // Reading resets the counter to zero; left alone, it would make each later poll return
            // at once.
            std::uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read(wake_.get(), &count, sizeof count);
        }
        now = Clock::now();
        // From the end, so that a connection leaving the list moves none not yet read.
        for (std::size_t i = waiting_.size(); i-- > 0;) {
            if (polled[2 + i].revents != 0) read_from(i, now);
        }
        // Comes after the reads because accept_all adds to and may drop from `waiting_`, which
        // would break the match with `polled`.
        if (accepting && polled[1].revents != 0) accept_all(now);
    }
    waiting_.clear();
    listening_.reset();
    std::lock_guard lock(mutex_);
    returned_.clear();
}

GatedServer::GatedServer(std::size_t workers, std::size_t reserve, std::size_t max_streams)
    : pool_(std::make_unique<ConnectionPool>(workers, reserve, max_streams)), gate_(std::make_unique<Gate>(*this)) {}

// Defined here, where Gate is a complete type, as the unique_ptr needs in order to delete it.
GatedServer::~GatedServer() = default;

void GatedServer::set_rules(GateRules rules) {
    rules_ = std::move(rules);
    // What the answers' Keep-Alive header tells the client.
    set_keep_alive_max_count(kKeepAliveRequests);
    // Cut to whole seconds but never announced as 0: 10'000 ms gives 10, and 500 ms gives 0,
    // raised to 1.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(rules_.head_wait).count();
    set_keep_alive_timeout(std::max<time_t>(1, seconds));
}

void GatedServer::serve() {
    const socket_t listening = svr_sock_;
    if (listening == INVALID_SOCKET) return;
    gate_->run(listening);
    // The gate has ended by now, so it queues no more requests while the workers finish.
    pool_->shutdown();
}

void GatedServer::close() {
    // Event streams end once the server's socket reads as gone; the gate
    // closes the socket itself when it stops.
    svr_sock_ = INVALID_SOCKET;
    gate_->stop();
}

void GatedServer::serve_request(std::shared_ptr<Connection> connection) {
    GateStream stream(connection->fd.get(), connection->head->release_bytes());
    connection->head.reset();
    // Counts this request too: the 100th makes `served` 100 and is answered as the connection's
    // last.
    const bool last = ++connection->served >= kKeepAliveRequests;
    bool closed = false;
    const bool answered = process_request(stream, last, closed, nullptr);
    if (!answered || closed || last || svr_sock_ == INVALID_SOCKET) return;
    // Bytes the library left over are scanned at once, so a request sent right behind this one can
    // be complete before the gate sees the connection.
    connection->head = std::make_unique<RequestHead>(rules_.header_check, std::move(stream).unread());
    gate_->give_back(std::move(connection));
}

}  // namespace tolvane::platform
