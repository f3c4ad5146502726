// Creating an album project with 20 units (folders, a REAPER first session
// per unit, project.json, the index walk) beside its reference in the same
// iteration: the same folders and files made with plain file-system calls,
// with nothing indexed.
//
// Run: build/tests/tolvane_bench --benchmark_filter=CreateAlbum20
// The counter create_per_reference is the figure.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/index/database.h"
#include "core/templates/project_creation.h"
#include "tests/fixtures/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tolvane::testing::TempDir;
using Clock = std::chrono::steady_clock;

constexpr int kUnits = 20;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool write_text(const fs::path& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// The reference: the five folders, one folder and one small REAPER file per
// unit, and a project.json.
bool make_plainly(const fs::path& project) {
    for (const char* folder : {"Sessions", "Media", "References", "Bounces", "Deliverables", ".tolvane"}) {
        fs::create_directories(project / folder);
    }
    bool ok = true;
    for (int i = 1; i <= kUnits; ++i) {
        const fs::path unit = project / "Sessions" / fmt::format("{:02} Song {}", i, i);
        fs::create_directories(unit);
        ok = ok && write_text(unit / fmt::format("Song {}_v001.rpp", i),
                              "<REAPER_PROJECT 0.1 \"7.0\" 0\n  TEMPO 120 4 4\n  SAMPLERATE 48000 1 0\n"
                              "  RECORD_PATH \"Media\" \"\"\n>\n");
    }
    return ok && write_text(project / ".tolvane" / "project.json", "{}");
}

void BM_CreateAlbum20UnitsBesidePlainFolders(benchmark::State& state) {
    TempDir root("bench-create");
    tolvane::Database db = tolvane::open_index_db(root / "data/index.sqlite");
    const std::vector<tolvane::Template> templates = tolvane::builtin_templates();
    tolvane::CreateProjectInput input;
    input.root = (root / "Library").string();
    input.template_id = "music-album";
    input.client = "Ada";
    input.daw = "reaper";
    for (int i = 1; i <= kUnits; ++i) input.units.push_back(fmt::format("Song {}", i));
    double reference_total = 0;
    double create_total = 0;
    int round = 0;
    for (auto _ : state) {
        ++round;
        input.name = fmt::format("Album {}", round);
        auto start = Clock::now();
        if (!make_plainly(root / "Plain" / fmt::format("Album {}", round))) state.SkipWithError("reference failed");
        reference_total += seconds_since(start);
        start = Clock::now();
        benchmark::DoNotOptimize(tolvane::create_project(db, templates, input));
        create_total += seconds_since(start);
    }
    state.counters["reference_ms"] = reference_total * 1000 / round;
    state.counters["create_ms"] = create_total * 1000 / round;
    state.counters["create_per_reference"] = reference_total > 0 ? create_total / reference_total : 0;
}
BENCHMARK(BM_CreateAlbum20UnitsBesidePlainFolders)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
