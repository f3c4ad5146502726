// Browsing figures, each beside its reference in the same run:
//   - the session search over 100,000 indexed sessions: the median of six
//     typical queries, and the 99th percentile of 200 assorted queries
//     beside the same queries through the index's own statement (which
//     tests every row's texts; "statement_") and through the search's
//     earlier statement (which read every table row it tested; "earlier_");
//   - the project list over 2,000 projects beside its floor: the statements
//     it needs, stepped through without building anything; asked again with
//     the index unchanged (as the library view does between changes) and
//     right after a write (worked out anew);
//   - the list worked out anew over 1,000 to 8,000 projects (10 sessions
//     each), beside the floor of each, to show how it grows.
//
// Run: tolvane_bench --benchmark_filter='Browse' (medians are printed as
// the "_median" rows; the counters hold the percentiles and ratios).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "base/json.h"
#include "base/text.h"
#include "core/browse/project_list.h"
#include "core/browse/search.h"
#include "core/index/change_watch.h"
#include "core/index/database.h"
#include "core/index/projects.h"
#include "core/index/sessions.h"
#include "tests/bench/latency_counters.h"
#include "tests/fixtures/temp_dir.h"

using namespace tolvane;
using tolvane::testing::latency_counters;
using tolvane::testing::percentile;
using tolvane::testing::TempDir;

namespace {

// What the application keeps between calls, kept across the runs the same way.
struct KeptAnswers {
    IndexChangeWatches watch;
    ProjectListCache list{watch};
    SessionSearchCache search{watch};
};

KeptAnswers& kept_answers() {
    static KeptAnswers kept;
    return kept;
}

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
        meta.units.push_back(Unit{fmt::format("{:02}", u), fmt::format("Song {}", u),
                                  u % 3 == 0 ? "Approved" : "Mixing", fmt::format("{:02} Song {}", u, u)});
    }
    meta.created_at = "2026-01-01T00:00:00+00:00";
    return meta;
}

