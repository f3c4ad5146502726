// Library maintenance figures, each beside a reference measured in the same
// run:
// - organize_candidates (the plan and its summary) over an index of 20,000
//   loose sessions, beside reading the same 20,000 rows with a plain SELECT;
// - media_report for a project of 200 versions holding 5,000 media
//   references, with a cold media cache and a warm one, beside reading the
//   200 session files and stat'ing the 5,000 referenced files;
// - media_report over an index of 30,000 sessions with a warm media cache,
//   eight at once (each call timed from its start to its answer), beside
//   the same call alone.
//
// Run: tolvane_bench --benchmark_filter='Organize|MediaReport'

#include <benchmark/benchmark.h>

#include <barrier>
#include <chrono>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/json.h"
#include "core/index/roots.h"
#include "core/index/sessions.h"
#include "core/media/media_cache.h"
#include "core/media/media_report.h"
#include "core/organize/candidates.h"
#include "core/parse/file_bytes.h"
#include "core/parse/rpp_file_lines.h"
#include "core/scan/scan_runs.h"
#include "tests/bench/latency_counters.h"
#include "tests/fixtures/session_files.h"
#include "tests/fixtures/temp_dir.h"

using namespace tolvane;
using tolvane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Divided by kSessionsPerFolder this gives 400 folders, so the even and odd folder numbers split
// it into two halves of 10,000 sessions.
constexpr int kLooseSessions = 20'000;
// Shared with LargeMediaLibrary below, where 30,000 sessions make 600 folders; changing it
// reshapes both data sets.
constexpr int kSessionsPerFolder = 50;
constexpr int kVersions = 200;
constexpr int kReferencesPerVersion = 25;  // 5,000 in all
constexpr int kMediaFiles = 1'000;

