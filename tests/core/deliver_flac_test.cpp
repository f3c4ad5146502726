// FLAC deliverables checked by the reference tools: `flac -t` decodes every
// file, `metaflac` shows STREAMINFO alone with the block sizes expected, and
// the decoded samples are the rounded, clamped input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/deliver/flac_writer.h"
#include "tests/fixtures/run_tool.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

class FlacTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, so a machine without the tools
        // reports a skip, not a failure.
        if (!testing::tool_exists("flac") || !testing::tool_exists("metaflac")) GTEST_SKIP() << "flac is needed";
    }
    TempDir dir{"flac"};
};

DecodedAudio ramp(std::size_t frames, std::size_t channels, std::uint32_t rate) {
    DecodedAudio a;
    a.channels = channels;
    a.sample_rate = rate;
    // Samples are interleaved and i counts samples, not frames, so neighbouring channels differ
    // slightly. The peak of 0.5 stays clear of clamping.
    for (std::size_t i = 0; i < frames * channels; ++i)
        a.samples.push_back(static_cast<float>(std::sin(i * 0.001) * 0.5));
    return a;
}

// "min max total bps rate channels" from metaflac.
std::string stream_info(const fs::path& file) {
    // The values come out one per line in the order of these options, which the expected strings
    // in BlockSizesAndTotalsByLength follow.
    const auto run =
        testing::run_tool({"metaflac", "--show-min-blocksize", "--show-max-blocksize", "--show-total-samples",
                           "--show-bps", "--show-sample-rate", "--show-channels", file.string()});
    std::string line, out;
    std::istringstream in(run.output);
    while (std::getline(in, line)) out += (out.empty() ? "" : " ") + line;
    return out;
}

int metadata_blocks(const fs::path& file) {
    const auto run = testing::run_tool({"metaflac", "--list", file.string()});
    int blocks = 0;
    std::istringstream in(run.output);
    for (std::string line; std::getline(in, line);) {
        // rfind with position 0 tests for a prefix only; each block's listing has one such
        // heading, so its indented details aren't counted.
        if (line.rfind("METADATA block #", 0) == 0) ++blocks;
    }
    return blocks;
}

