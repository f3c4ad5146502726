#pragma once
// A fake Pro Tools scripting service for tests and benchmarks: a gRPC server
// on 127.0.0.1 (a free port) that answers the scripting method by command id
// with whatever a test scripts, and records what it was sent. No gRPC header
// is needed to use it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/connect/ptsl/ptsl_client.h"

namespace tolvane::testing {

// Client timings for tests: task polls without a real pause, and room for a
// loaded machine where a wait guards a connection or a call.
inline ptsl::PtslTimings test_ptsl_timings() {
    ptsl::PtslTimings t;
    t.connect_timeout = std::chrono::seconds(5);
    t.call_timeout = std::chrono::seconds(10);
    t.task_poll_interval = std::chrono::milliseconds(1);
    t.task_poll_limit = std::chrono::seconds(10);
    return t;
}

struct FakeHeader {
    std::string task_id;
    std::int32_t command = 0;
    std::int32_t status = 3;
    std::int32_t progress = 0;
    std::int32_t version = 0;
    std::string versioned_response_header_json;
};

// One answer to one request.
struct FakeReply {
    std::optional<FakeHeader> header = FakeHeader{};  // none: the reply has no field 1
    std::string body;                                 // response_body_json
    std::string error;                                // response_error_json
    // Sent as the reply message instead of an encoded Response.
    std::optional<std::string> raw;
    // A gRPC status (code, message) instead of any reply.
    std::optional<std::pair<int, std::string>> failure;
    // Answered after this long.
    std::chrono::milliseconds delay{0};
    // Answered only at release_hung(), or cancelled when the server stops.
    bool hang = false;

    // Status 3 (or another) with this body.
    static FakeReply done(std::string body = "", std::int32_t status = 3);
    // Status 4 with {"errors":[{"command_error_message": message}]}.
    static FakeReply failed(const std::string& message);
    // A task that goes on: the header's task id and a running status.
    static FakeReply task(std::string task_id, std::int32_t status = 1);
    static FakeReply without_header(std::string body = "");
    static FakeReply raw_bytes(std::string bytes);
    static FakeReply grpc_failure(int code, std::string message);

    FakeReply after(std::chrono::milliseconds wait) const;
    FakeReply hung() const;
};

// One request as the server received it, with its fields read by protobuf's
// own generated code.
struct SeenRequest {
    std::string bytes;
    bool decoded = false;
    std::int32_t command = 0;
    std::int32_t version = 0;
    std::string session_id;
    std::string task_id;
    std::string body;
    std::chrono::steady_clock::time_point at;
};

class FakeProTools {
public:
    FakeProTools();
    ~FakeProTools();
    FakeProTools(const FakeProTools&) = delete;
    FakeProTools& operator=(const FakeProTools&) = delete;

    // "127.0.0.1:PORT"; the port stays the same across restarts.
    std::string address() const;
    int port() const;

    // The standing answer to every request for `command`. Without one,
    // registration (70) answers a new session id "session-N" each time and
    // every other command status 3 with an empty body. A session id given
    // out before the clients were forgotten is refused (see forget_clients).
    void answer(int command, FakeReply reply);
    // What Pro Tools does on its side when it takes `command` (a Save As
    // writes the new session file), run before the request is answered.
    void on_command(int command, std::function<void(const SeenRequest&)> effect);
    // Answers used once each, in order, before the standing answer.
    void queue(int command, std::vector<FakeReply> replies);

    std::vector<SeenRequest> requests() const;
    std::vector<int> commands() const;
    std::size_t count(int command) const;
    // The bodies of the requests for `command`, in the order they came.
    std::vector<std::string> bodies_of(int command) const;
    void clear_requests();
    // Waits until at least `n` requests came in; false when they did not in time.
    bool wait_for_requests(std::size_t n, std::chrono::milliseconds wait = std::chrono::seconds(20)) const;
    // Waits until at least `n` requests for `command` came in.
    bool wait_for_command(int command, std::size_t n, std::chrono::milliseconds wait = std::chrono::seconds(20)) const;
    // The most requests it was answering at one moment.
    int max_in_flight() const;
    // Number of registrations answered so far.
    int registrations() const;

    // Answers every hung call with its reply.
    void release_hung();
    // Stops listening; calls in progress are cut off.
    void stop();
    // Listens again on the same port, knowing none of the clients that
    // registered before (as a Pro Tools started again).
    void restart();
    // What a client meets when Pro Tools restarted between two of its calls
    // and its connection came back by itself: the session ids given out so
    // far are answered "Client is not registered".
    void forget_clients();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Independent references made with protobuf's generated code.
std::string reference_response_bytes(const FakeReply& reply);
SeenRequest reference_decode_request(std::string_view bytes);
// A Response carrying a field the client does not know at every level.
std::string reference_response_with_unknown_fields(const FakeReply& reply);

// One unary call of the scripting method with grpc++ alone (no codec, no
// driver), for comparing costs: false when it failed.
class BareGrpcCaller {
public:
    explicit BareGrpcCaller(const std::string& address);
    ~BareGrpcCaller();
    bool call(const std::string& request_bytes, std::string& reply_bytes);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tolvane::testing
