// The Ableton Live reader over a generated set of about 200 MB uncompressed,
// beside `zcat FILE | wc -c` of the same file; and the FL Studio reader over
// a 10 MB project, beside reading its bytes.
//
// Run: /path/to/build/tests/tolvane_bench --benchmark_filter='LiveSet|FlStudio'

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "core/parse/file_bytes.h"
#include "core/parse/gzip_file.h"
#include "core/parse/readers.h"
#include "tests/fixtures/binary_sessions.h"
#include "tests/fixtures/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tolvane::testing::TempDir;

// 10 << 20 is 10,485,760 bytes. The figure is both the size asked of the generator and the bytes
// per iteration that the two FL Studio benchmarks report, so changing it here keeps them in step.
constexpr std::size_t kFlBytes = std::size_t{10} << 20;

// Members are built in the order they are declared, so the folder exists before the constructor
// body writes the set into it.
struct LiveSetFile {
    TempDir dir{"bench-live"};
    fs::path path;
    std::size_t xml_bytes = 0;
    LiveSetFile() {
        // 16 tracks of 220,000 automation events each: about 200 MB of XML.
        const std::string xml =
            tolvane::testing::live_set_xml({.tracks = 16, .clips = 8, .locators = 32, .automation = 220'000});
        // Taken before compression, because the Live benchmarks report throughput against the
        // uncompressed XML. The text itself is freed when the constructor ends.
        xml_bytes = xml.size();
        path = dir.write_file("Set.als", tolvane::testing::gzip(xml));
    }
};

const LiveSetFile& live_set() {
    // Built on the first call and then shared, so a run whose filter leaves out the Live
    // benchmarks doesn't generate the set, and those that run read the same file.
    static const LiveSetFile file;
    return file;
}

struct FlFile {
    TempDir dir{"bench-flp"};
    // This initialiser uses `dir`, so `dir` must stay declared above it.
    fs::path path = dir.write_file("Beat.flp", tolvane::testing::fl_project_bytes(kFlBytes));
};

const FlFile& fl_project() {
    static const FlFile file;
    return file;
}

void BM_LiveSetReader200MB(benchmark::State& state) {
    // Fetched before the loop, so generating the set is not timed.
    const LiveSetFile& set = live_set();
    for (auto _ : state) benchmark::DoNotOptimize(tolvane::read_ableton_session(set.path));
    state.counters["xml_bytes"] = static_cast<double>(set.xml_bytes);
    // With 5 iterations over 200 MB of XML this reports 1,000 MB processed.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * set.xml_bytes));
}

// The decompression step alone, to show what the XML walk adds.
void BM_LiveSetGunzipOnly(benchmark::State& state) {
    const LiveSetFile& set = live_set();
    for (auto _ : state) {
        benchmark::DoNotOptimize(tolvane::gunzip_file(set.path, tolvane::kMaxLiveSetBytes, "decompressing .als"));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * set.xml_bytes));
}

void BM_LiveSetZcatWcReference(benchmark::State& state) {
    const LiveSetFile& set = live_set();
    // The quotes make the shell take a path with spaces as one word.
    const std::string command = fmt::format("zcat '{}' | wc -c", set.path.string());
    for (auto _ : state) {
        std::FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) {
            // The library needs the loop to be left after this call; going on would also read from
            // a null pipe.
            state.SkipWithError("popen failed");
            break;
        }
        // `wc -c` prints a single number once its input has ended, so the read below waits for the
        // whole decompression.
        char line[64] = {};
        benchmark::DoNotOptimize(std::fgets(line, sizeof line, pipe));
        ::pclose(pipe);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * set.xml_bytes));
}

void BM_FlStudioReader10MB(benchmark::State& state) {
    const FlFile& project = fl_project();
    for (auto _ : state) benchmark::DoNotOptimize(tolvane::read_fl_project(project.path));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFlBytes));
}

void BM_FlStudioReadBytesReference(benchmark::State& state) {
    const FlFile& project = fl_project();
    // Reads the same file as the reader benchmark, so the gap between the two is what parsing
    // costs.
    for (auto _ : state) benchmark::DoNotOptimize(tolvane::read_file_bytes(project.path));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFlBytes));
}

}  // namespace

BENCHMARK(BM_LiveSetReader200MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveSetGunzipOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveSetZcatWcReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlStudioReader10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlStudioReadBytesReference)->Unit(benchmark::kMillisecond);
