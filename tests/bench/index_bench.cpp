// Index store figures: a scan's session upserts and the free-text search over
// a library of 100,000 sessions.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "core/index/database.h"
#include "core/index/projects.h"
#include "core/index/sessions.h"
#include "tests/fixtures/temp_dir.h"

using namespace tolvane;
using tolvane::testing::TempDir;

namespace {

// The rows are numbered 0 to 99,999 and the row number alone decides a row's content, so every run
// stores and searches the same library. kProjects times kSessionsPerProject must stay at or below
// kRows, or some projects would get fewer sessions or none.
constexpr int kRows = 100'000;
constexpr int kProjects = 500;
constexpr int kSessionsPerProject = 60;  // 30,000 of the rows belong to projects
constexpr std::int64_t kStamp = 1'700'000'000;

const char* const kDaws[] = {"reaper", "ableton", "pro-tools", "bitwig", "ardour"};
const char* const kWords[] = {"Intro", "Verse", "Bridge", "Outro", "Demo", "Mix", "Master", "Stem"};

std::string project_id(int p) { return fmt::format("00000000-0000-4000-8000-{:012}", p); }

// Rows 0 to 29,999 go to projects, 60 in a row to each: row 125 lands in project 2, under Client
// 002. The others fill loose folders of 40, numbered from 750 (30,000 / 40) to 2499. The row
// number in base_name keeps every path distinct.
SessionRow make_row(int i) {
    SessionRow row;
    const bool in_project = i < kProjects * kSessionsPerProject;
    const int folder = in_project ? i / kSessionsPerProject : i / 40;
    row.dir = in_project ? fmt::format("/home/me/Music/Library/Client {:03}/Project {:04}/02_Sessions/01 Song",
                                       folder % 97, folder)
                         : fmt::format("/home/me/Music/Loose/Folder {:05}", folder);
    row.base_name = fmt::format("{} {:05}", kWords[i % 8], i);
    row.version = static_cast<std::uint32_t>(i % 7 + 1);
    row.daw = kDaws[i % 5];
    row.name = fmt::format("{}_v{:03}.rpp", row.base_name, *row.version);
    row.path = row.dir + "/" + row.name;
    // The 7919L makes the product a long. Row 12,628 gives 100,001,132, which wraps to 1,132, so
    // it is dated far earlier than row 12,627. 7919 shares no factor with 100,000,000, so no two
    // rows get the same time.
    row.size = 50'000 + static_cast<std::uint64_t>(i) * 13;
    // Spread in time and not in insertion order, so the search's ordering works.
    row.modified = 1'600'000'000 + static_cast<std::int64_t>((i * 7919L) % 100'000'000);
    if (in_project) {
        row.project_id = project_id(folder);
        row.unit_folder = "01 Song";
    }
    return row;
}

// The id comes from project_id(), as in make_row, and the unit's last field repeats the "01 Song"
// that make_row puts in unit_folder. Change them together, or sessions and projects no longer
// match.
ProjectMeta make_project(int p) {
    ProjectMeta meta;
    meta.id = project_id(p);
    meta.name = fmt::format("Project {:04}", p);
    meta.client = fmt::format("Client {:03}", p % 97);
    meta.category = "Music";
    meta.template_id = "music-album";
    meta.unit_label = "Track";
    meta.stages = {"Writing", "Production", "Mixing", "Mastering"};
    meta.units = {{"01", "Song", "Mixing", "01 Song"}};
    meta.created_at = "2026-01-01T00:00:00+00:00";
    return meta;
}

void fill(Database& db, const std::vector<SessionRow>& rows) {
    Transaction tx(db);
    for (const auto& row : rows) upsert_session(db, row, kStamp);
    tx.commit();
}

std::vector<SessionRow> all_rows() {
    std::vector<SessionRow> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) rows.push_back(make_row(i));
    return rows;
}

// A scan storing 100,000 sessions in one transaction into a fresh index.
void BM_UpsertSessions100k(benchmark::State& state) {
    // Built once before the loop, so formatting the names is not part of the measured time.
    const auto rows = all_rows();
    for (auto _ : state) {
        state.PauseTiming();
        TempDir dir("bench");
        auto db = open_index_db(dir / "index.sqlite");
        state.ResumeTiming();
        fill(db, rows);
        state.PauseTiming();
        // Replaces the open database while the timer is stopped; left to its destructor, that work
        // would come after ResumeTiming and count as storing.
        db = Database(nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    // Rate and invert together give seconds per row: 300,000 rows in 3 s show as 10 microseconds.
    state.counters["per_row"] = benchmark::Counter(static_cast<double>(state.iterations() * kRows),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_UpsertSessions100k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same 100,000 rows stored again over an index that already holds them
// (a rescan: every upsert is an update).
void BM_UpsertSessions100kRescan(benchmark::State& state) {
    const auto rows = all_rows();
    TempDir dir("bench");
    auto db = open_index_db(dir / "index.sqlite");
    // This first fill is untimed and inserts the rows, so even the first timed fill finds them all
    // present.
    fill(db, rows);
    for (auto _ : state) fill(db, rows);
    state.SetItemsProcessed(state.iterations() * kRows);
    state.counters["per_row"] = benchmark::Counter(static_cast<double>(state.iterations() * kRows),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_UpsertSessions100kRescan)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// One index of 100,000 sessions and 500 projects shared by the searches.
class SearchIndex {
public:
    static SearchIndex& get() {
        static SearchIndex index;
        return index;
    }

private:
    // Must stay declared above db: members are initialized in order of declaration and db's path
    // needs dir_. Destruction runs in reverse, so the database goes before its directory.
    TempDir dir_{"bench"};

public:
    Database db = open_index_db(dir_ / "index.sqlite");

private:
    SearchIndex() {
        for (int p = 0; p < kProjects; ++p) {
            // The path must be the leading part of the dir that make_row builds for the same
            // project number, including the p % 97 client.
            upsert_project(db, fmt::format("/home/me/Music/Library/Client {:03}/Project {:04}", p % 97, p),
                           make_project(p), kStamp);
        }
        fill(db, all_rows());
    }
};

void run_query(benchmark::State& state, std::string_view text) {
    // The first call builds the whole index, so it is made before the timed loop.
    auto& db = SearchIndex::get().db;
    std::size_t found = 0;
    for (auto _ : state) {
        auto rows = query_sessions(db, text, std::nullopt, 200);
        found = rows.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(found);
}

void BM_QueryBlankLimit200(benchmark::State& state) { run_query(state, "   "); }
// "bridge" is in one name of eight.
void BM_QueryMatchingWord(benchmark::State& state) { run_query(state, "bridge"); }
// A word no name, folder or project holds: every row is looked at.
void BM_QueryNonMatchingWord(benchmark::State& state) { run_query(state, "saxophone"); }

// The searches set no iteration count, so the library chooses how often to repeat them, unlike the
// store benchmarks with their fixed three.
BENCHMARK(BM_QueryBlankLimit200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryMatchingWord)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryNonMatchingWord)->Unit(benchmark::kMillisecond);

}  // namespace
