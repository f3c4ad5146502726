// Rendering one deliverable: whole FileResult records for the main cases,
// and the files themselves read back for channels, depth and dither.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "core/deliver/builtin_specs.h"
#include "core/deliver/lame_library.h"
#include "core/deliver/render_item.h"
#include "core/parse/audio_header.h"
#include "tests/fixtures/audio_signals.h"
#include "tests/fixtures/file_loudness.h"
#include "tests/fixtures/system_lame.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::Signal;
using testing::TempDir;

// Made-up signals are rendered through render_item into a temporary folder, and the tests compare
// the returned record with fixed JSON, with the bytes of the file, or with an outside measurement
// of it. The fixture holds the job, the source and the set of used names, and render supplies a
// loudness reading when a test gives none. A test that passes its own reading steers the gain
// without changing the audio. Used names build up within a test, so rendering the same name twice
// gives a numbered second file unless the set is cleared.
DecodedAudio audio_of(const Signal& s, std::optional<std::uint32_t> bits = 24) {
    return DecodedAudio{s.samples, bits, s.channels, s.rate};
}

// The tolerance applies to either side of the target in LUFS, and the ceiling is a true peak in
// dBTP. Without a target only the peak is checked.
LoudnessRule rule(std::optional<double> target, double tolerance, double ceiling, bool normalize) {
    return LoudnessRule{target, tolerance, ceiling, normalize};
}

// A rate or depth left out is chosen by the renderer from the source. Channels and kbps are set
// afterwards by the tests that need them.
Item item(std::string label, FileFormat format, std::optional<std::uint32_t> rate = std::nullopt,
          std::optional<std::uint32_t> bits = std::nullopt, std::optional<LoudnessRule> loudness = std::nullopt) {
    Item i;
    i.label = std::move(label);
    i.format = format;
    i.sample_rate = rate;
    i.bits = bits;
    i.loudness = loudness;
    return i;
}

class RenderTest : public ::testing::Test {
protected:
    TempDir dir{"render"};
    DeliveryJob job;
    Source source;
    // Grows with each render, including one that fails after its name was chosen.
    UsedNames used;

    // With the naming this spec starts with, number, title and item label give names such as "01
    // Song (Master).wav". Tests that need other names overwrite job.spec.naming later.
    void SetUp() override {
        job.project_name = "Night Drive";
        job.client = "Nova";
        job.spec = make_builtin_spec("test", "Test", "", {}, false);
        job.folder = dir.path();
        job.revision = 1;
        source.path = "/bounces/Song.wav";
        source.title = "Song";
        source.number = "01";
    }

    // The reading stands for the audio as it was before any change. The date is fixed so that
    // results do not depend on the day, and the encoder can be swapped to play a system without
    // one.
    FileResult render(const Item& i, const DecodedAudio& audio, std::optional<LoudnessReading> before = std::nullopt,
                      const LameLibrary& lame = testing::system_lame()) {
        return render_item(job, source, i, audio,
                           before.value_or(measure_loudness(audio.samples, audio.channels, audio.sample_rate)),
                           "2026-12-14", used, lame);
    }

    // The JSON with the temporary folder written as DIR.
    std::string json(const FileResult& r) {
        std::string text = Json(r).dump();
        const std::string folder = dir.path().string();
        // Searches from the start after each replacement and ends once the folder no longer
        // occurs. The path appears in the record's "path" and changes from run to run, so it
        // cannot stand in expected text.
        for (std::size_t at; (at = text.find(folder)) != std::string::npos;) text.replace(at, folder.size(), "DIR");
        return text;
    }

