// Walking a library into the index beside `find` listing the same tree, in
// the same run: a generated library of 100,000 files of which 20,000 are
// session files (2,000 projects of 10 sessions and 39 media files).
//
//   build/tests/tolvane_bench --benchmark_filter=Scan
//
// Each iteration times `find` over the tree, then the walk; both run on a
// warm page cache. The counters give the two times and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/index/database.h"
#include "core/scan/root_walk.h"
#include "tests/fixtures/library_builder.h"
#include "tests/fixtures/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace tolvane;
using Clock = std::chrono::steady_clock;

struct Library {
    testing::TempDir dir{"scan-bench"};
    testing::GeneratedLibrary shape;
    fs::path root;
};

// Made once per run and removed at exit.
Library& library() {
    static Library lib = [] {
        Library made;
        made.root = made.dir / "Library";
        made.shape = testing::generate_library(made.root, testing::GeneratedLibraryShape{});
        return made;
    }();
    return lib;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double time_find(const fs::path& root) {
    const std::string command = "find '" + root.string() + "' > /dev/null";
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "tolvane: find failed\n");
    return seconds_since(start);
}

// `rescan` false: every iteration walks into a new, empty index (first scan);
// true: into an index that already holds every row (a later scan).
void walk_beside_find(benchmark::State& state, bool rescan) {
    Library& lib = library();
    testing::TempDir index_dir("scan-bench-index");
    std::unique_ptr<Database> kept;
    if (rescan) {
        kept = std::make_unique<Database>(open_index_db(index_dir / "index.sqlite"));
        index_root(*kept, lib.root, 1, walk_always_continues);
    }
    double find_total = 0;
    double walk_total = 0;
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
        find_total += time_find(lib.root);
        const auto start = Clock::now();
        const ScanStats stats = index_root(rescan ? *kept : *fresh, lib.root, stamp++, walk_always_continues);
        const double walk = seconds_since(start);
        walk_total += walk;
        state.SetIterationTime(walk);
        ++runs;
        if (stats.sessions != lib.shape.sessions) state.SkipWithError("the walk missed sessions");
    }
    state.counters["files"] = static_cast<double>(lib.shape.files);
    state.counters["sessions"] = static_cast<double>(lib.shape.sessions);
    state.counters["find_ms"] = find_total / runs * 1000.0;
    state.counters["walk_ms"] = walk_total / runs * 1000.0;
    state.counters["walk_per_find"] = walk_total / find_total;
}

void BM_ScanFirstWalkBesideFind(benchmark::State& state) { walk_beside_find(state, false); }
void BM_ScanRescanBesideFind(benchmark::State& state) { walk_beside_find(state, true); }

BENCHMARK(BM_ScanFirstWalkBesideFind)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScanRescanBesideFind)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
