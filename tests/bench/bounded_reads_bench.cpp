// Reading what other programs write, at sizes they should never reach: one
// long line from a helper's pipe (every byte looked at once, however the
// reads split it), and a bridge status file far past its bound (refused from
// its size, unread). References in the same run: copying the line's bytes
// through the pipe alone, and reading a status file of the usual size.
//
//   build/tests/tolvane_bench --benchmark_filter='LongLine|StatusFile'
//       --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <stop_token>
#include <string>
#include <thread>

#include "core/connect/bridge/bridge_status.h"
#include "platform/pipe_stream.h"
#include "tests/fixtures/temp_dir.h"

namespace {

using namespace tolvane;

constexpr std::size_t kLineBytes = std::size_t{64} << 20;

// Sends `bytes` through a pipe, read by `read` on this thread.
template <typename Read>
void through_pipe(const std::string& bytes, Read&& read) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    platform::UniqueFd reader(ends[0]);
    std::jthread writer([fd = platform::UniqueFd(ends[1]), &bytes] {
        std::string_view rest = bytes;
        while (!rest.empty()) {
            const ssize_t n = ::write(fd.get(), rest.data(), rest.size());
            if (n <= 0) return;
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
    });
    read(std::move(reader));
}

// A 64 MiB line, kept whole (the bound raised above it) so that the line
// reader's own work is what is measured.
void BM_PipeLongLine(benchmark::State& state) {
    const std::string line = std::string(kLineBytes, 'x') + "\n";
    for (auto _ : state) {
        std::size_t got = 0;
        through_pipe(line, [&](platform::UniqueFd fd) {
            platform::PipeReader reader(std::move(fd));
            std::stop_source never;
            reader.read_lines(
                never.get_token(),
                [&](std::string text) {
                    got += text.size();
                    return true;
                },
                2 * kLineBytes);
        });
        benchmark::DoNotOptimize(got);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_PipeLongLine)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: the same bytes through the pipe, read and dropped.
void BM_PipeLongLineCopyOnly(benchmark::State& state) {
    const std::string line = std::string(kLineBytes, 'x') + "\n";
    for (auto _ : state) {
        std::size_t got = 0;
        through_pipe(line, [&](platform::UniqueFd fd) {
            char buffer[65536];
            for (ssize_t n; (n = ::read(fd.get(), buffer, sizeof buffer)) > 0;) got += static_cast<std::size_t>(n);
        });
        benchmark::DoNotOptimize(got);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_PipeLongLineCopyOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// One poll of a status file of `state.range(0)` bytes, fresh.
void BM_StatusFile(benchmark::State& state) {
    tolvane::testing::TempDir bridge("bounded-status-bench");
    const std::string head = R"({"bridge":")";
    const std::string tail = R"(","time":5})";
    const auto size = static_cast<std::size_t>(state.range(0));
    bridge.write_file("status.json", head + std::string(size - head.size() - tail.size(), 'p') + tail);
    for (auto _ : state) {
        const SystemTime now = std::chrono::time_point_cast<SystemTime::duration>(std::chrono::system_clock::now());
        benchmark::DoNotOptimize(accept_bridge_status(read_bridge_status_file(bridge.path(), now), now));
    }
}
BENCHMARK(BM_StatusFile)->Arg(300)->Arg(64 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