SessionRow make_row(int i, int projects = kProjects, int per_project = kSessionsPerProject) {
    SessionRow row;
    const bool in_project = i < projects * per_project;
    const int project = i / per_project;
    const int unit = i % 8 + 1;
    if (in_project) {
        row.dir = fmt::format("/home/me/Music/Library/Client {:03}/Project {:04}/Sessions/{:02} Song {}", project % 131,
                              project, unit, unit);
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

// One index shared by every benchmark of this file: 2,000 projects and
// 100,000 sessions; and, for the growth of the list, indexes of `projects`
// projects with 10 sessions each.
class BrowseIndex {
public:
    static BrowseIndex& get() {
        static BrowseIndex index(kProjects, kSessionsPerProject, kSessions);
        return index;
    }
    static BrowseIndex& of_projects(int projects) {
        static std::map<int, std::unique_ptr<BrowseIndex>> made;
        auto& index = made[projects];
        if (!index) index.reset(new BrowseIndex(projects, 10, projects * 10));
        return *index;
    }
    Database& db() { return db_; }

private:
    BrowseIndex(int projects, int per_project, int sessions)
        : dir_("browse-bench"), db_(open_index_db(dir_ / "index.sqlite")) {
        Transaction tx(db_);
        for (int p = 0; p < projects; ++p)
            upsert_project(db_, fmt::format("/home/me/Music/Library/P{:04}", p), make_project(p), kNow);
        for (int i = 0; i < sessions; ++i) upsert_session(db_, make_row(i, projects, per_project), kNow);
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
    {"", nullptr, std::nullopt},
    {"verse", nullptr, std::nullopt},
    {"client 042", nullptr, std::nullopt},
    {"Folder 02049", nullptr, std::nullopt},
    {"mix 0", "ableton", 50},
    {"no such session", nullptr, std::nullopt},
};

void BM_BrowseSearchSessions100k(benchmark::State& state) {
    Database& db = BrowseIndex::get().db();
    const SearchCase& c = kSearches[state.range(0)];
    std::optional<std::string> daw;
    if (c.daw) daw = c.daw;
    std::size_t rows = 0;
    for (auto _ : state) {
        auto found = search_sessions(kept_answers().search, db, c.query, daw, c.limit);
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

using Clock = std::chrono::steady_clock;

double millis_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// 200 assorted queries: words in file names, clients and project names
// (only in the metadata), folder names, numbers, texts that match nothing,
// some with a DAW filter or a small limit.
std::vector<SearchCase> assorted_searches() {
    static const char* const kTexts[] = {
        "verse",     "MIX",          "bridge 0",  "client 0", "Project 1", "folder 00", "song 3", "_v00",
        "Loose",     "no such text", "zzz",       "stem 9",   "Master 12", "intro 4",   "demo",   "Sessions/0",
        "Client 12", "Project 0042", "Folder 02", "rpp",      "01 Song 1", "outro 077", "x",      "Music/Lib",
    };
    std::vector<SearchCase> cases;
    for (int i = 0; i < 200; ++i) {
        const char* daw = i % 7 == 3 ? kDaws[i % 6] : nullptr;
        std::optional<std::uint64_t> limit;
        if (i % 11 == 5) limit = 50;
        cases.push_back({kTexts[i % std::size(kTexts)], daw, limit});
    }
    return cases;
}

std::string like_escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '%' || c == '_') out += '\\';
        out += c;
    }
    return out;
}

// The search's statement before it read the search index alone.
std::vector<SessionRow> search_by_earlier_statement(Database& db, const SearchCase& c) {
    auto stmt = db.prepare(
        "SELECT s.* FROM sessions s "
        "WHERE (?1 = '%%' OR s.name LIKE ?1 ESCAPE '\\' OR s.dir LIKE ?1 ESCAPE '\\' "
        "OR s.project_id IN (SELECT id FROM projects WHERE meta_json LIKE ?1 ESCAPE '\\')) "
        "AND (?2 IS NULL OR s.daw = ?2) "
        "ORDER BY s.modified DESC LIMIT ?3");
    const std::string pattern = "%" + like_escaped(trim_unicode(c.query)) + "%";
    std::optional<std::string_view> daw;
    if (c.daw) daw = c.daw;
    stmt.bind(1, pattern).bind(2, daw).bind(3, static_cast<std::int64_t>(effective_search_limit(c.limit)));
    std::vector<SessionRow> rows;
    while (stmt.step()) rows.push_back(read_session_row(stmt));
    return rows;
}

// Each iteration runs the 200 queries all three ways, answers serialised as
// the command does, and checks that every way answers the same rows.
void BM_BrowseSearch200AssortedBesideEarlierStatement(benchmark::State& state) {
    Database& db = BrowseIndex::get().db();
    const auto cases = assorted_searches();
    std::vector<double> now_ms;
    std::vector<double> before_ms;
    std::vector<double> statement_ms;
    for (auto _ : state) {
        for (const auto& c : cases) {
            std::optional<std::string> daw;
            if (c.daw) daw = c.daw;
            auto start = Clock::now();
            Json answer = Json::array();
            const auto found = search_sessions(kept_answers().search, db, c.query, daw, c.limit);
            for (const auto& row : found) answer.push_back(Json(row));
            benchmark::DoNotOptimize(json_compact(answer));
            now_ms.push_back(millis_since(start));

            start = Clock::now();
            Json statement = Json::array();
            std::optional<std::string_view> daw_key;
            if (c.daw) daw_key = c.daw;
            const auto by_statement = query_sessions(db, c.query, daw_key, effective_search_limit(c.limit));
            for (const auto& row : by_statement) statement.push_back(Json(row));
            benchmark::DoNotOptimize(json_compact(statement));
            statement_ms.push_back(millis_since(start));

            start = Clock::now();
            Json earlier = Json::array();
            const auto reference = search_by_earlier_statement(db, c);
            for (const auto& row : reference) earlier.push_back(Json(row));
            benchmark::DoNotOptimize(json_compact(earlier));
            before_ms.push_back(millis_since(start));
            if (earlier != answer || statement != answer) {
                state.SkipWithError(fmt::format("\"{}\" answers other rows than before", c.query).c_str());
                return;
            }
        }
    }
    latency_counters(state, "", now_ms);
    latency_counters(state, "earlier_", before_ms);
    latency_counters(state, "statement_", statement_ms);
    state.counters["p99_per_earlier"] = percentile(now_ms, 0.99) / percentile(before_ms, 0.99);
}
BENCHMARK(BM_BrowseSearch200AssortedBesideEarlierStatement)->Unit(benchmark::kMillisecond)->Iterations(2);

// Steps through every row of `stmt`, reading each with `read`.
template <typename Read>
void step_through(Statement stmt, Read read) {
    while (stmt.step()) benchmark::DoNotOptimize(read(stmt));
}

constexpr auto kProjectRows = "SELECT id, path, meta_json FROM projects";

// The statements the list needed, grouping in SQL, stepped through and nothing built.
void list_floor(Database& db) {
    step_through(db.prepare(kProjectRows), [](const Statement& s) { return s.column_text(2); });
    step_through(db.prepare("SELECT project_id, daw, COUNT(*), MAX(modified) FROM sessions "
                            "WHERE project_id IS NOT NULL GROUP BY project_id, daw ORDER BY project_id, daw"),
                 [](const Statement& s) { return s.column_int64(2); });
    auto recent =
        db.prepare("SELECT project_id, modified FROM sessions WHERE modified > ?1 AND project_id IS NOT NULL");
    recent.bind(1, kNow - static_cast<std::int64_t>(kActivityDays) * kSecondsPerDay);
    step_through(std::move(recent), [](const Statement& s) { return s.column_int64(1); });
}

// The statements the list runs, stepped through and nothing built.
void list_statements(Database& db) {
    step_through(db.prepare(kProjectRows), [](const Statement& s) { return s.column_text_view(2); });
    step_through(db.prepare("SELECT project_id, daw, modified FROM sessions INDEXED BY sessions_search "
                            "WHERE project_id IS NOT NULL"),
                 [](const Statement& s) { return s.column_int64(2); });
}

// The list as the command answers it: worked out (or kept) and written as JSON.
double list_once(Database& db) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(list_projects_answer(kept_answers().list, db, kNow)->size());
    return millis_since(start);
}

// A write that changes nothing the list shows, as a rescan's stamps do.
void touch_index(Database& db) { db.exec("UPDATE sessions SET seen = seen + 1 WHERE rowid = 1"); }

void list_beside_floor(benchmark::State& state, Database& db, bool after_write) {
    double list_total = 0;
    double floor_total = 0;
    double statements_total = 0;
    list_once(db);
    for (auto _ : state) {
        if (after_write) touch_index(db);
        auto start = Clock::now();
        list_floor(db);
        floor_total += millis_since(start);
        start = Clock::now();
        list_statements(db);
        statements_total += millis_since(start);
        const double list = list_once(db);
        list_total += list;
        state.SetIterationTime(list / 1000.0);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["list_ms"] = list_total / runs;
    state.counters["floor_ms"] = floor_total / runs;
    state.counters["list_per_floor"] = list_total / floor_total;
    state.counters["statements_ms"] = statements_total / runs;
    state.SetLabel(fmt::format("{} projects", list_project_summaries(kept_answers().list, db, kNow).size()));
}

void BM_BrowseListProjects2000(benchmark::State& state) { list_beside_floor(state, BrowseIndex::get().db(), false); }
BENCHMARK(BM_BrowseListProjects2000)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

void BM_BrowseListProjects2000AfterWrite(benchmark::State& state) {
    list_beside_floor(state, BrowseIndex::get().db(), true);
}
BENCHMARK(BM_BrowseListProjects2000AfterWrite)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

void BM_BrowseListProjectsGrowth(benchmark::State& state) {
    list_beside_floor(state, BrowseIndex::of_projects(static_cast<int>(state.range(0))).db(), true);
}
BENCHMARK(BM_BrowseListProjectsGrowth)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();

}  // namespace

namespace {

// The part of the list that is only reading and parsing the 2,000 records.
void BM_BrowseLoadProjectRecords2000(benchmark::State& state) {
    Database& db = BrowseIndex::get().db();
    for (auto _ : state) benchmark::DoNotOptimize(load_projects(db));
}
BENCHMARK(BM_BrowseLoadProjectRecords2000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
