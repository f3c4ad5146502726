// Backing up a project of 10,000 files into an empty target, and again when
// nothing changed, beside `cp -a` of the same tree into an empty folder.
//
// Run: /path/to/build/tests/tolvane_bench --benchmark_filter=Backup10k

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "core/backup/backup_run.h"
#include "tests/fixtures/library_builder.h"
#include "tests/fixtures/run_tool.h"
#include "tests/fixtures/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tolvane::testing::TempDir;

constexpr int kFiles = 10'000;
constexpr int kFilesPerFolder = 100;

// A project of 10,000 files in 100 folders, from 1 KiB to 16 KiB each
// (about 85 MB in all), with its project.json among them.
struct Project {
    // root has to stay before dir, whose initialiser uses it: members are set up in the order they
    // are declared.
    TempDir root{"bench-backup"};
    fs::path dir = root / "Library/Acme/Song";
    tolvane::ProjectMeta meta = tolvane::testing::sample_project_meta("3f2a9c1b-0000-4000-8000-000000000000", "Song");

    Project() {
        tolvane::testing::LibraryBuilder(root / "Library").project("Acme/Song", meta);
        std::string block(16 * 1024, 'x');
        // Starts at 1 because project.json is one of the 10,000 files: 9,999 takes and that record
        // make the total the first-run benchmark checks.
        for (int i = 1; i < kFiles; ++i) {
            const fs::path folder = dir / fmt::format("Audio {:02}", i / kFilesPerFolder);
            // A folder is made when its first take comes: take 100 opens "Audio 01". Take 1 opens
            // "Audio 00", as there is no take 0.
            if (i % kFilesPerFolder == 0 || i == 1) fs::create_directories(folder);
            // Take 15 gets 16 KiB, the whole block, and take 16 starts again at 1 KiB, so the
            // write never runs past the block.
            std::ofstream(folder / fmt::format("take {:05}.wav", i), std::ios::binary)
                .write(block.data(), static_cast<std::streamsize>(1024 * (1 + i % 16)));
        }
    }
};

Project& project() {
    // Built on the first call and kept, so the three benchmarks read the same tree.
    static Project instance;
    return instance;
}

tolvane::BackupCounts back_up(const fs::path& target) {
    Project& p = project();
    return tolvane::back_up_to_target(p.meta.id, p.dir, p.meta, target, [](const tolvane::BackupCounts&) {});
}

void BM_Backup10kFirstRun(benchmark::State& state) {
    TempDir drive("bench-backup-drive");
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new folder each round: one already filled would leave nothing to copy.
        const fs::path target = drive / fmt::format("round{}", round++);
        fs::create_directories(target);
        state.ResumeTiming();
        const auto counts = back_up(target);
        if (counts.files != static_cast<std::uint64_t>(kFiles)) state.SkipWithError("not every file was copied");
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_Backup10kUnchanged(benchmark::State& state) {
    TempDir drive("bench-backup-drive");
    // Fills the target before the timing starts, so the timed runs find nothing new.
    back_up(drive.path());
    for (auto _ : state) {
        const auto counts = back_up(drive.path());
        if (counts.files != 0) state.SkipWithError("an unchanged file was copied");
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_Backup10kCpArchive(benchmark::State& state) {
    TempDir drive("bench-backup-cp");
    const fs::path source = project().dir;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Not created here, unlike the first-run target: given an existing folder, cp would put
        // the tree inside it.
        const fs::path target = drive / fmt::format("round{}", round++);
        state.ResumeTiming();
        const auto result = tolvane::testing::run_tool({"cp", "-a", source.string(), target.string()});
        if (result.status != 0) state.SkipWithError(("cp -a failed: " + result.output).c_str());
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

// Wall-clock time, because cp works in a process of its own, whose CPU time this thread's figure
// would leave out.
BENCHMARK(BM_Backup10kCpArchive)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Backup10kFirstRun)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Backup10kUnchanged)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