// Creates missing parent folders first, since opening an ofstream does not. The stream is a
// temporary, so the file is closed when the statement ends and can be indexed right after.
void write_file(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// 20,000 loose REAPER sessions in 400 folders: half of the folders hold the
// versions of one piece of work (one folder candidate each), the others
// unrelated songs (one loose candidate per song).
class LooseIndex {
public:
    // Built on the first call, so a run whose filter leaves these benchmarks out does not pay for
    // 20,000 files; later callers and repetitions share the one index.
    static LooseIndex& get() {
        static LooseIndex index;
        return index;
    }
    Database& db() { return db_; }
    const std::string& root() const { return root_; }

private:
    LooseIndex() : dir_("organize-bench"), db_(open_index_db(dir_ / "index.sqlite")) {
        const fs::path root = dir_ / "Loose";
        root_ = root.string();
        for (int i = 0; i < kLooseSessions; ++i) {
            const int folder = i / kSessionsPerFolder;
            // Session 0 is in folder 0 and becomes "idea 00000.rpp"; session 50 is in folder 1 and
            // becomes "y00050.rpp", because 50 % 26 is 24. Neighbours in an even folder differ
            // only in their number, those in an odd folder also in their first letter.
            const std::string name = folder % 2 == 0 ? fmt::format("idea {:05}.rpp", i)
                                                     : fmt::format("{}{:05}.rpp", static_cast<char>('a' + i % 26), i);
            write_file(root / fmt::format("Folder {:03}", folder) / name, "<REAPER_PROJECT\n>\n");
        }
        // The root has to be in the database, and the files on disk, before index_every_root runs.
        upsert_root(db_, root_, kRootKindIndex);
        index_every_root(db_, unix_seconds());
        // Gathers SQLite's planner statistics, which describe the tables as they are now, so it
        // comes after the rows are in.
        db_.exec("ANALYZE");
    }
    // Declared before db_, which is opened inside it; members are destroyed in reverse order, so
    // the database goes first and the folder last.
    TempDir dir_;
    Database db_;
    std::string root_;
};

void BM_OrganizeCandidates20kLoose(benchmark::State& state) {
    // Fetched ahead of the loop, which keeps the building of the index out of the measured time.
    Database& db = LooseIndex::get().db();
    std::size_t candidates = 0;
    for (auto _ : state) {
        const auto plan = plan_organize(db, std::nullopt, {});
        const auto summary = organize_summary(db, std::nullopt, {});
        // The plan, the summary and the conversion of both to JSON are timed together, as one
        // answer.
        Json answer = Json::object();
        answer["candidates"] = plan;
        answer["organized"] = summary.organized;
        answer["loose"] = summary.loose;
        candidates = plan.size();
        benchmark::DoNotOptimize(answer);
    }
    state.SetLabel(fmt::format("{} candidates", candidates));
}
// Five repetitions are run, and just their aggregates, such as mean and median, are printed.
BENCHMARK(BM_OrganizeCandidates20kLoose)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The reference: the same loose rows read by a plain SELECT.
void BM_OrganizeReferenceSelect20kRows(benchmark::State& state) {
    Database& db = LooseIndex::get().db();
    std::size_t rows = 0;
    for (auto _ : state) {
        // Rows without a project are the loose ones; the label shows how many were read, to
        // compare with the 20,000 expected.
        auto stmt = db.prepare("SELECT * FROM sessions WHERE project_id IS NULL");
        std::vector<SessionRow> read;
        while (stmt.step()) read.push_back(read_session_row(stmt));
        rows = read.size();
        benchmark::DoNotOptimize(read);
    }
    state.SetLabel(fmt::format("{} rows", rows));
}
BENCHMARK(BM_OrganizeReferenceSelect20kRows)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A project of 200 versions, each naming 25 of 1,000 media files: half in
// the project's Audio folder, half in a folder beside it.
class VersionedProject {
public:
    static VersionedProject& get() {
        static VersionedProject project;
        return project;
    }
    Database& db() { return db_; }
    const fs::path& first() const { return first_; }
    const std::vector<fs::path>& versions() const { return versions_; }

private:
    VersionedProject() : dir_("media-report-bench"), db_(open_index_db(dir_ / "index.sqlite")) {
        const fs::path root = dir_ / "Music";
        std::vector<std::string> media;
        for (int m = 0; m < kMediaFiles; ++m) {
            // Even numbers lie below the session folder and are named relative to it, odd ones lie
            // outside and are named by full path: 2 is referred to as "Audio/take 0002.wav", 3 as
            // the whole path of "sample 0003.wav".
            const fs::path file = m % 2 == 0 ? root / "Song/Audio" / fmt::format("take {:04}.wav", m)
                                             : root / "Elsewhere" / fmt::format("sample {:04}.wav", m);
            write_file(file, fmt::format("audio {}", m));
            media.push_back(m % 2 == 0 ? fmt::format("Audio/take {:04}.wav", m) : file.string());
        }
        for (int v = 1; v <= kVersions; ++v) {
            std::vector<std::string> refs;
            for (int k = 0; k < kReferencesPerVersion; ++k) {
                // Version 1 starts at file 25 and steps by 37: 25, 62, 99, up to 913. As 37 shares
                // no factor with 1,000, the 25 files of a version are distinct. The start repeats
                // after 40 versions (40 * 25 = 1,000), so each media file is named by exactly five
                // versions.
                refs.push_back(testing::quoted_media(media[(v * kReferencesPerVersion + k * 37) % kMediaFiles]));
            }
            const fs::path session = root / "Song" / fmt::format("Song_v{:03}.rpp", v);
            write_file(session, testing::reaper_project_with_media(refs));
            versions_.push_back(session);
        }
        first_ = versions_.front();
        upsert_root(db_, root.string(), kRootKindIndex);
        index_every_root(db_, unix_seconds());
    }
    TempDir dir_;
    Database db_;
    fs::path first_;
    std::vector<fs::path> versions_;
};

// The whole path of one report: the versions of the session, the media of the indexed sessions
// through the cache, then the report built from both. What the cache already holds decides whether
// the call counts as cold or warm.
MediaReport media_report_once(MediaCache& cache, Database& db, const fs::path& session) {
    const auto sessions = session_versions(db, session);
    const SessionMediaIndex index = all_session_media(cache, db);
    return build_media_report(sessions, index, root_folders(db));
}

void BM_MediaReport200Versions5kRefsColdCache(benchmark::State& state) {
    VersionedProject& project = VersionedProject::get();
    std::size_t files = 0;
    for (auto _ : state) {
        // Made inside the loop so that each iteration starts with an empty cache. Only this cache
        // is cold: nothing here drops the operating system's own file cache.
        MediaCache cache;
        const MediaReport report = media_report_once(cache, project.db(), project.first());
        Json answer = report;
        files = report.files.size();
        benchmark::DoNotOptimize(answer);
    }
    state.SetLabel(fmt::format("{} files", files));
}
BENCHMARK(BM_MediaReport200Versions5kRefsColdCache)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_MediaReport200Versions5kRefsWarmCache(benchmark::State& state) {
    VersionedProject& project = VersionedProject::get();
    MediaCache cache;
    // Fills the cache before timing starts; the result is discarded because only the filled cache
    // matters.
    static_cast<void>(all_session_media(cache, project.db()));
    std::size_t files = 0;
    for (auto _ : state) {
        const MediaReport report = media_report_once(cache, project.db(), project.first());
        Json answer = report;
        files = report.files.size();
        benchmark::DoNotOptimize(answer);
    }
    state.SetLabel(fmt::format("{} files", files));
}
BENCHMARK(BM_MediaReport200Versions5kRefsWarmCache)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The reference: the 200 session files read and the 5,000 references stat'ed.
void BM_MediaReportReferenceReadAndStat(benchmark::State& state) {
    VersionedProject& project = VersionedProject::get();
    std::size_t stats = 0;
    for (auto _ : state) {
        // Reset on each pass, so the label gives the count of one pass and not the sum over
        // iterations.
        stats = 0;
        for (const auto& session : project.versions()) {
            const std::string text = read_file_bytes(session).take();
            for (const auto& ref : rpp_file_refs(text)) {
                // With an error_code, fs::status reports a failure through it instead of throwing,
                // so a missing file does not end the benchmark.
                std::error_code ec;
                const fs::path path = fs::path(ref).is_absolute() ? fs::path(ref) : session.parent_path() / ref;
                benchmark::DoNotOptimize(fs::status(path, ec));
                ++stats;
            }
        }
    }
    state.SetLabel(fmt::format("{} files stat'ed", stats));
}
BENCHMARK(BM_MediaReportReferenceReadAndStat)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

constexpr int kLibrarySessions = 30'000;
// Also sets how many sessions LargeMediaLibrary picks to be asked about, one for each simultaneous
// report.
constexpr int kReportsAtOnce = 8;

// 30,000 REAPER sessions in 600 folders, each naming three files of its own
// folder; each report asks about a session of another folder.
class LargeMediaLibrary {
public:
    static LargeMediaLibrary& get() {
        static LargeMediaLibrary library;
        return library;
    }
    const fs::path& index_file() const { return index_file_; }
    const std::vector<fs::path>& sessions() const { return sessions_; }
    MediaCache& cache() { return cache_; }

private:
    LargeMediaLibrary() : dir_("media-report-30k") {
        const fs::path root = dir_ / "Music";
        for (int i = 0; i < kLibrarySessions; ++i) {
            const fs::path folder = root / fmt::format("Song {:03}", i / kSessionsPerFolder);
            std::vector<std::string> refs;
            // Takes wrap at 40 within a folder: session 39 names takes 39, 0 and 1. Only the
            // session files are written here, not the takes they name.
            for (int k = 0; k < 3; ++k)
                refs.push_back(testing::quoted_media(fmt::format("Audio/take {}.wav", (i + k) % 40)));
            const fs::path session = folder / fmt::format("Song_v{:03}.rpp", i % kSessionsPerFolder);
            write_file(session, testing::reaper_project_with_media(refs));
            // Keeps one session in 3,750, eight in all. That step spans 75 folders, so they come
            // from folders 0, 75, 150 and on to 525.
            if (i % (kLibrarySessions / kReportsAtOnce) == 0) sessions_.push_back(session);
        }
        index_file_ = dir_ / "index.sqlite";
        // Local to the constructor; reports open their own connections through index_file_.
        Database db = open_index_db(index_file_);
        upsert_root(db, root.string(), kRootKindIndex);
        index_every_root(db, unix_seconds());
        // Warms the cache that all the later reports share.
        static_cast<void>(all_session_media(cache_, db));
    }
    TempDir dir_;
    fs::path index_file_;
    std::vector<fs::path> sessions_;
    MediaCache cache_;
};

// One report per thread, all started at once; each call's time in ms.
void time_reports(LargeMediaLibrary& library, std::vector<Database>& connections, std::size_t count,
                  std::vector<double>& millis) {
    // Holds the threads until all have arrived, so the cost of starting them stays out of the
    // times. The count must equal the number of threads, or they would wait forever.
    std::barrier start(static_cast<std::ptrdiff_t>(count));
    // Sized up front so that each thread writes its own element without a lock; a growing vector
    // would move under them.
    std::vector<double> times(count);
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < count; ++i) {
        // The index is captured by value because the loop changes it while threads run; the rest
        // is captured by reference and outlives them.
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            const auto began = std::chrono::steady_clock::now();
            // Connection i is used by this thread alone, so connections must hold at least count
            // entries, while the cache is shared by all threads.
            const MediaReport report =
                media_report_once(library.cache(), connections[i], library.sessions()[i % library.sessions().size()]);
            Json answer = report;
            benchmark::DoNotOptimize(answer);
            times[i] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
        });
    }
    // Destroying a jthread joins it, so every time has been written before the next line reads
    // them.
    threads.clear();
    millis.insert(millis.end(), times.begin(), times.end());
}

