// Browsing figures: the session search over 100,000 indexed sessions (the
// median time of one query) and the project list over 2,000 projects.
//
// Run: tolvane_bench --benchmark_filter='Browse' (medians are printed as
// the "_median" rows).

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "core/browse/project_list.h"
#include "core/browse/search.h"
#include "core/index/database.h"
#include "core/index/projects.h"
#include "core/index/sessions.h"
#include "tests/fixtures/temp_dir.h"

using namespace tolvane;
using tolvane::testing::TempDir;

namespace {

constexpr int kSessions = 100'000;
constexpr int kProjects = 2'000;
constexpr int kSessionsPerProject = 40;  // 80,000 sessions in projects, 20,000 loose
constexpr std::int64_t kNow = 1'800'000'000;

const char* const kDaws[] = {"reaper", "ableton", "pro-tools", "bitwig", "ardour", "logic"};
const char* const kWords[] = {"Intro", "Verse", "Bridge", "Outro", "Demo", "Mix", "Master", "Stem"};

std::string project_id(int p) { return fmt::format("00000000-0000-4000-8000-{:012}", p); }

ProjectMeta make_project(int p) {
    ProjectMeta meta;
    meta.id = project_id(p);
    meta.name = fmt::format("Project {:04}", p);
    meta.client = fmt::format("Client {:03}", p % 131);
    meta.category = "Music";
    meta.template_id = "music-album";
    meta.unit_label = "Track";
    meta.sessions_folder = "Sessions";
    meta.stages = {"Writing", "Mixing", "Mastering", "Approved"};
    for (int u = 1; u <= 8; ++u) {
        meta.units.push_back(
            Unit{fmt::format("{:02}", u), fmt::format("Song {}", u), u % 3 == 0 ? "Approved" : "Mixing",
                 fmt::format("{:02} Song {}", u, u)});
    }
    meta.created_at = "2026-01-01T00:00:00+00:00";
    return meta;
}

SessionRow make_row(int i) {
    SessionRow row;
    const bool in_project = i < kProjects * kSessionsPerProject;
    const int project = i / kSessionsPerProject;
    const int unit = i % 8 + 1;
    if (in_project) {
        row.dir = fmt::format("/home/me/Music/Library/Client {:03}/Project {:04}/Sessions/{:02} Song {}",
                              project % 131, project, unit, unit);
        row.project_id = project_id(project);
        row.unit_folder = fmt::format("{:02} Song {}", unit, unit);
    } else {
        row.dir = fmt::format("/home/me/Music/Loose/Folder {:05}", i / 40);
    }
    row.base_name = fmt::format("{} {:05}", kWords[i % 8], i);
    row.version = static_cast<std::uint32_t>(i % 7 + 1);
    row.daw = kDaws[i % 6];
    row.name = fmt::format("{}_v{:03}.rpp", row.base_name, *row.version);
    row.path = row.dir + "/" + row.name;
    row.size = 50'000 + static_cast<std::uint64_t>(i) * 13;
    // A fifth of the saves fall in the activity window, the rest long before.
    row.modified = i % 5 == 0 ? kNow - (i * 7919L) % (42L * 86'400) : 1'600'000'000 + (i * 7919L) % 100'000'000;
    return row;
}

// One index shared by every benchmark of this file.
class BrowseIndex {
public:
    static BrowseIndex& get() {
        static BrowseIndex index;
        return index;
    }
    Database& db() { return db_; }

private:
    BrowseIndex() : dir_("browse-bench"), db_(open_index_db(dir_ / "index.sqlite")) {
        Transaction tx(db_);
        for (int p = 0; p < kProjects; ++p) upsert_project(db_, fmt::format("/home/me/Music/Library/P{:04}", p),
                                                           make_project(p), kNow);
        for (int i = 0; i < kSessions; ++i) upsert_session(db_, make_row(i), kNow);
        tx.commit();
        db_.exec("ANALYZE");
    }
    TempDir dir_;
    Database db_;
};

struct SearchCase {
    const char* query;
    const char* daw;  // nullptr: every DAW
    std::optional<std::uint64_t> limit;
};

// Typical searches from the front end's search box: everything (the default
// 400 newest), a word in file names, a client named only in project
// metadata, a folder name, a narrow name with a DAW filter, and a text that
// matches nothing (the whole table is read).
const SearchCase kSearches[] = {
    {"", nullptr, std::nullopt},       {"verse", nullptr, std::nullopt},
    {"client 042", nullptr, std::nullopt}, {"Folder 02049", nullptr, std::nullopt},
    {"mix 0", "ableton", 50},           {"no such session", nullptr, std::nullopt},
};

void BM_BrowseSearchSessions100k(benchmark::State& state) {
    Database& db = BrowseIndex::get().db();
    const SearchCase& c = kSearches[state.range(0)];
    std::optional<std::string> daw;
    if (c.daw) daw = c.daw;
    std::size_t rows = 0;
    for (auto _ : state) {
        auto found = search_sessions(db, c.query, daw, c.limit);
        rows = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.SetLabel(fmt::format("\"{}\"{} -> {} rows", c.query, c.daw ? fmt::format(" in {}", c.daw) : "", rows));
}
BENCHMARK(BM_BrowseSearchSessions100k)
    ->DenseRange(0, static_cast<int>(std::size(kSearches)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

void BM_BrowseListProjects2000(benchmark::State& state) {
    Database& db = BrowseIndex::get().db();
    std::size_t projects = 0;
    for (auto _ : state) {
        auto summaries = list_project_summaries(db, kNow);
        Json answer = Json::array();
        for (const auto& s : summaries) answer.push_back(Json(s));
        projects = summaries.size();
        benchmark::DoNotOptimize(json_compact(answer));
    }
    state.SetLabel(fmt::format("{} projects", projects));
}
BENCHMARK(BM_BrowseListProjects2000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

}  // namespace

namespace {

// The part of the list that is only reading and parsing the 2,000 records.
void BM_BrowseLoadProjectRecords2000(benchmark::State& state) {
    Database& db = BrowseIndex::get().db();
    for (auto _ : state) benchmark::DoNotOptimize(load_projects(db));
}
BENCHMARK(BM_BrowseLoadProjectRecords2000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
