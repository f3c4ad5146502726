// CPU cost of one tick of the live-status poll (bridge status file, process
// table, front window, and the change rule's comparison), beside listing
// /proc alone in the same run. A tick lists every process only every few
// ticks; the two tick figures are that tick and the ones between.
//
//   build/tests/tolvane_bench --benchmark_filter='LivePoll|ProcList'
//       --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <fstream>

#include "core/connect/bridge/bridge_status.h"
#include "core/live/live_poll.h"
#include "core/model/live_state.h"
#include "platform/processes.h"
#include "tests/fixtures/temp_dir.h"

namespace {

using namespace tolvane;

constexpr const char* kStatus =
    R"({"bridge":"1","time":1700000000,"project":{"name":"Mix","path":"/Music/Album/Mix.rpp","dirty":true,)"
    R"("playState":0,"playing":false,"recording":false,"tempo":120,"sampleRate":48000,"tracks":12,"cursor":3.5}})";

void run_ticks(benchmark::State& state, std::chrono::milliseconds full_refresh) {
    tolvane::testing::TempDir bridge("live-poll-bench");
    PollSources sources;
    sources.read_status = [dir = bridge.path()](SystemTime now) { return read_bridge_status_file(dir, now); };
    LivePollTimings timings;
    timings.full_refresh = full_refresh;
    LivePoller poller(std::move(sources), platform::own_process_id(), timings);
    LiveState live;
    apply_poll(live, poller.tick());  // the first tick always lists the processes
    for (auto _ : state) {
        state.PauseTiming();
        // Kept fresh as the bridge script keeps it.
        std::ofstream(bridge / "status.json", std::ios::trunc) << kStatus;
        state.ResumeTiming();
        const LiveState before = live;
        apply_poll(live, poller.tick());
        drop_non_finite_numbers(live);
        benchmark::DoNotOptimize(same_live_state(before, live));
    }
    state.counters["processes"] = static_cast<double>(poller.processes().size());
}

void BM_LivePollTickWithFullListing(benchmark::State& state) { run_ticks(state, std::chrono::milliseconds(0)); }
BENCHMARK(BM_LivePollTickWithFullListing);

void BM_LivePollTickBetweenListings(benchmark::State& state) { run_ticks(state, std::chrono::hours(1)); }
BENCHMARK(BM_LivePollTickBetweenListings);

void BM_ProcListAlone(benchmark::State& state) {
    std::size_t count = 0;
    for (auto _ : state) {
        const auto processes = platform::list_processes();
        count = processes.size();
        benchmark::DoNotOptimize(processes.data());
    }
    state.counters["processes"] = static_cast<double>(count);
}
BENCHMARK(BM_ProcListAlone);

}  // namespace