void reports_at_once(benchmark::State& state, std::size_t count) {
    LargeMediaLibrary& library = LargeMediaLibrary::get();
    std::vector<Database> connections;
    // Opened before the loop, so the cost of connecting is not timed.
    for (std::size_t i = 0; i < count; ++i) connections.push_back(open_index_db(library.index_file()));
    std::vector<double> millis;
    for (auto _ : state) time_reports(library, connections, count, millis);
    // Eight reports over five iterations give 40 times. The p99 index is 0.99 * 39 + 0.5, cut to
    // 39, the last one, so p99 equals the maximum here; p50 takes index 20.
    testing::latency_counters(state, "", millis);
}

void BM_MediaReport30kSessionsEightAtOnce(benchmark::State& state) { reports_at_once(state, kReportsAtOnce); }
// The work runs in other threads, so wall time is used; the CPU time of the calling thread would
// miss it.
BENCHMARK(BM_MediaReport30kSessionsEightAtOnce)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The reference: the same report alone.
void BM_MediaReport30kSessionsAlone(benchmark::State& state) { reports_at_once(state, 1); }
// A single report still goes through the thread and the barrier, so the two figures differ in the
// number of reports at once and not in how they are timed.
BENCHMARK(BM_MediaReport30kSessionsAlone)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
