// The gRPC channel of the Pro Tools client: the one file that includes gRPC
// headers, so their cost stays here.
#include <condition_variable>
#include <mutex>

#include <fmt/format.h>
#include <grpc/support/log.h>
#include <grpcpp/channel.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/support/byte_buffer.h>

#include "base/diagnostics.h"
#include "base/error.h"
#include "core/connect/ptsl/ptsl_channel.h"

namespace tolvane::ptsl {

namespace {

// gRPC's own log lines go where every diagnostic of the program goes.
void log_through_diagnostics(gpr_log_func_args* args) { diagnose("gRPC: {}", args->message); }

// A deadline already past gives zero time left, so the call ends at once instead of getting a
// negative span. One 800 ms ahead becomes gRPC's now plus 800000 microseconds.
gpr_timespec to_gpr(PtslClock::time_point t) {
    // gRPC deadlines on the steady clock, counted from now.
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(t - PtslClock::now());
    const auto micros = std::max<std::int64_t>(left.count(), 0);
    return gpr_time_add(gpr_now(GPR_CLOCK_MONOTONIC), gpr_time_from_micros(micros, GPR_TIMESPAN));
}

std::string target_of(const PtslEndpoint& endpoint) {
    if (endpoint.ipv6) return fmt::format("ipv6:[{}]:{}", endpoint.host, endpoint.port);
    if (endpoint.host.find_first_not_of("0123456789.") == std::string::npos) {
        return fmt::format("ipv4:{}:{}", endpoint.host, endpoint.port);
    }
    return fmt::format("dns:///{}:{}", endpoint.host, endpoint.port);
}

// The address as error texts show it, without the scheme that target_of adds.
std::string address_text(const PtslEndpoint& endpoint) {
    return endpoint.ipv6 ? fmt::format("[{}]:{}", endpoint.host, endpoint.port)
                         : fmt::format("{}:{}", endpoint.host, endpoint.port);
}

class GrpcChannel final : public PtslChannel {
public:
    // The parameter is empty after the move, so stub_ is built from the member; channel_ must stay
    // declared before stub_ for that.
    explicit GrpcChannel(std::shared_ptr<grpc::Channel> channel) : channel_(std::move(channel)), stub_(channel_) {}

    std::optional<std::string> not_ready() override {
        // Passing false only looks at the state and starts no connection. An idle or failing
        // channel still counts as ready here; the call itself then reports any trouble.
        if (channel_->GetState(false) == GRPC_CHANNEL_SHUTDOWN) return std::string("the channel has shut down");
        return std::nullopt;
    }

    // Makes gRPC's callback call blocking. The callback writes to locals of this function by
    // reference, so the function must not return before it has run.
    std::variant<std::string, CallFailure> unary(const std::string& method, std::string_view message,
                                                 PtslClock::time_point deadline) override {
        grpc::Slice slice(message.data(), message.size());
        grpc::ByteBuffer request(&slice, 1);
        grpc::ByteBuffer reply;
        grpc::ClientContext context;
        context.set_deadline(to_gpr(deadline));

        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        grpc::Status status;
        stub_.UnaryCall(&context, method, grpc::StubOptions(), &request, &reply, [&](grpc::Status s) {
            std::lock_guard lock(mutex);
            status = std::move(s);
            done = true;
            // Notifying under the lock keeps the waiter from returning, and so from destroying the
            // condition variable, while notify_one still uses it.
            finished.notify_one();
        });
        {
            std::unique_lock lock(mutex);
            // There is no time-out here: the context's deadline ends the call, and the callback
            // then runs with DEADLINE_EXCEEDED.
            finished.wait(lock, [&] { return done; });
        }
        if (!status.ok()) {
            return CallFailure{status.error_message(), status.error_code() == grpc::StatusCode::DEADLINE_EXCEEDED};
        }
        std::vector<grpc::Slice> slices;
        if (!reply.Dump(&slices).ok()) return CallFailure{"the reply could not be read", false};
        std::string bytes;
        bytes.reserve(reply.Length());
        // A reply may arrive in several slices, so they are joined in order.
        for (const auto& s : slices) bytes.append(reinterpret_cast<const char*>(s.begin()), s.size());
        return bytes;
    }

private:
    std::shared_ptr<grpc::Channel> channel_;
    grpc::GenericStub stub_;
};

}  // namespace

std::unique_ptr<PtslChannel> connect_grpc_channel(const PtslEndpoint& endpoint, PtslClock::time_point deadline) {
    static std::once_flag routed;
    std::call_once(routed, [] { gpr_set_log_function(log_through_diagnostics); });
    grpc::ChannelArguments args;
    args.SetMaxReceiveMessageSize(static_cast<int>(kMaxReplyBytes));
    args.SetMaxSendMessageSize(-1);
    // A channel of its own connections: a new channel after a failure must
    // not inherit the old one's back-off and wait for it.
    args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    // One attempt per call: a failed call is reported, never repeated.
    args.SetInt(GRPC_ARG_ENABLE_RETRIES, 0);
    auto channel = grpc::CreateCustomChannel(target_of(endpoint), grpc::InsecureChannelCredentials(), args);

    const std::string where = address_text(endpoint);
    // A new channel is idle; passing true makes it start connecting.
    grpc_connectivity_state state = channel->GetState(true);
    for (;;) {
        if (state == GRPC_CHANNEL_READY) return std::make_unique<GrpcChannel>(std::move(channel));
        // The first failed attempt ends the wait, rather than sitting through gRPC's back-off
        // until the deadline.
        if (state == GRPC_CHANNEL_TRANSIENT_FAILURE || state == GRPC_CHANNEL_SHUTDOWN) {
            throw Error(fmt::format("could not connect to {}", where));
        }
        // Returns at once if the state has already moved on from the one passed in, so no change
        // is missed between the two calls; false means the deadline came first.
        if (!channel->WaitForStateChange(state, to_gpr(deadline))) {
            throw Error(fmt::format("no connection to {} in time", where));
        }
        state = channel->GetState(true);
    }
}

}  // namespace tolvane::ptsl
