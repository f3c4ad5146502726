// Guessing the open Live Set: one song against 400 indexed Live Sets, cold
// (every set read and decompressed: the first guess after start) and with
// the facts cache (what a changed song costs later), beside the cached
// guess that an unchanged song costs on every probe.
//
//   build/tests/tolvane_bench --benchmark_filter='LiveSetGuess'
//       --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "core/connect/live_set_guesser.h"
#include "core/index/sessions.h"
#include "tests/fixtures/binary_sessions.h"
#include "tests/fixtures/temp_dir.h"

namespace {

using namespace tolvane;

constexpr std::size_t kSets = 400;

// 400 indexed sets of 16 named tracks each, one of which is the song.
struct IndexedSets {
    IndexedSets() {
        for (std::size_t i = 0; i < kSets; ++i) {
            testing::LiveShape shape;
            shape.clips = 4;
            for (std::size_t t = 0; t < 16; ++t) shape.track_names.push_back(fmt::format("Part {} of {}", t, i % 50));
            shape.locator_names = {"Intro", "Verse", "Chorus"};
            const auto path = dir.write_file(fmt::format("Songs/{}/Song {}.als", i % 40, i),
                                             testing::gzip(testing::live_set_xml(shape)));
            SessionRow row;
            row.path = path.string();
            row.daw = "ableton";
            row.name = path.filename().string();
            row.dir = path.parent_path().string();
            row.modified = 1'700'000'000 + static_cast<std::int64_t>(i);
            upsert_session(db, row, 1);
        }
        status.bridge = "1";
        for (std::size_t t = 0; t < 16; ++t) status.tracks.push_back(fmt::format("Part {} of 7", t));
        status.tempo = 124;
        status.locators = {{"Intro", 0}, {"Verse", 16}, {"Chorus", 32}};
    }

    testing::TempDir dir{"live-set-bench"};
    Database db = open_index_db(dir / "index.sqlite");
    AbletonStatus status;
};

IndexedSets& sets() {
    static IndexedSets shared;
    return shared;
}

void BM_LiveSetGuessCold(benchmark::State& state) {
    IndexedSets& s = sets();
    for (auto _ : state) {
        LiveSetGuesser guesser;
        benchmark::DoNotOptimize(guesser.guess(s.db, s.status, SteadyTime{}));
    }
}
BENCHMARK(BM_LiveSetGuessCold)->Unit(benchmark::kMillisecond);

void BM_LiveSetGuessWithFactsCache(benchmark::State& state) {
    IndexedSets& s = sets();
    LiveSetGuesser guesser;
    guesser.guess(s.db, s.status, SteadyTime{});
    for (auto _ : state) {
        guesser.forget_guess();
        benchmark::DoNotOptimize(guesser.guess(s.db, s.status, SteadyTime{}));
    }
}
BENCHMARK(BM_LiveSetGuessWithFactsCache)->Unit(benchmark::kMillisecond);

void BM_LiveSetGuessReused(benchmark::State& state) {
    IndexedSets& s = sets();
    LiveSetGuesser guesser;
    guesser.guess(s.db, s.status, SteadyTime{});
    for (auto _ : state) benchmark::DoNotOptimize(guesser.guess(s.db, s.status, SteadyTime{}));
}
BENCHMARK(BM_LiveSetGuessReused)->Unit(benchmark::kMicrosecond);

}  // namespace