    // The float samples of a 32-bit float WAV written by the renderer.
    static std::vector<float> float_samples(const fs::path& file) {
        const std::string bytes = TempDir::read_file(file);
        // Byte 20 is the low byte of the WAV format tag, and 0xFE there marks the extensible form
        // (0xFFFE). Its format chunk has 40 bytes instead of 16, so the samples start at 12 + 8 +
        // 40 + 8 = 68 instead of 12 + 8 + 16 + 8 = 44.
        const std::size_t header = bytes.size() > 20 && bytes[20] == '\xFE' ? 68 : 44;
        std::vector<float> out((bytes.size() - header) / 4);
        // Copied rather than cast, because the bytes in the string need not be aligned for float.
        std::memcpy(out.data(), bytes.data() + header, out.size() * 4);
        return out;
    }
};

// The given reading asks for 4 dB (-20 to -16), but its peak of -2 leaves only 1 dB below the -1
// ceiling, so the gain is 1.0. The real sine measures -9.0 LUFS with a peak of -6.0, so the after
// figures are -8.0 and -5.0. They are measured on the result, not added to the given reading,
// which would give -19.0.
TEST_F(RenderTest, GainLimitedByTheCeiling) {
    const auto audio = audio_of(testing::sine(997.0, 0.5, 48000, 3.0, 1));
    const auto r = render(item("Master", FileFormat::wav, std::nullopt, 24, rule(-16.0, 1.0, -1.0, true)), audio,
                          LoudnessReading{-20.0, 0.0, -2.0, -2.0});
    EXPECT_EQ(
        json(r),
        R"J({"name":"01 Song (Master).wav","path":"DIR/01 Song (Master).wav","item":"Master","title":"Song",)J"
        R"J("source":"/bounces/Song.wav","format":"WAV","sampleRate":48000,"bits":24,"kbps":null,"channels":1,)J"
        R"J("seconds":3.0,"before":{"integrated":-20.0,"range":0.0,"truePeak":-2.0,"samplePeak":-2.0},)J"
        R"J("after":{"integrated":-8.0,"range":0.0,"truePeak":-5.0,"samplePeak":-5.0},"gainDb":1.0,)J"
        R"J("checks":[{"label":"Loudness","ok":false,"detail":"-8.0 LUFS; reaching -16.0 would exceed the -1.0 dBTP ceiling (limit it in the master)"},)J"
        R"J({"label":"True peak","ok":true,"detail":"-5.0 dBTP (ceiling -1.0)"}],"ok":false})J");
    // Reads the file itself, since the record alone would not prove what was written.
    const auto header = read_audio_header(dir / "01 Song (Master).wav");
    ASSERT_TRUE(header);
    EXPECT_EQ(*header, (AudioInfo{48000, 1, 24, 3.0}));
}

// A sine of amplitude 0.5 peaks at 20·log10(0.5), about -6.0 dB, and in mono at 997 Hz it measures
// about 3 dB less, -9.0 LUFS. That is exactly the target, so the check passes with the gain left
// at 0.
TEST_F(RenderTest, RuleWithoutNormalizeOnlyChecks) {
    const auto audio = audio_of(testing::sine(997.0, 0.5, 48000, 3.0, 1));
    const auto r = render(item("Check", FileFormat::wav, std::nullopt, 24, rule(-9.0, 1.0, -1.0, false)), audio);
    EXPECT_EQ(json(r),
              R"J({"name":"01 Song (Check).wav","path":"DIR/01 Song (Check).wav","item":"Check","title":"Song",)J"
              R"J("source":"/bounces/Song.wav","format":"WAV","sampleRate":48000,"bits":24,"kbps":null,"channels":1,)J"
              R"J("seconds":3.0,"before":{"integrated":-9.0,"range":0.0,"truePeak":-6.0,"samplePeak":-6.0},)J"
              R"J("after":{"integrated":-9.0,"range":0.0,"truePeak":-6.0,"samplePeak":-6.0},"gainDb":0.0,)J"
              R"J("checks":[{"label":"Loudness","ok":true,"detail":"-9.0 LUFS (target -9.0 ±1)"},)J"
              R"J({"label":"True peak","ok":true,"detail":"-6.0 dBTP (ceiling -1.0)"}],"ok":true})J");
}

