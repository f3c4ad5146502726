/*
 * Encodes OSC messages and bundles byte by byte and plays an OSC server over UDP on the loopback
 * address. One background thread takes in datagrams, records their leading address string and, for
 * "/strip/list", copies the scripted datagrams and sends them back to the port that asked. Test
 * threads and that thread share the script and the record under one mutex. The reply is picked
 * when a request is taken in, so a test has to set its script before the client asks.
 */
#include "tests/support/fake_ardour.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace tolvane::testing {

namespace {

void put_u32(std::string& out, std::uint32_t value) {
    // OSC numbers go most significant byte first: 258 becomes the bytes 00 00 01 02.
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
}

void put_string(std::string& out, const std::string& text) {
    out += text;
    // An OSC string ends in at least one null and fills up to a multiple of four. "/reply" has 6
    // bytes and gets 2; a tag string of 4 bytes such as ",iii" gets 4 more, not none.
    out.append(4 - text.size() % 4, '\0');
}

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

void send_datagram(int fd, std::uint16_t port, const std::string& datagram) {
    const sockaddr_in to = loopback(port);
    ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

}  // namespace

std::string osc_message(const std::string& address, const std::vector<OscValue>& arguments) {
    std::string tags = ",";
    std::string data;
    // Tags and values grow side by side and are joined at the end, because the padded tag string
    // comes before the values and its length is known only after the last argument.
    for (const OscValue& value : arguments) {
        if (const auto* i = std::get_if<std::int32_t>(&value)) {
            tags += 'i';
            put_u32(data, static_cast<std::uint32_t>(*i));
        } else if (const auto* f = std::get_if<float>(&value)) {
            tags += 'f';
            put_u32(data, std::bit_cast<std::uint32_t>(*f));
        } else if (const auto* s = std::get_if<std::string>(&value)) {
            tags += 's';
            put_string(data, *s);
        } else if (const auto* h = std::get_if<std::int64_t>(&value)) {
            tags += 'h';
            put_u32(data, static_cast<std::uint32_t>(static_cast<std::uint64_t>(*h) >> 32));
            put_u32(data, static_cast<std::uint32_t>(*h));
        } else if (const auto* d = std::get_if<double>(&value)) {
            tags += 'd';
            const auto bits = std::bit_cast<std::uint64_t>(*d);
            put_u32(data, static_cast<std::uint32_t>(bits >> 32));
            put_u32(data, static_cast<std::uint32_t>(bits));
        }
    }
    std::string out;
    put_string(out, address);
    put_string(out, tags);
    return out + data;
}

std::string osc_bundle(const std::vector<std::string>& elements) {
    // The length is given because the null is part of the 8-byte bundle header; read as a plain C
    // string, it would stop at 7 bytes.
    std::string out("#bundle\0", 8);
    out.append(8, '\0');  // time tag: now
    for (const std::string& element : elements) {
        put_u32(out, static_cast<std::uint32_t>(element.size()));
        out += element;
    }
    return out;
}

std::string osc_strip(const std::string& kind, const std::string& name) {
    return osc_message("/reply", {kind, name, std::int32_t{2}, std::int32_t{2}, std::int32_t{0}, std::int32_t{0}});
}

std::string osc_end_route_list(const std::vector<OscValue>& after_kind) {
    std::vector<OscValue> arguments{std::string("end_route_list")};
    arguments.insert(arguments.end(), after_kind.begin(), after_kind.end());
    return osc_message("/reply", arguments);
}

FakeArdour::FakeArdour() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the system pick a free port, so servers in parallel tests do not collide;
    // getsockname below finds out which one it was.
    const sockaddr_in own = loopback(0);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&own), sizeof own) != 0) {
        throw std::runtime_error("the fake Ardour cannot bind");
    }
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &size);
    port_ = ntohs(bound.sin_port);
    // Started last, since serve uses fd_ at once.
    thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
}

FakeArdour::~FakeArdour() {
    thread_.request_stop();
    // The thread notices the stop after at most one poll timeout. It has to be gone before the
    // close, or it could poll a descriptor number that now belongs to something else.
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
}

void FakeArdour::answer_strip_list_with(std::vector<std::string> datagrams) {
    std::lock_guard guard(mutex_);
    reply_ = std::move(datagrams);
}

std::vector<std::string> FakeArdour::received() const {
    std::lock_guard guard(mutex_);
    return received_;
}

std::size_t FakeArdour::count_received(const std::string& address) const {
    const auto all = received();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), address));
}

bool FakeArdour::wait_for_received(const std::string& address, std::size_t count,
                                   std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (count_received(address) < count) {
        // Checked after the count, so even a limit of zero gets one look.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // between looks at the condition
    }
    return true;
}

void FakeArdour::send_to(std::uint16_t port, const std::string& datagram) const { send_datagram(fd_, port, datagram); }

void FakeArdour::send_from_elsewhere(std::uint16_t port, const std::string& datagram) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    send_datagram(fd, port, datagram);
    ::close(fd);
}

void FakeArdour::serve(const std::stop_token& stop) {
    std::string buffer(65'536, '\0');
    while (!stop.stop_requested()) {
        pollfd waiting{fd_, POLLIN, 0};
        // The 20 ms timeout lets the loop see a stop request while no datagram comes.
        if (::poll(&waiting, 1, 20) <= 0) continue;
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const ssize_t got = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &size);
        if (got <= 0) continue;
        // The buffer is not cleared between datagrams, so the search for the null is bounded by
        // the bytes just received. A bundle is recorded as "#bundle"; its elements are not
        // unpacked.
        const std::string address(buffer.data(), ::strnlen(buffer.data(), static_cast<std::size_t>(got)));
        std::vector<std::string> reply;
        {
            std::lock_guard guard(mutex_);
            // Recorded before any reply goes out, so a client that holds the reply finds its
            // request in received().
            received_.push_back(address);
            if (address == "/strip/list") reply = reply_;
        }
        // Sent from a copy with the mutex released, so tests can read or change the lists
        // meanwhile.
        for (const std::string& datagram : reply) send_datagram(fd_, ntohs(from.sin_port), datagram);
    }
}

}  // namespace tolvane::testing
