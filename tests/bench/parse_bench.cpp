// The session readers against plain reads of the same bytes:
// - the REAPER reader over a 50,000-line project, beside a memchr count of
//   its lines; and over the same project with half its media on disk,
//   beside a memchr pass that finds the same FILE lines and stats the same
//   files (goal: within 2x);
// - the binary path scan over 64 MiB of printable bytes without a media
//   extension, and over 100 MiB of Cubase-like data (binary, UTF-16 names,
//   a few thousand paths), each beside a memchr count of "." over the same
//   bytes, and beside `grep -c -a` run as a child over the same bytes in a
//   file, looking for the same extensions (goal: within 3x; compare the
//   Time column, which is wall time);
// - the Cubase reader's scan for folder paths over the same data;
// - parse_session answered from the parse cache, beside reading the file.
//
// Run: /path/to/build/tests/tolvane_bench --benchmark_filter='Reaper|PathScan|PathRuns|ParseCache'

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>

#include <sys/stat.h>

#include <fmt/format.h>

#include "core/index/database.h"
#include "core/parse/parse_cache.h"
#include "core/parse/path_strings.h"
#include "core/parse/project_reader.h"
#include "core/parse/reaper_reader.h"
#include "tests/fixtures/run_tool.h"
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
    static const std::string text = tolvane::testing::reaper_project_text({.tracks = 56, .items = 110, .markers = 40});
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

// The 50,000-line project's folder with every other take on disk.
struct ReaperOnDisk {
    TempDir dir{"bench-reaper-media"};
    std::size_t files = 0;
    ReaperOnDisk() {
        const tolvane::testing::ReaperShape shape{.tracks = 56, .items = 110, .markers = 40};
        dir.make_dir(shape.media_folder);
        for (std::size_t t = 0; t < shape.tracks; ++t) {
            for (std::size_t i = 0; i < shape.items; i += 2) {
                dir.write_file(fs::path(shape.media_folder) / fmt::format("track {} take {}.wav", t + 1, i + 1), "");
                ++files;
            }
        }
    }
};

const ReaperOnDisk& reaper_on_disk() {
    static const ReaperOnDisk folder;
    return folder;
}

// The least a reader must do for the media: find each FILE line with
// memchr and stat the file it names, relative to the folder.
std::size_t stat_media_lines(std::string_view text, const std::string& folder) {
    std::size_t existing = 0;
    std::string path = folder + "/";
    const std::size_t stem = path.size();
    const char* at = text.data();
    const char* end = at + text.size();
    while (at < end) {
        const char* newline = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
        const char* line_end = newline ? newline : end;
        const char* c = at;
        while (c < line_end && (*c == ' ' || *c == '\t')) ++c;
        if (line_end - c > 5 && std::memcmp(c, "FILE ", 5) == 0) {
            c += 5;
            const char close = *c == '"' ? '"' : ' ';
            if (close == '"') ++c;
            const char* token_end =
                static_cast<const char*>(std::memchr(c, close, static_cast<std::size_t>(line_end - c)));
            path.resize(stem);
            path.append(c, token_end ? token_end : line_end);
            struct stat info;
            if (::stat(path.c_str(), &info) == 0) ++existing;
        }
        at = line_end + 1;
    }
    return existing;
}

void BM_ReaperReader50kLinesMediaOnDisk(benchmark::State& state) {
    const std::string& text = reaper_text();
    const ReaperOnDisk& disk = reaper_on_disk();
    std::size_t existing = 0;
    for (auto _ : state) {
        const tolvane::ParsedSession session = tolvane::read_reaper_project(text, disk.dir.path());
        existing = session.media.size() - session.missing_media;
        benchmark::DoNotOptimize(existing);
    }
    state.counters["existing"] = static_cast<double>(existing);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ReaperMediaLinesStatReference(benchmark::State& state) {
    const std::string& text = reaper_text();
    const ReaperOnDisk& disk = reaper_on_disk();
    const std::string folder = disk.dir.path().string();
    std::size_t existing = 0;
    for (auto _ : state) {
        existing = stat_media_lines(text, folder);
        benchmark::DoNotOptimize(existing);
    }
    state.counters["existing"] = static_cast<double>(existing);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// A blob written once to a file, for programs run over the same bytes.
struct BlobFile {
    TempDir dir{"bench-path-scan"};
    fs::path path;
    explicit BlobFile(const std::string& bytes) : path(dir.write_file("blob.bin", bytes)) {}
};

// The scan's extensions as an extended regular expression for grep.
std::string grep_extension_pattern() {
    const std::string source = tolvane::path_pattern_source(tolvane::PathPattern::AudioFiles);
    const std::size_t open = source.find("(?:") + 3;
    const std::size_t close = source.find(')', open);
    return fmt::format("\\.({})\\b", source.substr(open, close - open));
}

// `LC_ALL=C grep -c -a -i -E` over the file: lines holding an extension.
void grep_count(benchmark::State& state, const BlobFile& file) {
    const std::vector<std::string> argv = {
        "env", "LC_ALL=C", "grep", "-c", "-a", "-i", "-E", grep_extension_pattern(), file.path.string()};
    std::string lines;
    for (auto _ : state) {
        const tolvane::testing::ToolResult result = tolvane::testing::run_tool(argv);
        if (result.status != 0 && result.status != 1) {
            state.SkipWithError("grep failed");
            return;
        }
        lines = result.output;
    }
    state.counters["lines"] = std::stod(lines.empty() ? "0" : lines);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(file.path)));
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

void BM_PathScanPrintable64MiBGrepReference(benchmark::State& state) {
    static const BlobFile file(printable_blob());
    grep_count(state, file);
}

void BM_PathScanCubase100MiBGrepReference(benchmark::State& state) {
    static const BlobFile file(cubase_blob());
    grep_count(state, file);
}

void count_path_runs(benchmark::State& state, const std::string& blob) {
    std::size_t runs = 0;
    for (auto _ : state) {
        runs = 0;
        tolvane::for_each_path_run(blob, [&](std::string_view) { ++runs; });
        benchmark::DoNotOptimize(runs);
    }
    state.counters["runs"] = static_cast<double>(runs);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * blob.size()));
}

void BM_PathRunsCubase100MiB(benchmark::State& state) { count_path_runs(state, cubase_blob()); }

void BM_PathRunsPrintable64MiB(benchmark::State& state) { count_path_runs(state, printable_blob()); }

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
BENCHMARK(BM_ReaperReader50kLinesMediaOnDisk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaperMediaLinesStatReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathScanPrintable64MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathScanPrintable64MiBMemchrReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathScanPrintable64MiBGrepReference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PathRunsPrintable64MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathScanCubase100MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathScanCubase100MiBMemchrReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathScanCubase100MiBGrepReference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PathRunsCubase100MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseCacheHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseCacheMissReference)->Unit(benchmark::kMicrosecond);