// The peak of -6.0 is over the -7.0 ceiling. Even with normalizing on, no gain is applied without
// a target, so the file is not turned down to fit and the check fails.
TEST_F(RenderTest, RuleWithoutTargetChecksOnlyThePeak) {
    const auto audio = audio_of(testing::sine(997.0, 0.5, 48000, 1.0, 2));
    const auto r = render(item("Peak", FileFormat::wav, std::nullopt, 24, rule(std::nullopt, 1.0, -7.0, true)), audio);
    EXPECT_EQ(r.gain_db, 0.0);
    ASSERT_EQ(r.checks.size(), 1u);
    EXPECT_EQ(r.checks[0], (Check{"True peak", false, "-6.0 dBTP (ceiling -7.0)"}));
    EXPECT_FALSE(r.ok);
}

TEST_F(RenderTest, NormalizingReachesTheTarget) {
    const auto audio = audio_of(testing::programme(48000, 2, 12.0, 7));
    const auto r = render(item("R128", FileFormat::wav, 48000, 24, rule(-23.0, 0.5, -1.0, true)), audio);
    ASSERT_TRUE(r.after.integrated);
    EXPECT_NEAR(*r.after.integrated, -23.0, 0.05);
    EXPECT_EQ(r.checks.at(0).label, "Loudness");
    EXPECT_TRUE(r.checks.at(0).ok) << r.checks.at(0).detail;
    // The margin leaves room for loudness figures kept to a tenth, which may be off by 0.05.
    EXPECT_NEAR(r.gain_db, -23.0 - *r.before.integrated, 0.06);
}

// Silence has no loudness to reach a target from, so the gain stays 0 and the loudness check fails
// as "silent". The peak check passes, since minus infinity lies under any ceiling. In the record
// these figures are null, as JSON has no infinity.
TEST_F(RenderTest, SilentSource) {
    const auto audio = audio_of(Signal{std::vector<float>(48000 * 2, 0.0f), 2, 48000});
    const auto r = render(item("Broadcast", FileFormat::wav, 48000, 24, rule(-23.0, 0.5, -1.0, true)), audio);
    EXPECT_EQ(
        json(r),
        R"J({"name":"01 Song (Broadcast).wav","path":"DIR/01 Song (Broadcast).wav","item":"Broadcast","title":"Song",)J"
        R"J("source":"/bounces/Song.wav","format":"WAV","sampleRate":48000,"bits":24,"kbps":null,"channels":2,)J"
        R"J("seconds":1.0,"before":{"integrated":null,"range":0.0,"truePeak":null,"samplePeak":null},)J"
        R"J("after":{"integrated":null,"range":0.0,"truePeak":null,"samplePeak":null},"gainDb":0.0,)J"
        R"J("checks":[{"label":"Loudness","ok":false,"detail":"silent"},)J"
        R"J({"label":"True peak","ok":true,"detail":"-inf dBTP (ceiling -1.0)"}],"ok":false})J");
}

TEST_F(RenderTest, LessThanOneFrameIsAnEmptyFile) {
    // One sample for two channels makes no whole frame. The file is still written, and its one
    // failed check is the length.
    const DecodedAudio audio{{0.5f}, 24, 2, 48000};
    const auto r = render(item("Tiny", FileFormat::wav), audio);
    EXPECT_EQ(json(r),
              R"J({"name":"01 Song (Tiny).wav","path":"DIR/01 Song (Tiny).wav","item":"Tiny","title":"Song",)J"
              R"J("source":"/bounces/Song.wav","format":"WAV","sampleRate":48000,"bits":24,"kbps":null,"channels":2,)J"
              R"J("seconds":0.0,"before":{"integrated":null,"range":0.0,"truePeak":null,"samplePeak":null},)J"
              R"J("after":{"integrated":null,"range":0.0,"truePeak":null,"samplePeak":null},"gainDb":0.0,)J"
              R"J("checks":[{"label":"Length","ok":false,"detail":"empty"}],"ok":false})J");
    EXPECT_TRUE(fs::exists(dir / "01 Song (Tiny).wav"));
}

