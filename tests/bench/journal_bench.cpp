// A journalled move of 10,000 files (each op appended to the pending file
// and flushed to the disk, then the batch committed) beside its reference in
// the same iteration: the same files renamed one by one, each rename
// followed by one line appended to a file and one fdatasync of it. A plain
// rename loop without any flush is shown too, for scale.
//
// Run: build/tests/tolvane_bench --benchmark_filter=Move10k
// The counter journal_per_reference is the figure.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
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
using Clock = std::chrono::steady_clock;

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

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The reference: rename, then one appended line made durable with fdatasync.
bool rename_with_synced_line(const std::vector<fs::path>& files, const fs::path& base, const fs::path& log) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    for (const auto& f : files) {
        const fs::path to = base / "dst" / f.filename();
        const std::string line =
            fmt::format("{{\"move\":{{\"from\":\"{}\",\"to\":\"{}\"}}}}\n", f.string(), to.string());
        ok = ok && std::rename(f.c_str(), to.c_str()) == 0;
        ok = ok && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        ok = ok && ::fdatasync(fd) == 0;
    }
    ::close(fd);
    return ok;
}

void BM_Move10kJournalledBesideRenameAndSyncedLine(benchmark::State& state) {
    TempDir root("bench-journal");
    tolvane::Database db = tolvane::open_index_db(root / "data/index.sqlite");
    fs::create_directories(root / "data/journal-backups");
    double reference_total = 0;
    double journal_total = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path reference_base = root / fmt::format("reference{}", round);
        const fs::path journal_base = root / fmt::format("round{}", round);
        ++round;
        const auto reference_files = make_files(reference_base);
        const auto files = make_files(journal_base);
        ::sync();
        state.ResumeTiming();

        auto start = Clock::now();
        if (!rename_with_synced_line(reference_files, reference_base,
                                     root / "data/journal-backups" / fmt::format("reference{}.log", round))) {
            state.SkipWithError("the reference loop failed");
            return;
        }
        const double reference = seconds_since(start);

        start = Clock::now();
        auto journal = tolvane::journal_begin("Organize 10000 items", root / "data/journal-backups");
        for (const auto& f : files) tolvane::journal_move(journal, f, journal_base / "dst" / f.filename());
        tolvane::journal_commit(db, std::move(journal));
        const double journalled = seconds_since(start);

        reference_total += reference;
        journal_total += journalled;
        state.SetIterationTime(journalled);
    }
    state.counters["reference_ms"] = reference_total / round * 1000.0;
    state.counters["journal_ms"] = journal_total / round * 1000.0;
    state.counters["journal_per_reference"] = journal_total / reference_total;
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
            if (std::rename(f.c_str(), (base / "dst" / f.filename()).c_str()) != 0)
                state.SkipWithError("rename failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

BENCHMARK(BM_Move10kJournalledBesideRenameAndSyncedLine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Move10kPlainRename)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
