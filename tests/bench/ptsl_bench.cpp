// Round trip of one Pro Tools command (codec, client and driver over the
// gRPC channel) against the fake scripting service, beside a bare grpc++
// unary call carrying the same bytes to the same server in the same run.
//
//   build/tests/tolvane_bench --benchmark_filter='Ptsl|BareGrpc'
//       --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include "base/json.h"
#include "core/connect/ptsl/ptsl_catalogue.h"
#include "core/connect/ptsl/ptsl_driver.h"
#include "tests/support/fake_protools.h"

namespace {

using namespace tolvane;
using tolvane::testing::FakeProTools;
using tolvane::testing::FakeReply;

constexpr const char* kNameReply = R"({"session_name":"Night Drive"})";

FakeProTools& server() {
    static FakeProTools* fake = [] {
        auto* f = new FakeProTools();
        f->answer(ptsl::cmd::kSessionName, FakeReply::done(kNameReply));
        return f;
    }();
    return *fake;
}

void BM_PtslCommandRoundTrip(benchmark::State& state) {
    ptsl::PtslClient client(server().address(), tolvane::testing::test_ptsl_timings());
    ptsl::ptsl_run_command(nullptr, client, ptsl::cmd::kSessionName);  // connects and registers
    for (auto _ : state) {
        benchmark::DoNotOptimize(ptsl::ptsl_run_command(nullptr, client, ptsl::cmd::kSessionName));
    }
}
BENCHMARK(BM_PtslCommandRoundTrip)->UseRealTime();

void BM_BareGrpcUnary(benchmark::State& state) {
    ptsl::Request request;
    request.header.command = ptsl::cmd::kSessionName;
    request.header.version = ptsl::kProtocolVersion;
    request.header.session_id = "session-1";
    const std::string bytes = ptsl::encode_request_message(request);
    tolvane::testing::BareGrpcCaller caller(server().address());
    std::string reply;
    if (!caller.call(bytes, reply)) {
        state.SkipWithError("the fake server did not answer");
        return;
    }
    for (auto _ : state) {
        caller.call(bytes, reply);
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_BareGrpcUnary)->UseRealTime();

}  // namespace