// At a quarter of the sample rate a cycle has four samples, and the phase of 90 puts them on the
// crests, so they reach full scale exactly. The item has no loudness rule, yet clipping is still
// checked, even for 32-bit float.
TEST_F(RenderTest, ClippingIsReported) {
    const auto r = render(item("Loud", FileFormat::wav, std::nullopt, 32),
                          audio_of(testing::sine(12000.0, 1.0, 48000, 0.5, 1, 90.0)));
    ASSERT_EQ(r.checks.size(), 1u);
    EXPECT_EQ(r.checks[0], (Check{"Clipping", false, "samples reach 0 dBFS"}));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.bits, std::optional<std::uint32_t>(32));
}

TEST_F(RenderTest, ChannelConversion) {
    // Frames 0.1 / 0.3 / 0.5 / ... so each source channel is recognisable.
    auto source_audio = [](std::size_t channels) {
        DecodedAudio a{{}, 24, channels, 48000};
        for (std::size_t f = 0; f < 4800; ++f) {
            // Every frame is the same, with channel c at 0.1 × (c + 1): 0.1, 0.2, 0.3 and so on.
            for (std::size_t c = 0; c < channels; ++c) a.samples.push_back(0.1f * static_cast<float>(c + 1));
        }
        return a;
    };
    // A target of 0 keeps the source's channels. The first frame also gives the expected channel
    // count by its size. Averaging shows in the first case: (0.1 + 0.2) / 2 = 0.15.
    struct Case {
        const char* name;
        std::size_t from;
        std::uint64_t to;
        std::vector<float> first_frame;
    } cases[] = {
        {"stereo to mono averages", 2, 1, {0.15f}},
        {"mono to stereo duplicates", 1, 2, {0.1f, 0.1f}},
        {"six to stereo keeps the first two", 6, 2, {0.1f, 0.2f}},
        {"stereo to four repeats the last", 2, 4, {0.1f, 0.2f, 0.2f, 0.2f}},
        {"zero keeps the source's", 2, 0, {0.1f, 0.2f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 32-bit float stores the samples as they are, so the frames can be compared exactly,
        // without rounding or dither.
        Item i = item(c.name, FileFormat::wav, std::nullopt, 32);
        i.channels = c.to;
        // A reading of -99 is far from the true peaks, so it would be noticed if it were passed
        // through as the before figures.
        const auto r = render(i, source_audio(c.from), LoudnessReading{-99.0, 0.0, -99.0, -99.0});
        EXPECT_EQ(r.channels, c.first_frame.size());
        // The before figures are measured again on the converted audio.
        ASSERT_TRUE(r.before.sample_peak);
        // For the mono case the peak of 0.15 is about -16.5 dB. The margin covers rounding to a
        // tenth.
        EXPECT_NEAR(*r.before.sample_peak,
                    20.0 * std::log10(*std::max_element(c.first_frame.begin(), c.first_frame.end())), 0.06);
        const auto samples = float_samples(r.path);
        ASSERT_EQ(samples.size(), 4800 * c.first_frame.size());
        EXPECT_EQ(
            std::vector<float>(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(c.first_frame.size())),
            c.first_frame);
    }
    // Without `channels` a six-channel source stays six channels.
    const auto six = render(item("Six", FileFormat::wav), source_audio(6));
    EXPECT_EQ(six.channels, 6u);
}

TEST_F(RenderTest, WavDepthIsTheDepthWritten) {
    // WAV is written at 16, 24 or 32 bits, the last as float. Requests in between move to one of
    // these: 8 gives 16, 20 and 31 give 24, 40 gives 32. Without a request the source's depth is
    // used, and 24 when that is unknown.
    struct Case {
        std::optional<std::uint32_t> requested;
        std::optional<std::uint32_t> source_bits;
        std::uint32_t depth;
        std::uint16_t header_bits;
    } cases[] = {
        {8, 24, 16, 16},  {16, 24, 16, 16},           {20, 24, 24, 24},
        {24, 24, 24, 24}, {31, 24, 24, 24},           {32, 24, 32, 32},
        {40, 24, 32, 32}, {std::nullopt, 16, 16, 16}, {std::nullopt, std::nullopt, 24, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested.value_or(0));
        Item i = item("Depth", FileFormat::wav, std::nullopt, c.requested);
        job.spec.naming = "{item} {bits}";
        const auto r = render(i, audio_of(testing::sine(997.0, 0.5, 48000, 0.2, 1), c.source_bits));
        EXPECT_EQ(r.bits, std::optional<std::uint32_t>(c.depth));
        EXPECT_EQ(read_audio_header(r.path)->bits, c.header_bits);
        // Searched for within the name rather than compared, because cases that end at the same
        // depth share a name and the later ones get a number added.
        EXPECT_NE(r.name.find(c.depth == 32 ? "32f" : std::to_string(c.depth) + "bit"), std::string::npos) << r.name;
    }
}

TEST_F(RenderTest, AiffAndFlacDepthsAreClamped) {
    // Both formats keep depths from 16 to 24: 8 and 12 become 16, and 32 becomes 24. A depth of 20
    // is reported as 20, while the AIFF header shows 24, the whole bytes each sample takes. The
    // header value is not read for FLAC, so it is 0 there.
    struct Case {
        FileFormat format;
        std::uint32_t requested;
        std::uint32_t reported;
        std::uint16_t header_bits;
    } cases[] = {{FileFormat::aiff, 20, 20, 24},
                 {FileFormat::aiff, 8, 16, 16},
                 {FileFormat::aiff, 32, 24, 24},
                 {FileFormat::flac, 20, 20, 0},
                 {FileFormat::flac, 12, 16, 0}};
    for (const auto& c : cases) {
        Item i = item("D", c.format, std::nullopt, c.requested);
        const auto r = render(i, audio_of(testing::sine(997.0, 0.5, 48000, 0.2, 1)));
        EXPECT_EQ(r.bits, std::optional<std::uint32_t>(c.reported));
        if (c.format == FileFormat::aiff) {
            EXPECT_EQ(read_audio_header(r.path)->bits, c.header_bits);
        }
        EXPECT_EQ(r.format, c.format == FileFormat::aiff ? "AIFF" : "FLAC");
        EXPECT_TRUE(r.name.ends_with(c.format == FileFormat::aiff ? ".aif" : ".flac"));
    }
}

TEST_F(RenderTest, DitherOnlyWhenTheSignalChanged) {
    // A 16-bit source: every sample already a 16-bit value.
    Signal s = testing::sine(997.0, 0.5, 48000, 0.5, 1);
    // Puts each sample on the 16-bit grid, so going to 24 bits loses nothing that dither would
    // have to hide.
    for (float& x : s.samples) x = std::round(x * 32767.0f) / 32767.0f;
    const auto audio = audio_of(s, 16);
    // To 24 bits at the same rate without gain: no dither, every sample exact.
    job.spec.naming = "{item}";
    const auto clean = render(item("clean", FileFormat::wav, std::nullopt, 24), audio);
    const std::string bytes = TempDir::read_file(clean.path);
    for (std::size_t i = 0; i < s.samples.size(); ++i) {
        // Past the 44-byte header, mono 24-bit samples take three bytes each, lowest byte first.
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + 44 + i * 3);
        // The top byte carries the sign, so it is widened as signed and multiplied. Bytes FF FF FF
        // give 255 + 65280 - 65536 = -1.
        std::int32_t v = p[0] | (p[1] << 8) | (static_cast<std::int8_t>(p[2]) * 65536);
        ASSERT_EQ(v, static_cast<std::int32_t>(std::lround(s.samples[i] * 8388607.0f))) << i;
    }
    // To 16 bits after +1 dB gain: dithered, and the same bytes every time.
    Item gained = item("gained", FileFormat::wav, std::nullopt, 16, rule(-8.0, 1.0, 0.0, true));
    // From -9 to the target of -8 is 1 dB, and the peak of -6 stays well under the ceiling of 0,
    // so the gain is exactly 1.0 whatever the audio measures.
    const LoudnessReading before{-9.0, 0.0, -6.0, -6.0};
    const auto a = render(gained, audio, before);
    const auto b = render(gained, audio, before);
    EXPECT_EQ(a.gain_db, 1.0);
    // The second render finds its name taken and gets another, so two separate files are compared
    // rather than one file with itself.
    EXPECT_NE(a.path, b.path);
    EXPECT_EQ(TempDir::read_file(a.path), TempDir::read_file(b.path));
    // Plain rounding of the gained samples would differ from the dithered file.
    const std::string dithered = TempDir::read_file(a.path);
    // Counts samples that differ from the gained signal merely rounded to 16 bits. Half a second
    // at 48 kHz is 24000 samples, so more than 2400 must differ, far beyond what stray rounding
    // would explain.
    int differing = 0;
    const float factor = static_cast<float>(std::pow(10.0, 1.0 / 20.0));
    for (std::size_t i = 0; i < s.samples.size(); ++i) {
        std::int16_t v = 0;
        std::memcpy(&v, dithered.data() + 44 + i * 2, 2);
        if (v != static_cast<std::int16_t>(std::lround(s.samples[i] * factor * 32767.0f))) ++differing;
    }
    EXPECT_GT(differing, static_cast<int>(s.samples.size() / 10));
}

TEST_F(RenderTest, Mp3RatesBitRateAndChannels) {
    // Rates too high for the encoder drop within their own family: 88200 and 176400 to 44100,
    // 96000 to 48000. A rate asked for by the item is brought down the same way, as 192000 shows.
    struct Case {
        std::uint32_t source_rate;
        std::optional<std::uint32_t> item_rate;
        std::uint32_t rate;
    } cases[] = {{96000, std::nullopt, 48000},
                 {88200, std::nullopt, 44100},
                 {176400, std::nullopt, 44100},
                 {48000, 192000, 48000},
                 {44100, std::nullopt, 44100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source_rate);
        job.spec.naming = "{title} {sr}";
        // Two of the cases end at 48000 and would share a name, so without this the second would
        // get a number and miss the expected name.
        used.clear();
        const auto r = render(item("Preview", FileFormat::mp3, c.item_rate),
                              audio_of(testing::sine(997.0, 0.5, c.source_rate, 0.5, 2)));
        EXPECT_EQ(r.sample_rate, c.rate);
        EXPECT_EQ(r.format, "MP3");
        EXPECT_EQ(r.bits, std::nullopt);
        // 320 is used when the item names no bit rate.
        EXPECT_EQ(r.kbps, std::optional<std::uint32_t>(320));
        EXPECT_EQ(r.name, "Song " + sample_rate_label(c.rate) + ".mp3");
    }
    Item at128 = item("Podcast", FileFormat::mp3);
    at128.kbps = 128;
    EXPECT_EQ(render(at128, audio_of(testing::sine(997.0, 0.5, 44100, 0.5, 1))).kbps,
              std::optional<std::uint32_t>(128));
    // More than two channels fail, but the name stays taken.
    job.spec.naming = "{title}";
    try {
        render(item("Six", FileFormat::mp3), audio_of(Signal{std::vector<float>(6 * 4800, 0.1f), 6, 48000}));
        // FAIL leaves the test by returning, not by throwing, so the handler below does not catch
        // it.
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), "MP3 is mono or stereo only");
    }
    // The failed item was an MP3 and this one is a WAV, yet it still gets the number 2: names are
    // compared without their extension.
    EXPECT_EQ(render(item("Next", FileFormat::wav), audio_of(testing::sine(997.0, 0.5, 48000, 0.1, 1))).name,
              "Song 2.wav");
}

