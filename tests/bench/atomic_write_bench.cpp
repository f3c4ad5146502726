// One small file replaced with write_atomic in a folder that already holds
// N other files (a snapshot folder that grew over years). Each replacement
// first sweeps the folder for temporary files a killed writer left, so its
// cost grows with N; N = 0 is the reference in the same run.
//
// Run: build/tests/tolvane_bench --benchmark_filter=WriteAtomicBesideFiles

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "core/files/atomic_write.h"
#include "tests/fixtures/temp_dir.h"

namespace {

namespace fs = std::filesystem;

void BM_WriteAtomicBesideFiles(benchmark::State& state) {
    const tolvane::testing::TempDir dir("bench-atomic-write");
    for (int i = 0; i < state.range(0); ++i) {
        std::FILE* f = std::fopen((dir / fmt::format("Mix {:05}.rpp", i)).c_str(), "wb");
        if (f != nullptr) std::fclose(f);
    }
    const fs::path target = dir / "project.json";
    const std::string bytes(2048, 'x');
    for (auto _ : state) tolvane::write_atomic(target, bytes);
}
BENCHMARK(BM_WriteAtomicBesideFiles)->Arg(0)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMicrosecond);

}  // namespace
