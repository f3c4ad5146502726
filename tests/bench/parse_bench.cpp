// The session readers against plain reads of the same bytes:
// - the REAPER reader over a 50,000-line project, beside a memchr count of
//   its lines;
// - the binary path scan over 64 MiB of printable bytes without a media
//   extension, and over 100 MiB of Cubase-like data (binary, UTF-16 names,
//   a few thousand paths), each beside a memchr count of "." over the same
//   bytes;
// - parse_session answered from the parse cache, beside reading the file.
//
// Run: /path/to/build/tests/tolvane_bench --benchmark_filter='Reaper|PathScan|ParseCache'

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>

#include <fmt/format.h>

#include "core/index/database.h"
#include "core/parse/parse_cache.h"
#include "core/parse/path_strings.h"
#include "core/parse/project_reader.h"
#include "core/parse/reaper_reader.h"
#include "tests/fixtures/session_files.h"
#include "tests/fixtures/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tolvane::testing::TempDir;

constexpr std::size_t kPrintableBytes = std::size_t{64} << 20;
constexpr std::size_t kCubaseBytes = std::size_t{100} << 20;

std::size_t count_byte(const std::string& bytes, char wanted) {
    std::size_t count = 0;
    const char* at = bytes.data();
    const char* end = at + bytes.size();
    while ((at = static_cast<const char*>(std::memchr(at, wanted, static_cast<std::size_t>(end - at)))) != nullptr) {
        ++count;
        ++at;
    }
    return count;
}

// About 50,000 lines: 56 tracks of 110 items each.
const std::string& reaper_text() {
    static const std::string text =
        tolvane::testing::reaper_project_text({.tracks = 56, .items = 110, .markers = 40});
    return text;
}

// Printable ASCII with dots and slashes but no media extension.
const std::string& printable_blob() {
    static const std::string blob = [] {
        std::mt19937 random(7);
        std::string bytes(kPrintableBytes, ' ');
        for (char& c : bytes) c = static_cast<char>(' ' + random() % 95);
        // Any extension the dice made is broken up.
        for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
            if (bytes[i] == '.') bytes[i + 1] = '_';
        }
        return bytes;
    }();
    return blob;
}

// Binary noise with NUL-ended 8-bit paths, UTF-16 names and folder paths.
const std::string& cubase_blob() {
    static const std::string blob = [] {
        std::mt19937 random(11);
        std::string bytes;
        bytes.reserve(kCubaseBytes + 4096);
        std::size_t n = 0;
        while (bytes.size() < kCubaseBytes) {
            for (int i = 0; i < 8000; ++i) bytes += static_cast<char>(random() % 256);
            bytes += fmt::format("{}C:\\Users\\me\\Project {}\\Audio\\take {}.wav{}", '\0', n, n, '\0');
            bytes += tolvane::testing::utf16le(fmt::format("Audio/vox {}.wav", n));
            bytes += std::string(2, '\0');
            bytes += fmt::format("{}D:\\Samples\\Kit {}{}", '\0', n % 7, '\0');
            ++n;
        }
        return bytes;
    }();
    return blob;
}

void BM_ReaperReader50kLines(benchmark::State& state) {
    const std::string& text = reaper_text();
    for (auto _ : state) benchmark::DoNotOptimize(tolvane::read_reaper_project(text, "/nonexistent"));
    state.counters["lines"] = static_cast<double>(count_byte(text, '\n'));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ReaperLineCountReference(benchmark::State& state) {
    const std::string& text = reaper_text();
    for (auto _ : state) benchmark::DoNotOptimize(count_byte(text, '\n'));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_PathScanPrintable64MiB(benchmark::State& state) {
    const std::string& blob = printable_blob();
    for (auto _ : state) benchmark::DoNotOptimize(tolvane::find_path_strings(blob, tolvane::PathPattern::AudioFiles));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * blob.size()));
}

void BM_PathScanPrintable64MiBMemchrReference(benchmark::State& state) {
    const std::string& blob = printable_blob();
    for (auto _ : state) benchmark::DoNotOptimize(count_byte(blob, '.'));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * blob.size()));
}

void BM_PathScanCubase100MiB(benchmark::State& state) {
    const std::string& blob = cubase_blob();
    std::size_t found = 0;
    for (auto _ : state) {
        found = tolvane::find_path_strings(blob, tolvane::PathPattern::AudioFiles).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["paths"] = static_cast<double>(found);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * blob.size()));
}

void BM_PathScanCubase100MiBMemchrReference(benchmark::State& state) {
    const std::string& blob = cubase_blob();
    for (auto _ : state) benchmark::DoNotOptimize(count_byte(blob, '.'));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * blob.size()));
}

// A session and an index with its parse cached.
struct CachedSession {
    TempDir dir{"bench-parse-cache"};
    tolvane::Database db = tolvane::open_index_db(dir / "index.sqlite");
    std::string path = dir.write_file("Song.rpp", reaper_text()).string();
    CachedSession() { tolvane::parse_session_cached(db, path, tolvane::DawKind::Reaper); }
};

void BM_ParseCacheHit(benchmark::State& state) {
    CachedSession session;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tolvane::parse_session_cached(session.db, session.path, tolvane::DawKind::Reaper));
    }
}

void BM_ParseCacheMissReference(benchmark::State& state) {
    CachedSession session;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tolvane::read_project_file(session.path, tolvane::DawKind::Reaper));
    }
}

}  // namespace

BENCHMARK(BM_ReaperReader50kLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaperLineCountReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathScanPrintable64MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathScanPrintable64MiBMemchrReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathScanCubase100MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathScanCubase100MiBMemchrReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseCacheHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseCacheMissReference)->Unit(benchmark::kMicrosecond);
