// Walking a library into the index beside `find` listing the same tree (the
// reference), in the same run, over two generated libraries:
//   /0: 100,000 files of which 20,000 are session files (2,000 projects of
//       10 sessions and 39 media files);
//   /1: 110,000 files of which 100,000 are session files (2,000 projects of
//       50 sessions and 4 media files).
// Also the watcher's walk of the first library (a watch on every folder),
// and the first walk in a process beside the later ones.
//
//   build/tests/tolvane_bench --benchmark_filter=Scan
//
// Each iteration times `find` over the tree, then the walk up to where a
// scan reports its end; both run on a warm page cache. The checkpoint that
// follows the report is timed apart (checkpoint_ms). The counters give the
// two times and their ratio (walk_per_find), the fastest of each
// (best_walk_per_find), and for a first walk the size of the index and of
// its write-ahead log.
// TOLVANE_BENCH_LIBRARIES keeps the libraries between runs
// (tests/fixtures/bench_library.h).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/index/database.h"
#include "core/scan/root_walk.h"
#include "core/scan/scan_paths.h"
#include "platform/file_watcher.h"
#include "tests/fixtures/bench_library.h"
#include "tests/fixtures/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace tolvane;
using Clock = std::chrono::steady_clock;

using Library = testing::BenchLibrary;

// Made once per run and removed at exit (unless kept).
Library& library(std::int64_t which) {
    if (which == 0) {
        static Library lib = testing::bench_library(testing::GeneratedLibraryShape{}, "files-100k");
        return lib;
    }
    static Library lib = testing::bench_library(testing::GeneratedLibraryShape{110'000, 100'000, 55}, "sessions-100k");
    return lib;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double time_find(const fs::path& root) {
    const std::string command = "find '" + root.string() + "' > /dev/null";
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "tolvane: find failed\n");
    return seconds_since(start);
}

double megabytes(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    return ec ? 0.0 : static_cast<double>(size) / 1e6;
}

// `rescan` false: every iteration walks into a new, empty index (first scan);
// true: into an index that already holds every row (a later scan).
void walk_beside_find(benchmark::State& state, bool rescan) {
    Library& lib = library(state.range(0));
    testing::TempDir index_dir("scan-bench-index");
    std::unique_ptr<Database> kept;
    if (rescan) {
        kept = std::make_unique<Database>(open_index_db(index_dir / "index.sqlite"));
        index_root(*kept, lib.root, 1, walk_always_continues);
    }
    double find_total = 0;
    double walk_total = 0;
    double checkpoint_total = 0;
    double find_best = 1e9;
    double walk_best = 1e9;
    std::int64_t stamp = 2;
    int runs = 0;
    for (auto _ : state) {
        std::unique_ptr<Database> fresh;
        if (!rescan) {
            state.PauseTiming();
            fs::remove_all(index_dir / "fresh");
            fresh = std::make_unique<Database>(open_index_db(index_dir / "fresh" / "index.sqlite"));
            state.ResumeTiming();
        }
        const double find = time_find(lib.root);
        find_total += find;
        find_best = std::min(find_best, find);
        Database& db = rescan ? *kept : *fresh;
        const auto start = Clock::now();
        // Up to where a scan reports its end; the checkpoint follows that.
        const ScanStats stats = walk_root(db, lib.root, stamp++, walk_always_continues);
        const double walk = seconds_since(start);
        const auto checkpoint_start = Clock::now();
        checkpoint_after_walk(db);
        checkpoint_total += seconds_since(checkpoint_start);
        walk_total += walk;
        walk_best = std::min(walk_best, walk);
        state.SetIterationTime(walk);
        ++runs;
        if (!rescan) {
            // The log is never restarted during a walk: its size is what
            // the walk wrote to it.
            state.counters["log_mb"] = megabytes(index_dir / "fresh" / "index.sqlite-wal");
            state.counters["index_mb"] = megabytes(index_dir / "fresh" / "index.sqlite");
        }
        if (stats.sessions != lib.shape.sessions) state.SkipWithError("the walk missed sessions");
    }
    state.counters["files"] = static_cast<double>(lib.shape.files);
    state.counters["sessions"] = static_cast<double>(lib.shape.sessions);
    state.counters["find_ms"] = find_total / runs * 1000.0;
    state.counters["walk_ms"] = walk_total / runs * 1000.0;
    state.counters["walk_per_find"] = walk_total / find_total;
    state.counters["checkpoint_ms"] = checkpoint_total / runs * 1000.0;
    // The fastest of each, for a machine whose load comes and goes.
    state.counters["best_walk_per_find"] = walk_best / find_best;
}

void BM_ScanFirstWalkBesideFind(benchmark::State& state) { walk_beside_find(state, false); }
void BM_ScanRescanBesideFind(benchmark::State& state) { walk_beside_find(state, true); }

