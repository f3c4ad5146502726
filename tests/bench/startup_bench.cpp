// Time from starting the process to the answer of its first command: the
// real executable with the browser host, `app_info` over HTTP as soon as the
// address line appears. Once on an empty data folder (the first start
// creates the folder and the index) and once on a folder used before.
//
// The reference, started in the same iterations: tolvane_empty_reference, a
// program that does nothing, linked to every library the program loads when
// it starts (all but the desktop module's). The counters give both times,
// their ratio (start_per_reference) and the shared objects each maps.
//
//   build/tests/tolvane_bench --benchmark_filter=StartToFirstAnswer
#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "tests/bench/bench_executable.h"
#include "tests/support/tolvane_process.h"
#include "tests/fixtures/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

fs::path bench_dir() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path();
}

using tolvane::bench::tolvane_executable;

fs::path reference_executable() {
    if (const char* given = std::getenv("TOLVANE_REFERENCE_EXE")) return given;
    return bench_dir() / "tolvane_empty_reference";
}

// The shared objects a running process has mapped.
std::size_t mapped_shared_objects(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> objects;
    for (std::string line; std::getline(maps, line);) {
        const auto slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string file = line.substr(slash);
        if (file.find(".so") != std::string::npos) objects.insert(file);
    }
    return objects.size();
}

struct Start {
    double seconds = -1;  // negative: something failed
    std::size_t shared_objects = 0;
};

Start start_once(const tolvane::testing::TempDir& home, int run) {
    auto options = tolvane::testing::browser_host_options(tolvane_executable(), home.path(),
                                                          home / ("stderr-" + std::to_string(run) + ".txt"));
    tolvane::testing::TolvaneProcess process(options);
    auto line = process.read_line(30s);
    auto at = line ? tolvane::testing::BrowserAddress::from_line(*line) : std::nullopt;
    if (!at) return {};
    auto answer = tolvane::testing::call_ipc(*at, "app_info");
    const auto answered = Clock::now();
    if (answer.status != 200) return {};
    Start start{std::chrono::duration<double>(answered - process.started()).count(),
                mapped_shared_objects(process.pid())};
    process.signal(SIGTERM);
    process.wait_exit(10s);
    return start;
}

// The reference runs to its end; it maps its objects and leaves.
Start reference_once(const tolvane::testing::TempDir& home) {
    tolvane::testing::ProcessOptions options;
    options.executable = reference_executable();
    options.stderr_file = home / "reference-stderr.txt";
    tolvane::testing::TolvaneProcess process(options);
    const auto code = process.wait_exit(30s);
    if (!code || *code != 0) return {};
    return {std::chrono::duration<double>(Clock::now() - process.started()).count(), 0};
}

// Objects the reference maps: the dynamic loader lists them without running it.
std::size_t reference_shared_objects(const tolvane::testing::TempDir& home) {
    const fs::path listing = home / "reference-objects.txt";
    const std::string command =
        "LD_TRACE_LOADED_OBJECTS=1 '" + reference_executable().string() + "' > '" + listing.string() + "'";
    if (std::system(command.c_str()) != 0) return 0;
    std::ifstream in(listing);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);) count += line.find(".so") != std::string::npos ? 1 : 0;
    return count;
}

void start_beside_reference(benchmark::State& state, bool used_folder) {
    tolvane::testing::TempDir home("start");
    int run = 0;
    if (used_folder && start_once(home, ++run).seconds < 0) {
        state.SkipWithError("tolvane did not answer");
        return;
    }
    double start_total = 0;
    double reference_total = 0;
    std::size_t objects = 0;
    for (auto _ : state) {
        const Start reference = reference_once(home);
        tolvane::testing::TempDir fresh("start-fresh");
        const Start start = start_once(used_folder ? home : fresh, ++run);
        if (start.seconds < 0 || reference.seconds < 0) {
            state.SkipWithError(start.seconds < 0 ? "tolvane did not answer" : "the reference did not run");
            return;
        }
        start_total += start.seconds;
        reference_total += reference.seconds;
        objects = start.shared_objects;
        state.SetIterationTime(start.seconds);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["start_ms"] = start_total / runs * 1000.0;
    state.counters["reference_ms"] = reference_total / runs * 1000.0;
    state.counters["start_per_reference"] = start_total / reference_total;
    state.counters["objects"] = static_cast<double>(objects);
    state.counters["reference_objects"] = static_cast<double>(reference_shared_objects(home));
}

void BM_StartToFirstAnswerEmptyDataFolder(benchmark::State& state) { start_beside_reference(state, false); }
void BM_StartToFirstAnswerUsedDataFolder(benchmark::State& state) { start_beside_reference(state, true); }

BENCHMARK(BM_StartToFirstAnswerEmptyDataFolder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_StartToFirstAnswerUsedDataFolder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace
