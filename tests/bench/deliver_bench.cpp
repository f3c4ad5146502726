// Delivery rendering figures, each beside an independent reference run on
// the same samples or file:
//   - the loudness meter on 10 minutes of stereo 48 kHz, beside libebur128
//     (integrated, range and true peak) on the same samples;
//   - 44.1 kHz → 48 kHz conversion of a one-minute stereo file (decode,
//     convert, write 24-bit WAV), beside `sox rate -v` on the same file;
//   - a full −14 LUFS FLAC render of a 5-minute stereo bounce (decode,
//     measure, gain, dither, encode, write), beside ffmpeg applying the same
//     gain and encoding FLAC from the same file.
//   - a 96 kHz → 44.1 kHz render of a 5-minute stereo bounce as 24-bit WAV
//     (decode, measure, convert, measure again, dither, write), beside
//     ffmpeg measuring, converting with soxr at its highest precision and
//     measuring again on the same file, and a plain `sox rate -v` pass;
//   - a delivery of 8 five-minute stereo stems in 3 formats each (WAV,
//     FLAC, MP3) with its sheets, beside ffmpeg decoding the same 8 bounces.
// The counter "x_realtime" is seconds of audio per second of work.
//
// Run: build/tests/tolvane_bench --benchmark_filter=Deliver

#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <vector>
#include <string>

#include <ebur128.h>
#include <fmt/format.h>

#include "core/deliver/builtin_specs.h"
#include "core/deliver/decode_audio.h"
#include "core/deliver/delivery_writer.h"
#include "core/deliver/loudness_meter.h"
#include "core/deliver/pcm_files.h"
#include "core/deliver/render_item.h"
#include "core/deliver/resample.h"
#include "core/deliver/write_via_partial.h"
#include "tests/fixtures/audio_signals.h"
#include "tests/fixtures/run_tool.h"
#include "tests/fixtures/system_lame.h"
#include "tests/fixtures/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tolvane::testing::Signal;
using tolvane::testing::TempDir;

constexpr double kMeterSeconds = 600.0;
constexpr double kResampleSeconds = 60.0;
constexpr double kRenderSeconds = 300.0;

const Signal& ten_minutes() {
    static const Signal s = tolvane::testing::programme(48000, 2, kMeterSeconds, 11);
    return s;
}

void set_realtime(benchmark::State& state, double audio_seconds) {
    state.counters["x_realtime"] =
        benchmark::Counter(audio_seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DeliverMeter10MinStereo48k(benchmark::State& state) {
    const Signal& s = ten_minutes();
    for (auto _ : state) {
        benchmark::DoNotOptimize(tolvane::measure_loudness(s.samples, s.channels, s.rate));
    }
    set_realtime(state, kMeterSeconds);
}

void BM_DeliverMeter10MinStereo48k_Libebur128(benchmark::State& state) {
    const Signal& s = ten_minutes();
    for (auto _ : state) {
        ebur128_state* st = ebur128_init(2, s.rate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
        ebur128_add_frames_float(st, s.samples.data(), s.frames());
        double i = 0, lra = 0, tp = 0;
        ebur128_loudness_global(st, &i);
        ebur128_loudness_range(st, &lra);
        ebur128_true_peak(st, 0, &tp);
        benchmark::DoNotOptimize(i + lra + tp);
        ebur128_destroy(&st);
    }
    set_realtime(state, kMeterSeconds);
}

// A bounce on disk made once per process: 24-bit WAV of programme material.
struct Bounce {
    TempDir dir{"deliver-bench"};
    fs::path file;
    Bounce(std::uint32_t rate, double seconds, const char* name) {
        const Signal s = tolvane::testing::programme(rate, 2, seconds, 5);
        file = dir / name;
        tolvane::write_via_partial(file, tolvane::wav_file_bytes(s.samples, 2, rate, 24));
    }
};

const Bounce& minute_at_44k() {
    static const Bounce b(44100, kResampleSeconds, "minute 44k.wav");
    return b;
}

const Bounce& five_minutes_at_48k() {
    static const Bounce b(48000, kRenderSeconds, "five minutes 48k.wav");
    return b;
}

void BM_DeliverResample44kTo48k(benchmark::State& state) {
    const Bounce& b = minute_at_44k();
    for (auto _ : state) {
        const auto audio = tolvane::decode_audio(b.file);
        const auto out = tolvane::resample_audio(audio, 48000);
        tolvane::write_via_partial(b.dir / "ours 48k.wav", tolvane::wav_file_bytes(out.samples, 2, 48000, 24));
    }
    set_realtime(state, kResampleSeconds);
}

// The conversion alone, in memory, for comparison with the whole road above.
void BM_DeliverResample44kTo48kInMemory(benchmark::State& state) {
    const auto audio = tolvane::decode_audio(minute_at_44k().file);
    for (auto _ : state) benchmark::DoNotOptimize(tolvane::resample_audio(audio, 48000));
    set_realtime(state, kResampleSeconds);
}

void BM_DeliverResample44kTo48k_SoxRateV(benchmark::State& state) {
    const Bounce& b = minute_at_44k();
    for (auto _ : state) {
        const auto run = tolvane::testing::run_tool(
            {"sox", "-D", b.file.string(), "-b", "24", (b.dir / "sox 48k.wav").string(), "rate", "-v", "48000"});
        if (run.status != 0) state.SkipWithError(run.output.c_str());
    }
    set_realtime(state, kResampleSeconds);
}

// The gain the render applies, so the reference applies the same.
double render_gain(const fs::path& file) {
    const auto audio = tolvane::decode_audio(file);
    const auto before = tolvane::measure_loudness(audio.samples, audio.channels, audio.sample_rate);
    return -14.0 - before.integrated;
}

void BM_DeliverRenderFlacMinus14(benchmark::State& state) {
    const Bounce& b = five_minutes_at_48k();
    tolvane::Item item;
    item.label = "Streaming";
    item.format = tolvane::FileFormat::flac;
    item.bits = 24;
    item.loudness = tolvane::LoudnessRule{-14.0, 1.0, -1.0, true};
    tolvane::DeliveryJob job;
    job.project_name = "Bench";
    job.spec = tolvane::make_builtin_spec("bench", "Bench", "", {}, false);
    job.folder = b.dir / "delivery";
    tolvane::Source source;
    source.path = b.file.string();
    source.title = "Bounce";
    double gain = 0.0;
    for (auto _ : state) {
        tolvane::UsedNames used;
        const auto audio = tolvane::decode_audio(b.file);
        const auto before = tolvane::measure_loudness(audio.samples, audio.channels, audio.sample_rate);
        const auto result =
            tolvane::render_item(job, source, item, audio, before, "2026-01-01", used, tolvane::testing::system_lame());
        gain = result.gain_db;
    }
    state.counters["gain_db"] = gain;
    set_realtime(state, kRenderSeconds);
}

void BM_DeliverRenderFlacMinus14_Ffmpeg(benchmark::State& state) {
    const Bounce& b = five_minutes_at_48k();
    const double gain = render_gain(b.file);
    for (auto _ : state) {
        const auto run = tolvane::testing::run_tool({"ffmpeg", "-v", "error", "-y", "-i", b.file.string(), "-af",
                                                     fmt::format("volume={:.2f}dB", gain), "-sample_fmt", "s32", "-c:a",
                                                     "flac", (b.dir / "ffmpeg.flac").string()});
        if (run.status != 0) state.SkipWithError(run.output.c_str());
    }
    set_realtime(state, kRenderSeconds);
}

const Bounce& five_minutes_at_96k() {
    static const Bounce b(96000, kRenderSeconds, "five minutes 96k.wav");
    return b;
}

void BM_DeliverRender96kTo44k(benchmark::State& state) {
    const Bounce& b = five_minutes_at_96k();
    tolvane::Item item;
    item.label = "CD";
    item.format = tolvane::FileFormat::wav;
    item.sample_rate = 44100;
    item.bits = 24;
    tolvane::DeliveryJob job;
    job.project_name = "Bench";
    job.spec = tolvane::make_builtin_spec("bench", "Bench", "", {}, false);
    job.folder = b.dir / "delivery";
    tolvane::Source source;
    source.path = b.file.string();
    source.title = "Bounce";
    for (auto _ : state) {
        tolvane::UsedNames used;
        const auto audio = tolvane::decode_audio(b.file);
        const auto before = tolvane::measure_loudness(audio.samples, audio.channels, audio.sample_rate);
        benchmark::DoNotOptimize(tolvane::render_item(job, source, item, audio, before, "2026-01-01", used,
                                                      tolvane::testing::system_lame()));
    }
    set_realtime(state, kRenderSeconds);
}

void BM_DeliverRender96kTo44k_FfmpegMeasureSoxrMeasure(benchmark::State& state) {
    const Bounce& b = five_minutes_at_96k();
    for (auto _ : state) {
        const auto run = tolvane::testing::run_tool(
            {"ffmpeg", "-v", "error", "-y", "-i", b.file.string(), "-af",
             "ebur128=peak=true,aresample=44100:resampler=soxr:precision=28,ebur128=peak=true", "-c:a", "pcm_s24le",
             (b.dir / "ffmpeg 44k.wav").string()});
        if (run.status != 0) state.SkipWithError(run.output.c_str());
    }
    set_realtime(state, kRenderSeconds);
}

void BM_DeliverRender96kTo44k_SoxRateV(benchmark::State& state) {
    const Bounce& b = five_minutes_at_96k();
    for (auto _ : state) {
        const auto run = tolvane::testing::run_tool(
            {"sox", "-D", b.file.string(), "-b", "24", (b.dir / "sox 44k.wav").string(), "rate", "-v", "44100"});
        if (run.status != 0) state.SkipWithError(run.output.c_str());
    }
    set_realtime(state, kRenderSeconds);
}

// A whole delivery: 8 stems of 5 minutes (48 kHz 24-bit stereo WAV), each
// made as 24-bit 48 kHz WAV, 16-bit 44.1 kHz FLAC and 320 kbps MP3, with the
// sheets (no archive). Beside it, ffmpeg decoding the same 8 bounces.
constexpr int kStems = 8;

struct StemBounces {
    TempDir dir{"deliver-bench-stems"};
    std::vector<fs::path> files;
    StemBounces() {
        for (int i = 0; i < kStems; ++i) {
            const Signal s = tolvane::testing::programme(48000, 2, kRenderSeconds, 100 + static_cast<std::uint32_t>(i));
            files.push_back(dir / fmt::format("Song Stem {}.wav", i + 1));
            tolvane::write_via_partial(files.back(), tolvane::wav_file_bytes(s.samples, 2, 48000, 24));
        }
    }
};

const StemBounces& stem_bounces() {
    static const StemBounces b;
    return b;
}

tolvane::Item stem_item(std::string label, tolvane::FileFormat format, std::uint32_t rate,
                        std::optional<std::uint32_t> bits, std::optional<std::uint32_t> kbps) {
    tolvane::Item item;
    item.label = std::move(label);
    item.applies_to = tolvane::AppliesTo::stems;
    item.format = format;
    item.sample_rate = rate;
    item.bits = bits;
    item.kbps = kbps;
    item.loudness = tolvane::LoudnessRule{std::nullopt, 1.0, -1.0, false};
    return item;
}

void BM_DeliverEightStemsThreeFormats(benchmark::State& state) {
    const StemBounces& b = stem_bounces();
    tolvane::DeliveryJob job;
    job.project_name = "Bench";
    job.client = "Client";
    job.spec = tolvane::make_builtin_spec("bench", "Bench", "",
                                          {stem_item("WAV", tolvane::FileFormat::wav, 48000, 24, std::nullopt),
                                           stem_item("FLAC", tolvane::FileFormat::flac, 44100, 16, std::nullopt),
                                           stem_item("MP3", tolvane::FileFormat::mp3, 44100, std::nullopt, 320)},
                                          false);
    for (int i = 0; i < kStems; ++i) {
        job.sources.push_back(tolvane::Source{b.files[static_cast<std::size_t>(i)].string(), tolvane::SourceKind::stem,
                                              "Song", "01", fmt::format("Stem {}", i + 1)});
    }
    const std::atomic<bool> cancel{false};
    int run = 0;
    for (auto _ : state) {
        job.folder = b.dir / fmt::format("delivery {}", ++run);
        const auto out = tolvane::write_delivery(
            job, cancel, [](const tolvane::DeliverProgress&) {}, tolvane::testing::system_lame());
        if (out.files.size() != 3 * kStems) state.SkipWithError("not every file was made");
        state.PauseTiming();
        fs::remove_all(job.folder);
        state.ResumeTiming();
    }
    set_realtime(state, kRenderSeconds * kStems);
}

void BM_DeliverEightStemsThreeFormats_FfmpegDecode(benchmark::State& state) {
    const StemBounces& b = stem_bounces();
    for (auto _ : state) {
        for (const fs::path& file : b.files) {
            const auto run = tolvane::testing::run_tool(
                {"ffmpeg", "-v", "error", "-i", file.string(), "-c:a", "pcm_f32le", "-f", "null", "-"});
            if (run.status != 0) state.SkipWithError(run.output.c_str());
        }
    }
    set_realtime(state, kRenderSeconds * kStems);
}

// Wall-clock time throughout: the references run as child processes, whose
// CPU time the benchmark's own clock would not see.
BENCHMARK(BM_DeliverMeter10MinStereo48k)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_DeliverMeter10MinStereo48k_Libebur128)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_DeliverResample44kTo48k)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_DeliverResample44kTo48kInMemory)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_DeliverResample44kTo48k_SoxRateV)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_DeliverRenderFlacMinus14)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DeliverRenderFlacMinus14_Ffmpeg)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DeliverRender96kTo44k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DeliverRender96kTo44k_FfmpegMeasureSoxrMeasure)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_DeliverRender96kTo44k_SoxRateV)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DeliverEightStemsThreeFormats)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_DeliverEightStemsThreeFormats_FfmpegDecode)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