TEST_F(RenderTest, MissingEncoderFailsEveryMp3Alike) {
    const std::string missing =
        "The MP3 encoder (LAME) isn't installed. Install it with: sudo apt install libmp3lame0.";
    // Built from a message alone, this stands for a library that did not load, and the message
    // becomes the error text.
    const LameLibrary without{missing};
    // The second item must fail with the same words, so the first failure may not change how later
    // ones are reported.
    for (const char* label : {"One", "Two"}) {
        try {
            render(item(label, FileFormat::mp3), audio_of(testing::sine(997.0, 0.5, 44100, 0.1, 2)), std::nullopt,
                   without);
            FAIL() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.text(), missing);
        }
    }
    EXPECT_FALSE(without.status().loaded);
}

TEST_F(RenderTest, ResamplesAndLeavesTheSourceAlone) {
    const auto audio = audio_of(testing::sine(997.0, 0.5, 44100, 1.0, 2));
    // A copy to compare with afterwards. The same decoded audio is used for the next render too,
    // so resampling must not write into it.
    const auto copy = audio.samples;
    const auto r = render(item("Hi", FileFormat::flac, 96000, 24), audio);
    EXPECT_EQ(r.sample_rate, 96000u);
    EXPECT_EQ(r.seconds, 1.0);
    EXPECT_EQ(audio.samples, copy);
    // A rate of 0 fails in the resampler.
    try {
        // A rate of 0 is a value that was given, so it is not taken as "keep the source's rate".
        render(item("Zero", FileFormat::wav, 0u), audio);
        FAIL() << "no error";
    } catch (const Error& e) {
        // Only the start of the message is fixed, not the reason that follows it.
        EXPECT_EQ(e.text().rfind("resampler: ", 0), 0u);
    }
}