BENCHMARK(BM_ScanFirstWalkBesideFind)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScanRescanBesideFind)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The first walk in a process beside the later ones. A first walk
// takes its memory fresh from the system and faults it in page by page;
// later ones reuse what the first gave back. Each iteration starts this
// program again (the run below, alone) so that its first walk is a first
// one: three first walks of the second library into new indexes, one after
// another. Counters: the first walk's time, the mean of the two later ones,
// the first's extra time, and the pages each faulted in (of the last run).
// Pages the process faulted in so far (the walk's threads included).
long minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

constexpr const char* kFreshRootVariable = "TOLVANE_BENCH_FRESH_WALK_ROOT";
constexpr const char* kFreshReportVariable = "TOLVANE_BENCH_FRESH_WALK_REPORT";

void BM_ScanWalksOfAFreshProcess(benchmark::State& state) {
    const char* root = std::getenv(kFreshRootVariable);
    const char* report = std::getenv(kFreshReportVariable);
    if (root == nullptr || report == nullptr) {
        state.SkipWithError("run by BM_ScanFirstWalkInProcessBesideLater only");
        return;
    }
    for (auto _ : state) {
        testing::TempDir index_dir("scan-bench-fresh");
        std::vector<double> walks;
        std::vector<long> faults;
        for (int i = 0; i < 3; ++i) {
            Database db = open_index_db(index_dir / std::to_string(i) / "index.sqlite");
            const long faults_before = minor_faults();
            const auto start = Clock::now();
            walk_root(db, root, 1, walk_always_continues);
            walks.push_back(seconds_since(start));
            faults.push_back(minor_faults() - faults_before);
            state.SetIterationTime(walks.back());
            checkpoint_after_walk(db);
        }
        std::FILE* out = std::fopen(report, "w");
        if (out == nullptr) {
            state.SkipWithError("cannot write the report");
            return;
        }
        std::fprintf(out, "%f %f %f %ld %ld\n", walks[0], walks[1], walks[2], faults[0], (faults[1] + faults[2]) / 2);
        std::fclose(out);
    }
}
BENCHMARK(BM_ScanWalksOfAFreshProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ScanFirstWalkInProcessBesideLater(benchmark::State& state) {
    Library& lib = library(1);
    testing::TempDir report_dir("scan-bench-fresh-report");
    const fs::path report = report_dir / "walks.txt";
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    const std::string command = std::string(kFreshRootVariable) + "='" + lib.root.string() + "' " +
                                kFreshReportVariable + "='" + report.string() + "' '" + self.string() +
                                "' --benchmark_filter='^BM_ScanWalksOfAFreshProcess/' > /dev/null";
    std::vector<double> firsts;
    std::vector<double> laters;
    for (auto _ : state) {
        fs::remove(report, ec);
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("the fresh process failed");
            return;
        }
        double first = 0, second = 0, third = 0;
        long first_faults = 0, later_faults = 0;
        std::FILE* in = std::fopen(report.c_str(), "r");
        const bool read = in != nullptr && std::fscanf(in, "%lf %lf %lf %ld %ld", &first, &second, &third,
                                                       &first_faults, &later_faults) == 5;
        if (in != nullptr) std::fclose(in);
        if (!read) {
            state.SkipWithError("the fresh process reported nothing");
            return;
        }
        firsts.push_back(first);
        laters.push_back((second + third) / 2);
        state.counters["first_walk_faults"] = static_cast<double>(first_faults);
        state.counters["later_walk_faults"] = static_cast<double>(later_faults);
        state.SetIterationTime(first);
    }
    auto median_ms = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2] * 1000.0;
    };
    state.counters["first_walk_ms"] = median_ms(firsts);
    state.counters["later_walk_ms"] = median_ms(laters);
    state.counters["first_extra_ms"] = median_ms(firsts) - median_ms(laters);
    state.counters["sessions"] = static_cast<double>(lib.shape.sessions);
}
BENCHMARK(BM_ScanFirstWalkInProcessBesideLater)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The watcher's walk over the first library (a watch on every folder, as
// add_root has it) beside `find` over the same tree.
void BM_ScanWatcherWalkBesideFind(benchmark::State& state) {
    Library& lib = library(0);
    double find_total = 0;
    double walk_total = 0;
    int runs = 0;
    for (auto _ : state) {
        find_total += time_find(lib.root);
        const auto start = Clock::now();
        auto watcher = platform::create_file_watcher(std::make_shared<platform::WatchChannel>());
        if (watcher->watch_recursive(lib.root, kMaxWalkDepth) != platform::FileWatcher::Outcome::Watched) {
            state.SkipWithError("the system's budget of watches is too small for the library");
            return;
        }
        const double walk = seconds_since(start);
        watcher.reset();
        walk_total += walk;
        state.SetIterationTime(walk);
        ++runs;
    }
    state.counters["find_ms"] = find_total / runs * 1000.0;
    state.counters["walk_ms"] = walk_total / runs * 1000.0;
    state.counters["walk_per_find"] = walk_total / find_total;
}
BENCHMARK(BM_ScanWatcherWalkBesideFind)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