TEST_F(FlacTest, BlockSizesAndTotalsByLength) {
    struct Case {
        const char* name;
        std::size_t frames;
        std::size_t channels;
        // A rest below sixteen frames is padded: 8197 frames are two blocks of 4096 and 5 over, so
        // the total is 8192 + 16 = 8208. A rest of 40 stays, giving 4136. The short last block
        // doesn't lower the minimum, but when it is the only block it sets both sizes, as with
        // 3000.
        std::string info;  // min max total bps rate channels
    } cases[] = {
        {"whole blocks", 4096 * 3, 2, "4096 4096 12288 16 44100 2"},
        {"five frames over, padded to sixteen", 4096 * 2 + 5, 1, "4096 4096 8208 16 44100 1"},
        {"forty frames over, not padded", 4096 + 40, 2, "4096 4096 4136 16 44100 2"},
        {"ten frames in all", 10, 2, "16 16 16 16 44100 2"},
        {"one short frame", 3000, 1, "3000 3000 3000 16 44100 1"},
        {"six channels", 5000, 6, "4096 4096 5000 16 44100 6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / (std::string(c.name) + ".flac");
        write_flac(file, ramp(c.frames, c.channels, 44100), 16);
        const auto test = testing::run_tool({"flac", "-t", "-s", file.string()});
        EXPECT_EQ(test.status, 0) << test.output;
        EXPECT_EQ(stream_info(file), c.info);
        EXPECT_EQ(metadata_blocks(file), 1);
        // The MD5 signature is left zero.
        const std::string bytes = TempDir::read_file(file);
        // The signature starts at byte 26: 4 of marker, 4 of block header and 18 of STREAMINFO
        // fields before it.
        EXPECT_EQ(bytes.substr(26, 16), std::string(16, '\0'));
        // The partial file's name replaces the extension rather than following it; none may be
        // left after a finished write.
        EXPECT_FALSE(fs::exists(dir / (std::string(c.name) + ".partial")));
    }
}

TEST_F(FlacTest, NoWholeFrameGivesAHeaderOnly) {
    // The second input has one sample for two channels, which is half a frame and so counts as no
    // audio.
    for (const auto& audio : {DecodedAudio{{}, 24, 2, 48000}, DecodedAudio{{0.5f}, 24, 2, 48000}}) {
        const fs::path file = dir / "empty.flac";
        write_flac(file, audio, 24);
        const std::string bytes = TempDir::read_file(file);
        // The 4-byte marker, a 4-byte block header and the 34 bytes of STREAMINFO, with no audio
        // frame after them.
        ASSERT_EQ(bytes.size(), 42u);
        EXPECT_EQ(bytes.substr(0, 4), "fLaC");
        // The top bit marks the last metadata block and type 0 is STREAMINFO. Without the cast a
        // signed char would compare as -128.
        EXPECT_EQ(static_cast<unsigned char>(bytes[4]), 0x80);  // last block, STREAMINFO
        EXPECT_EQ(metadata_blocks(file), 1);
        EXPECT_EQ(testing::run_tool({"metaflac", "--show-total-samples", file.string()}).output, "0\n");
    }
}

TEST_F(FlacTest, DepthPicksSixteenOrTwentyFourBits) {
    struct Case {
        std::uint32_t depth;
        const char* bps;
    } cases[] = {{16, "16\n"}, {20, "24\n"}, {24, "24\n"}, {32, "24\n"}, {8, "24\n"}};
    // Only a depth of exactly 16 gives 16 bits; any other depth tried here, even 8, gives 24.
    for (const auto& c : cases) {
        const fs::path file = dir / ("d" + std::to_string(c.depth) + ".flac");
        write_flac(file, ramp(100, 1, 48000), c.depth);
        EXPECT_EQ(testing::run_tool({"metaflac", "--show-bps", file.string()}).output, c.bps) << c.depth;
    }
}

TEST_F(FlacTest, SamplesAreRoundedAndClamped) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The scale is 32767, so -1.0 gives -32767 and only the clamp reaches -32768: -1.5 would be
    // about -49150. Halves round away from zero, 2.5 to 3, where rounding to even would give 2.
    // NaN becomes silence.
    const std::vector<float> in = {1.0f, -1.0f, 1.5f, -1.5f, 0.0f, nan, 2.5f / 32767.0f, -2.5f / 32767.0f};
    const std::vector<std::int16_t> expected = {32767, -32767, 32767, -32768, 0, 0, 3, -3};
    DecodedAudio audio{in, 16, 1, 48000};
    // Eight samples alone would be padded to sixteen; 32 are enough to be written as they are, so
    // the raw size can be checked exactly.
    audio.samples.resize(32, 0.0f);
    write_flac(dir / "values.flac", audio, 16);
    // Decodes to headerless little-endian 16-bit samples, so sample i lies at byte 2i; the memcpy
    // below expects a little-endian machine.
    const auto run =
        testing::run_tool({"flac", "-d", "-s", "-f", "--force-raw-format", "--endian=little", "--sign=signed", "-o",
                           (dir / "values.raw").string(), (dir / "values.flac").string()});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string raw = TempDir::read_file(dir / "values.raw");
    ASSERT_EQ(raw.size(), 32u * 2);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        std::int16_t v = 0;
        std::memcpy(&v, raw.data() + i * 2, 2);
        EXPECT_EQ(v, expected[i]) << i;
    }
}

TEST_F(FlacTest, RefusedRatesAndChannels) {
    // The highest rate shown to pass, so the refusals below come from higher rates or, in the last
    // case, from nine channels where FLAC holds at most eight.
    EXPECT_NO_THROW(write_flac(dir / "96k.flac", ramp(100, 2, 96000), 24));
    struct Case {
        std::uint32_t rate;
        std::size_t channels;
    } cases[] = {{176400, 2}, {192000, 2}, {48000, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        const fs::path file = dir / "refused.flac";
        try {
            write_flac(file, ramp(100, c.channels, c.rate), 24);
            FAIL() << "no error";
        } catch (const Error& e) {
            // Only the start of the sentence is fixed; the rest may differ between a refused rate
            // and a refused channel count.
            EXPECT_EQ(e.text().rfind("FLAC: ", 0), 0u) << e.text();
        }
        // A refusal must leave nothing in the folder, neither the deliverable nor its partial
        // file.
        EXPECT_FALSE(fs::exists(file));
        EXPECT_FALSE(fs::exists(dir / "refused.partial"));
    }
}

}  // namespace
}  // namespace tolvane