// A stem source takes a different naming pattern, which adds the stem after the title.
TEST_F(RenderTest, StemSourcesUseTheStemNaming) {
    source.kind = SourceKind::stem;
    source.stem = "Drums";
    const auto r = render(item("Stem", FileFormat::wav), audio_of(testing::sine(997.0, 0.5, 48000, 0.1, 2)));
    EXPECT_EQ(r.name, "01 Song - Drums (Stem).wav");
}

// The figures of the sheet and its checks are those of the file written,
// measured again by ffmpeg and libebur128: after MP3 encoding, after the cut
// at full scale of an integer file, and after a change of rate.
TEST_F(RenderTest, FiguresAreThoseOfTheFileWritten) {
    // Bright material: the encoder's ringing lifts its peaks.
    auto bright = [](std::uint32_t rate, double seconds) {
        testing::Signal s = testing::programme(rate, 2, seconds, 11);
        const testing::Signal hiss = testing::sine(9000.0, 0.3, rate, seconds, 2);
        for (std::size_t i = 0; i < s.samples.size(); ++i) s.samples[i] += hiss.samples[i];
        return s;
    };
    // Clicks, each over an opposite burst of 23 kHz that holds its peak down:
    // a change to 44.1 kHz removes the burst and the peak rises by about 2 dB.
    auto clicks_over_ultrasound = [](std::uint32_t rate, double seconds) {
        // Interleaved stereo, silent until the clicks are written in.
        testing::Signal s{std::vector<float>(2 * static_cast<std::size_t>(rate * seconds), 0.0f), 2, rate};
        const std::size_t frames = s.samples.size() / 2;
        // One click every 50 ms, which is 2400 frames at 48 kHz. Starting one step in and stopping
        // one step before the end keeps the 64 frames on either side of each click inside the
        // buffer, and clicks do not overlap.
        for (std::size_t at = rate / 20; at + rate / 20 < frames; at += rate / 20) {
            for (int n = -64; n <= 64; ++n) {
                // Fades the click to nearly nothing at both ends, so it has no hard edge of its
                // own. The window would reach zero at n = ±65.
                const double hann = 0.5 + 0.5 * std::cos(M_PI * n / 65.0);
                const double x = 2.0 * 18000.0 / rate * n;
                // A low-pass pulse reaching up to 18 kHz, which survives the change of rate. The
                // centre is set by hand because the formula would divide 0 by 0 there.
                const double click = n == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
                // 23 kHz fits below half of 48 kHz but not below half of 44.1 kHz. At the centre
                // the sample is 0.5 × (1 - 0.25) = 0.375, and without the burst it would be 0.5,
                // so a gain worked out before the change of rate would push the peak over the
                // ceiling.
                const double burst = 0.25 * std::cos(2.0 * M_PI * 23000.0 * n / rate);
                const auto value = static_cast<float>(0.5 * (click - burst) * hann);
                // n may be negative, but the unsigned sum still lands right since at is larger
                // than 64: 2400 - 64 = 2336.
                s.samples[2 * (at + n)] = value;
                s.samples[2 * (at + n) + 1] = value;
            }
        }
        return s;
    };
    // The target of -9 is loud enough to bring the peaks to the ceiling, while the podcast item
    // below aims at a quieter -16.
    Item mp3 = item("MP3", FileFormat::mp3, std::nullopt, std::nullopt, rule(-9.0, 1.0, -1.0, true));
    mp3.kbps = 128;
    Item podcast = item("Podcast", FileFormat::mp3, std::nullopt, std::nullopt, rule(-16.0, 1.0, -1.0, true));
    podcast.kbps = 128;
    testing::Signal hot = testing::sine(997.0, 2.0, 48000, 6.0, 2);  // +6 dBFS in float
    struct Case {
        const char* name;
        Item item;
        DecodedAudio audio;
    } cases[] = {
        {"MP3 at its ceiling", mp3, audio_of(bright(44100, 12.0), std::nullopt)},
        {"podcast MP3", podcast, audio_of(bright(44100, 12.0), std::nullopt)},
        {"float over full scale to 24-bit WAV", item("Hot", FileFormat::wav, std::nullopt, 24), audio_of(hot, 32)},
        {"float over full scale to FLAC", item("Hot", FileFormat::flac, std::nullopt, 16), audio_of(hot, 32)},
        {"normalised, then 48 to 44.1 kHz", item("Down", FileFormat::wav, 44100, 24, rule(-9.0, 1.0, -1.0, true)),
         audio_of(bright(48000, 12.0))},
        {"normalised clicks, then 48 to 44.1 kHz",
         item("Clicks", FileFormat::wav, 44100, 24, rule(-9.0, 1.0, -1.0, true)),
         audio_of(clicks_over_ultrasound(48000, 6.0))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        used.clear();
        const FileResult r = render(c.item, c.audio);
        // Both figures are optional and are read below, so the test stops here if either is
        // missing.
        ASSERT_TRUE(r.after.integrated && r.after.true_peak);
        // Measures the finished file independently of the renderer's own figures, so a reading
        // taken before encoding or cutting would stand out.
        const testing::FileLoudness file = testing::measure_file(r.path, r.channels, r.sample_rate, dir.path());
        EXPECT_NEAR(*r.after.integrated, file.integrated, 0.15);
        EXPECT_NEAR(*r.after.true_peak, file.true_peak, 0.25);
        if (c.item.loudness) {
            // With a target set, the loudness check comes first and the peak check second. The
            // label is confirmed before its result is used.
            const Check& peak = r.checks.at(1);
            ASSERT_EQ(peak.label, "True peak");
            // A file over its ceiling is never passed; a normalised one is
            // brought under it.
            EXPECT_TRUE(peak.ok) << peak.detail << "; the file measures " << file.true_peak;
            // The small margin allows for the two meters not agreeing exactly on a true peak.
            EXPECT_LE(file.true_peak, c.item.loudness->ceiling + 0.2);
        }
    }
}

// These helpers return the error instead of throwing it, so the wording can be checked without a
// render.
TEST(RenderErrors, Texts) {
    EXPECT_EQ(no_audio_error("/b/Song.wav").text(), "/b/Song.wav has no audio");
    EXPECT_EQ(missing_rate_error("/b/Song.wav").text(), "/b/Song.wav: unknown sample rate");
}

}  // namespace
}  // namespace tolvane
