// Walking a library into the index beside `find` listing the same tree (the
// reference), in the same run, over two generated libraries:
//   /0: 100,000 files of which 20,000 are session files (2,000 projects of
//       10 sessions and 39 media files);
//   /1: 110,000 files of which 100,000 are session files (2,000 projects of
//       50 sessions and 4 media files).
// Also the watcher's walk of the first library (a watch on every folder).
//
//   build/tests/tolvane_bench --benchmark_filter=Scan
//
// Each iteration times `find` over the tree, then the walk up to where a
// scan reports its end; both run on a warm page cache. The checkpoint that
// follows the report is timed apart (checkpoint_ms). The counters give the two times and their ratio
// (walk_per_find), the fastest of each (best_walk_per_find), and for a
// first walk the size of the index and of its write-ahead log.
// TOLVANE_BENCH_LIBRARIES keeps the libraries between runs
// (tests/fixtures/bench_library.h).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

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
