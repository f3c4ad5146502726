// A journalled move of 10,000 files (each op appended to the pending file
// and flushed to the disk) beside a plain rename loop over the same files.
//
// Run: /path/to/build/tests/tolvane_bench --benchmark_filter=Move10k

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/index/database.h"
#include "core/journal/file_ops.h"
#include "core/journal/journal.h"
#include "tests/fixtures/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tolvane::testing::TempDir;

constexpr int kFiles = 10'000;

// Ten thousand small files in `base`/src and an empty `base`/dst.
std::vector<fs::path> make_files(const fs::path& base) {
    std::vector<fs::path> files;
    files.reserve(kFiles);
    fs::create_directories(base / "src");
    fs::create_directories(base / "dst");
    for (int i = 0; i < kFiles; ++i) {
        files.push_back(base / "src" / fmt::format("take {:05}.wav", i));
        std::FILE* f = std::fopen(files.back().c_str(), "wb");
        if (f != nullptr) {
            std::fputs("RIFF", f);
            std::fclose(f);
        }
    }
    return files;
}

void BM_Move10kPlainRename(benchmark::State& state) {
    TempDir root("bench-rename");
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path base = root / fmt::format("round{}", round++);
        const auto files = make_files(base);
        state.ResumeTiming();
        for (const auto& f : files) {
            if (std::rename(f.c_str(), (base / "dst" / f.filename()).c_str()) != 0) state.SkipWithError("rename failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_Move10kJournalled(benchmark::State& state) {
    TempDir root("bench-journal");
    tolvane::Database db = tolvane::open_index_db(root / "data/index.sqlite");
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path base = root / fmt::format("round{}", round++);
        const auto files = make_files(base);
        state.ResumeTiming();
        auto journal = tolvane::journal_begin("Organize 10000 items", root / "data/journal-backups");
        for (const auto& f : files) tolvane::journal_move(journal, f, base / "dst" / f.filename());
        tolvane::journal_commit(db, std::move(journal));
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

BENCHMARK(BM_Move10kPlainRename)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Move10kJournalled)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
