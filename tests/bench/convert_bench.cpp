// Conversion figures, each beside a reference measured in the same run:
//   - a 200-track, 20,000-clip REAPER project converted to DAWproject and
//     back, beside a plain copy of the same files' bytes;
//   - reading a Live set of about 200 MB uncompressed, beside a raw zlib
//     inflate of the same file (bytes thrown away, and kept in memory).
//
// Run: /path/to/build/tests/tolvane_bench --benchmark_filter=Convert

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <zlib.h>

#include "core/convert/ableton_reader.h"
#include "core/convert/conversion.h"
#include "tests/fixtures/conversion_fixtures.h"
#include "tests/fixtures/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tolvane::testing::TempDir;

constexpr std::size_t kTracks = 200;
constexpr std::size_t kClipsPerTrack = 100;

void BM_ConvertReaperToDawprojectAndBack(benchmark::State& state) {
    TempDir dir("bench-convert");
    const fs::path source =
        dir.write_file("Song.rpp", tolvane::testing::generated_rpp_project(kTracks, kClipsPerTrack));
    for (auto _ : state) {
        const auto there = tolvane::run_conversion(source, tolvane::ProjectFormat::Dawproject, false);
        const auto back = tolvane::run_conversion(there.output, tolvane::ProjectFormat::Reaper, false);
        benchmark::DoNotOptimize(back.tracks);
        state.PauseTiming();
        fs::remove(there.output);
        fs::remove(back.output);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(source)));
    state.counters["clips"] = static_cast<double>(kTracks * kClipsPerTrack);
}

// Reference: copying the bytes the conversion reads and writes (the source
// project, the archive and the project written back).
void BM_ConvertReferenceFileCopy(benchmark::State& state) {
    TempDir dir("bench-copy");
    const fs::path source =
        dir.write_file("Song.rpp", tolvane::testing::generated_rpp_project(kTracks, kClipsPerTrack));
    const auto there = tolvane::run_conversion(source, tolvane::ProjectFormat::Dawproject, false);
    const auto back = tolvane::run_conversion(there.output, tolvane::ProjectFormat::Reaper, false);
    for (auto _ : state) {
        for (const fs::path& file : {source, fs::path(there.output), fs::path(back.output)}) {
            fs::copy_file(file, dir / "copy", fs::copy_options::overwrite_existing);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(source)));
}

// A Live set of about 200 MB of XML: audio tracks full of arrangement clips.
const fs::path& large_live_set() {
    static TempDir dir("bench-live");
    static const fs::path set = [] {
        std::string clips;
        for (int c = 0; c < 400; ++c) {
            clips += fmt::format(
                "<AudioClip Id=\"{0}\"><CurrentStart Value=\"{1}\"/><CurrentEnd Value=\"{2}\"/>"
                "<Name Value=\"Clip {0}\"/><SampleRef><FileRef><RelativePath Value=\"Samples/Recorded/take {0}.wav\"/>"
                "<Path Value=\"/Users/someone/Music/Project/Samples/Recorded/take {0}.wav\"/></FileRef></SampleRef>"
                "<IsWarped Value=\"true\"/><Loop><LoopStart Value=\"0\"/><StartRelative Value=\"0\"/></Loop>"
                "<WarpMarkers><WarpMarker SecTime=\"0\" BeatTime=\"0\"/><WarpMarker SecTime=\"2\" BeatTime=\"4\"/>"
                "</WarpMarkers><Fades><FadeInLength Value=\"0\"/><FadeOutLength Value=\"0\"/></Fades></AudioClip>\n",
                c, c * 4, c * 4 + 4);
        }
        std::string tracks;
        std::size_t id = 1;
        while (tracks.size() < (std::size_t{200} << 20)) {
            tracks += tolvane::testing::live_track_xml("AudioTrack", std::to_string(id), fmt::format("Track {}", id),
                                                       "-1", clips);
            ++id;
        }
        const fs::path file = dir / "Large.als";
        tolvane::testing::write_gzip_file(file, tolvane::testing::live_set_xml(120, tracks));
        return file;
    }();
    return set;
}

void BM_ConvertReadLiveSet200MB(benchmark::State& state) {
    const fs::path& set = large_live_set();
    for (auto _ : state) {
        const tolvane::ConvProject project = tolvane::read_ableton_set(set);
        benchmark::DoNotOptimize(project.tracks.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(set)));
}

// References: inflating the same file with zlib, throwing the bytes away,
// and keeping them in memory as a reader that holds the document must.
void BM_ConvertReferenceInflateLiveSet(benchmark::State& state) {
    const fs::path& set = large_live_set();
    std::string buffer(1 << 16, '\0');
    for (auto _ : state) {
        gzFile in = gzopen(set.c_str(), "rb");
        std::size_t total = 0;
        int got = 0;
        while ((got = gzread(in, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) {
            total += static_cast<std::size_t>(got);
        }
        gzclose(in);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(set)));
}

void BM_ConvertReferenceInflateLiveSetIntoMemory(benchmark::State& state) {
    const fs::path& set = large_live_set();
    std::string buffer(1 << 16, '\0');
    for (auto _ : state) {
        gzFile in = gzopen(set.c_str(), "rb");
        std::string document;
        int got = 0;
        while ((got = gzread(in, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) {
            document.append(buffer.data(), static_cast<std::size_t>(got));
        }
        gzclose(in);
        benchmark::DoNotOptimize(document.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(set)));
}

BENCHMARK(BM_ConvertReaperToDawprojectAndBack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertReferenceFileCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertReadLiveSet200MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConvertReferenceInflateLiveSet)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConvertReferenceInflateLiveSetIntoMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
