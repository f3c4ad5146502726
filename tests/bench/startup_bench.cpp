// Time from starting the process to the answer of its first command: the
// real executable with the browser host, `app_info` over HTTP as soon as the
// address line appears. Once on an empty data folder (the first start
// creates the folder and the index) and once on a folder used before.
//
//   build/tests/tolvane_bench --benchmark_filter=StartToFirstAnswer
//       --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "tests/app/tolvane_process.h"
#include "tests/fixtures/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path tolvane_executable() {
    if (const char* given = std::getenv("TOLVANE_EXE")) return given;
    std::error_code ec;
    // The benchmark lives in <build>/tests; the program in <build>.
    return fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "tolvane";
}

// One start: returns the seconds from spawn to the answer, or a negative
// number when something failed.
double start_once(const tolvane::testing::TempDir& home, int run) {
    tolvane::testing::ProcessOptions options;
    options.executable = tolvane_executable();
    options.args = {"--browser", "--port", "0"};
    options.env = {{"XDG_DATA_HOME", home.path().string()}, {"XDG_RUNTIME_DIR", home.path().string()}};
    options.stderr_file = home / ("stderr-" + std::to_string(run) + ".txt");
    tolvane::testing::TolvaneProcess process(options);
    auto line = process.read_line(30s);
    auto at = line ? tolvane::testing::BrowserAddress::from_line(*line) : std::nullopt;
    if (!at) return -1;
    auto answer = tolvane::testing::call_ipc(*at, "app_info");
    const auto answered = std::chrono::steady_clock::now();
    if (answer.status != 200) return -1;
    process.signal(SIGTERM);
    process.wait_exit(10s);
    return std::chrono::duration<double>(answered - process.started()).count();
}

void BM_StartToFirstAnswerEmptyDataFolder(benchmark::State& state) {
    int run = 0;
    for (auto _ : state) {
        tolvane::testing::TempDir home("start");
        const double seconds = start_once(home, ++run);
        if (seconds < 0) {
            state.SkipWithError("tolvane did not answer");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_StartToFirstAnswerUsedDataFolder(benchmark::State& state) {
    tolvane::testing::TempDir home("start");
    int run = 0;
    if (start_once(home, ++run) < 0) {
        state.SkipWithError("tolvane did not answer");
        return;
    }
    for (auto _ : state) {
        const double seconds = start_once(home, ++run);
        if (seconds < 0) {
            state.SkipWithError("tolvane did not answer");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

BENCHMARK(BM_StartToFirstAnswerEmptyDataFolder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StartToFirstAnswerUsedDataFolder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
