// Decoding bounces that ffmpeg and sox write, and the sentences for files
// without usable audio.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <fmt/format.h>

#include "base/error.h"
#include "core/deliver/decode_audio.h"
#include "tests/fixtures/run_tool.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

class DecodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::tool_exists("ffmpeg")) GTEST_SKIP() << "ffmpeg is needed";
    }
    TempDir dir{"decode"};

    fs::path make(const std::string& name, std::vector<std::string> args, const std::string& input) {
        std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", input};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back((dir / name).string());
        const auto run = testing::run_tool(argv);
        EXPECT_EQ(run.status, 0) << run.output;
        return dir / name;
    }
};

TEST_F(DecodeTest, FormatsRatesChannelsAndDepths) {
    const std::string tone = "sine=frequency=1000:sample_rate={}:duration=1";
    struct Case {
        const char* name;
        std::uint32_t rate;
        std::vector<std::string> args;
        std::size_t channels;
        std::optional<std::uint32_t> bits;
        bool exact_length;
    } cases[] = {
        {"s16.wav", 44100, {"-ac", "2", "-c:a", "pcm_s16le"}, 2, 16, true},
        {"s24.wav", 96000, {"-c:a", "pcm_s24le"}, 1, 24, true},
        {"f32.wav", 48000, {"-ac", "2", "-c:a", "pcm_f32le"}, 2, 32, true},
        {"six.wav", 48000, {"-ac", "6", "-c:a", "pcm_s24le"}, 6, 24, true},
        {"s24.aiff", 48000, {"-ac", "2", "-c:a", "pcm_s24be"}, 2, 24, true},
        {"s16.flac", 44100, {"-ac", "2", "-sample_fmt", "s16"}, 2, 16, true},
        {"s24.flac", 48000, {"-sample_fmt", "s32", "-bits_per_raw_sample", "24"}, 1, 24, true},
        {"tone.mp3", 44100, {"-ac", "2", "-c:a", "libmp3lame", "-b:a", "192k"}, 2, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = make(c.name, c.args, fmt::format(fmt::runtime(tone), c.rate));
        const DecodedAudio audio = decode_audio(file);
        EXPECT_EQ(audio.sample_rate, c.rate);
        EXPECT_EQ(audio.channels, c.channels);
        EXPECT_EQ(audio.bits, c.bits);
        if (c.exact_length) {
            EXPECT_EQ(audio.frames(), c.rate);
        } else {
            EXPECT_NEAR(static_cast<double>(audio.frames()), c.rate, c.rate * 0.05);
        }
        // ffmpeg's own decoding of the same file gives the same samples.
        const fs::path raw = dir / (std::string(c.name) + ".f32");
        const auto run = testing::run_tool(
            {"ffmpeg", "-v", "error", "-y", "-i", file.string(), "-f", "f32le", "-c:a", "pcm_f32le", raw.string()});
        ASSERT_EQ(run.status, 0) << run.output;
        const std::string reference = TempDir::read_file(raw);
        ASSERT_EQ(reference.size(), audio.samples.size() * 4);
        for (std::size_t i = 0; i < audio.samples.size(); i += 97) {
            float v = 0;
            std::memcpy(&v, reference.data() + i * 4, 4);
            ASSERT_NEAR(audio.samples[i], v, 1e-6) << i;
        }
    }
}

// A bounce cut off while it was copied ends inside a frame: every whole
// frame is delivered, for each layout the cut can split.
TEST_F(DecodeTest, AFileCutInsideAFrameGivesItsWholeFrames) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::size_t frame_bytes;
    } cases[] = {
        {"s24 stereo.wav", {"-ac", "2", "-c:a", "pcm_s24le"}, 6},
        {"s16 mono.wav", {"-ac", "1", "-c:a", "pcm_s16le"}, 2},
        {"f32 stereo.wav", {"-ac", "2", "-c:a", "pcm_f32le"}, 8},
        {"s24 stereo.aiff", {"-ac", "2", "-c:a", "pcm_s24be"}, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = make(c.name, c.args, "sine=frequency=1000:sample_rate=48000:duration=1");
        const std::size_t whole = decode_audio(file).frames();
        ASSERT_EQ(whole, 48000u);
        // One byte into the last frame, then one byte short of a whole frame.
        for (const std::size_t cut : {c.frame_bytes - 1, std::size_t{1}}) {
            fs::resize_file(file, fs::file_size(file) - cut);
            const DecodedAudio audio = decode_audio(file);
            EXPECT_EQ(audio.frames(), whole - 1) << cut;
            fs::resize_file(file, fs::file_size(file) + cut);
        }
    }
}

TEST_F(DecodeTest, FilesWithoutUsableAudio) {
    const fs::path video = make("video.avi", {"-c:v", "mpeg4"}, "testsrc=size=32x32:duration=0.2:rate=5");
    try {
        decode_audio(video);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), video.string() + " has no audio");
    }
    const fs::path text = dir.write_file("notes.wav", "this is not audio at all, only words");
    try {
        decode_audio(text);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), text.string() +
                                " isn't an audio file Tolvane can read (Invalid data found when "
                                "processing input)");
    }
    try {
        decode_audio(dir / "missing.wav");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), "opening " + (dir / "missing.wav").string() + ": No such file or directory (os error 2)");
    }
}

// The path is a file and nothing else: a name that FFmpeg would read as a
// protocol is looked for on disk, and a playlist inside a ".wav" cannot make
// the decoder fetch what it lists.
TEST_F(DecodeTest, ThePathIsAFileAndOpensNothingElse) {
    const fs::path wav = make("tone.wav", {"-c:a", "pcm_s16le"}, "sine=frequency=1000:sample_rate=8000:duration=0.2");
    const std::string concat = "concat:" + wav.string() + "|" + wav.string();
    try {
        decode_audio(concat);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), "opening " + concat + ": No such file or directory (os error 2)");
    }
    const fs::path playlist = dir.write_file(
        "list.wav", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + wav.string() + "\n#EXT-X-ENDLIST\n");
    EXPECT_THROW(decode_audio(playlist), Error);
}

// A bounce that is a pipe or a device is refused before it is opened: a
// pipe without a writer held the delivery in open(), past its cancel and the
// program's exit, and a device could feed the decoder without end.
TEST_F(DecodeTest, PipesAndDevicesAreRefusedBeforeTheyAreOpened) {
    const fs::path fifo = dir / "pipe.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zero = dir / "zero.wav";
    fs::create_symlink("/dev/zero", zero);
    for (const fs::path& source : {fifo, zero}) {
        try {
            decode_audio(source);
            FAIL() << "no error for " << source;
        } catch (const Error& e) {
            EXPECT_EQ(e.text(), "opening " + source.string() + ": not a regular file (a pipe, a device or a socket)");
        }
    }
}

}  // namespace
}  // namespace tolvane
