#pragma once
// A fake Ardour (or Mixbus) OSC server for tests: a UDP socket on
// 127.0.0.1 that records every message it receives and answers each
// "/strip/list" with the datagrams the test scripted, as Ardour's OSC
// control surface answers with one message per strip and "end_route_list".

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace tolvane::testing {

using OscValue = std::variant<std::int32_t, float, std::string, std::int64_t, double>;

// One OSC message with typed arguments, as Ardour sends them.
std::string osc_message(const std::string& address, const std::vector<OscValue>& arguments = {});
// A bundle of already encoded elements.
std::string osc_bundle(const std::vector<std::string>& elements);

// A strip message of the kind given ("AT", "MT", "B" ...).
std::string osc_strip(const std::string& kind, const std::string& name);
// The closing message, with the sample rate as its second argument when given.
std::string osc_end_route_list(const std::vector<OscValue>& after_kind = {});

class FakeArdour {
public:
    FakeArdour();
    ~FakeArdour();
    FakeArdour(const FakeArdour&) = delete;
    FakeArdour& operator=(const FakeArdour&) = delete;

    std::uint16_t port() const { return port_; }

    // What each "/strip/list" is answered with, datagram by datagram; none
    // keeps the server silent.
    void answer_strip_list_with(std::vector<std::string> datagrams);

    // The addresses received so far, in order.
    std::vector<std::string> received() const;
    std::size_t count_received(const std::string& address) const;
    bool wait_for_received(const std::string& address, std::size_t count,
                           std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

    // Sends `datagram` from the server's socket to 127.0.0.1:`port` now.
    void send_to(std::uint16_t port, const std::string& datagram) const;
    // Sends `datagram` to 127.0.0.1:`port` from another socket: another
    // program on this machine.
    static void send_from_elsewhere(std::uint16_t port, const std::string& datagram);

private:
    void serve(const std::stop_token& stop);

    int fd_ = -1;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> reply_;
    std::vector<std::string> received_;
    std::jthread thread_;
};

}  // namespace tolvane::testing
