#pragma once
// The one connection of the process to Pro Tools' scripting service, and the
// one operation that uses it: ptsl_send, a unary call with a command id and a
// JSON body. The channel is opened when a call needs it, kept for later
// calls, and forgotten together with the registration as soon as a call
// fails, so the next call connects and registers afresh.
//
// The holder of the client's lock (AppState::ptsl) is the only one who
// touches it; all Pro Tools calls therefore run one at a time.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "core/connect/ptsl/ptsl_channel.h"
#include "core/connect/ptsl/ptsl_messages.h"

namespace tolvane::ptsl {

inline constexpr std::string_view kMethodPath = "/ptsl.PTSL/SendGrpcRequest";

// Every wait of the client and the driver; tests shorten them.
struct PtslTimings {
    // A connection attempt gives up after this.
    std::chrono::milliseconds connect_timeout{800};
    // A call gives up after this.
    std::chrono::milliseconds call_timeout{20'000};
    // Pause before each task-status request of a running task.
    std::chrono::milliseconds task_poll_interval{750};
    // A task still running after this much polling is given up.
    std::chrono::milliseconds task_poll_limit{std::chrono::hours(1)};
};

// The time limit of a whole operation ran out (the live poll's query).
class DeadlinePassed : public Error {
public:
    DeadlinePassed();
};

inline constexpr std::string_view kNotListeningText = "Pro Tools isn't listening for scripting";
inline constexpr std::string_view kDidNotAnswerText = "Pro Tools didn't answer in time";

struct PtslClient {
    explicit PtslClient(std::string address, PtslTimings timings = {}, PtslConnector connector = connect_grpc_channel);

    // "host:port" as read at start-up; never changed afterwards.
    const std::string address;
    PtslTimings timings;
    PtslConnector connect;

    std::unique_ptr<PtslChannel> channel;
    // Given by Pro Tools at registration; empty whenever `channel` is dropped.
    std::string session_id;
    // The end of the operation in progress, when its caller set one (see
    // ScopedDeadline); calls and pauses never run past it.
    std::optional<PtslClock::time_point> deadline;
    // When a call last went unanswered in its time (or a connection could
    // not be made in its time): callers that waited for the client since
    // then give up with it (see give_up_if_unanswered_since).
    std::optional<PtslClock::time_point> unanswered_at;

    // Drops the channel and the registration.
    void forget_connection();
};

// Sets the client's deadline for the life of the scope.
class ScopedDeadline {
public:
    ScopedDeadline(PtslClient& client, PtslClock::time_point deadline);
    ~ScopedDeadline();
    ScopedDeadline(const ScopedDeadline&) = delete;
    ScopedDeadline& operator=(const ScopedDeadline&) = delete;

private:
    PtslClient& client_;
    std::optional<PtslClock::time_point> previous_;
};

// Reads "host:port" the way the endpoint "http://host:port" is read: Error
// with the URI's fault when it is not one. Only this computer is accepted
// (127.0.0.0/8, ::1, localhost): the connection carries no encryption or
// login, so another host is refused with a sentence that says what to do.
PtslEndpoint parse_ptsl_address(const std::string& address);

// One call of the scripting method. Errors:
//   the address's fault (nothing changes);
//   "Pro Tools isn't listening for scripting" with the connection failure
//     as its cause (nothing changes);
//   "PTSL not ready: {}" when the cached channel cannot take calls (the
//     channel and registration are dropped, so the next call reconnects);
//   "Pro Tools: {}" with the status message of a failed call, including a
//     reply that does not decode (channel and registration dropped);
//   DeadlinePassed when the client's deadline ran out first.
Response ptsl_send(const PtslJson& body, PtslClient& client, std::int32_t command);

// For a caller that began waiting for the client's lock at `since` and now
// holds it: throws "Pro Tools didn't answer in time" when a call went
// unanswered meanwhile, so every caller queued behind a Pro Tools that
// stopped answering gives up with the one that found out, instead of each
// waiting out its own time-out in turn.
void give_up_if_unanswered_since(const PtslClient& client, PtslClock::time_point since);

// A failure of a call for the user to read: "Pro Tools: " and the text,
// unless the text already names Pro Tools (the call's own errors do), so the
// name is never said twice.
std::string protools_failure_text(const std::string& text);

}  // namespace tolvane::ptsl
