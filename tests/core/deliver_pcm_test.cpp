// The writers of WAV and AIFF files byte by byte, the float-to-integer
// conversion, the dither, and the partial-file write; files written are
// read back by ffmpeg as an independent check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/deliver/pcm.h"
#include "core/deliver/pcm_files.h"
#include "core/deliver/write_via_partial.h"
#include "tests/fixtures/audio_bytes.h"
#include "tests/fixtures/run_tool.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::TempDir;

// Compares the bytes of WAV and AIFF files with headers assembled by hand, and checks the steps
// around them: float conversion, size limits, dither and the write to disk. The writers take
// interleaved float samples, a channel count, a rate and a depth and return the whole file as a
// string, which write_via_partial then puts in place. Expected bytes are built with the Bytes
// helper in file order, so a wrong field, size or byte order shows as a mismatch. The last test
// joins the parts: it builds files, writes them and has ffmpeg decode them back to the input.
const std::string kGuidTail("\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 12);

TEST(PcmConversion, FloatToIntegerRoundsAndClamps) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Full scale is 32767 or 8388607, so ±1.0 are symmetric, and only input beyond -1.0 reaches
    // the lowest integer, -32768. Halves round away from zero: 2.5 / 32767 gives 3 in 16 bits and,
    // scaled by 8388607, about 640 in 24. NaN becomes 0, so it cannot turn into a full-scale
    // click.
    struct Case {
        float x;
        std::int32_t i16;
        std::int32_t i24;
    } cases[] = {
        {1.0f, 32767, 8388607},
        {-1.0f, -32767, -8388607},
        {1.5f, 32767, 8388607},
        {-2.0f, -32768, -8388608},
        {0.0f, 0, 0},
        {nan, 0, 0},
        {2.5f / 32767.0f, 3, 640},
        {-2.5f / 32767.0f, -3, -640},
        {0.5f / 8388607.0f, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(float_to_int16(c.x), c.i16);
        EXPECT_EQ(float_to_int24(c.x), c.i24);
    }
}

TEST(PcmFiles, CanonicalWavHeader) {
    // One second of stereo at 24 bits: 48000 × 2 × 3 = 288000 bytes of data. The RIFF size leaves
    // out its own 8 bytes, so it is the 44-byte header less 8, plus the data: 288036.
    const std::vector<float> samples(48000 * 2, 0.0f);
    const std::string bytes = wav_file_bytes(samples, 2, 48000, 24);
    const std::string expected = Bytes()
                                     .text("RIFF")
                                     .le32(288036)
                                     .text("WAVE")
                                     .text("fmt ")
                                     .le32(16)
                                     .le16(1)
                                     .le16(2)
                                     .le32(48000)
                                     .le32(288000)
                                     .le16(6)
                                     .le16(24)
                                     .text("data")
                                     .le32(288000)
                                     .str();
    ASSERT_EQ(bytes.size(), 44u + 288000u);
    EXPECT_EQ(bytes.substr(0, 44), expected);
}

TEST(PcmFiles, FloatWavKeepsSamplesBitForBit) {
    // The values are ones that conversion or clamping would alter: beyond full scale, very small,
    // and negative zero. The format code is 3 for float, where integer samples have 1.
    const std::vector<float> samples = {0.25f, -1.5f, 3.0e-20f, -0.0f};
    const std::string bytes = wav_file_bytes(samples, 2, 44100, 32);
    const std::string expected = Bytes()
                                     .text("RIFF")
                                     .le32(16 + 36)
                                     .text("WAVE")
                                     .text("fmt ")
                                     .le32(16)
                                     .le16(3)
                                     .le16(2)
                                     .le32(44100)
                                     .le32(44100 * 8)
                                     .le16(8)
                                     .le16(32)
                                     .text("data")
                                     .le32(16)
                                     .str();
    ASSERT_EQ(bytes.size(), 44u + 16u);
    EXPECT_EQ(bytes.substr(0, 44), expected);
    // Comparing memory also catches a lost sign on -0.0, which == between floats would accept.
    EXPECT_EQ(std::memcmp(bytes.data() + 44, samples.data(), 16), 0);
}

TEST(PcmFiles, ExtensibleWavHeaderByChannelCount) {
    // From three channels on, and for float as well, the fmt chunk grows from 16 to 40 bytes, so
    // the header is 68 bytes and the RIFF size is the data plus 60. The mask has as many bits set
    // as there are channels: 0x7 for three, 0x63F for eight.
    struct Case {
        std::size_t channels;
        std::uint32_t depth;
        std::uint32_t mask;
    } cases[] = {{3, 24, 0x7},  {4, 16, 0xF},   {5, 24, 0x1F}, {6, 24, 0x3F},
                 {7, 24, 0x7F}, {8, 24, 0x63F}, {6, 32, 0x3F}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        // Ten frames keep the data length even for all these layouts, so no padding byte enters
        // the sizes.
        const std::vector<float> samples(c.channels * 10, 0.5f);
        const std::string bytes = wav_file_bytes(samples, c.channels, 48000, c.depth);
        const std::uint32_t bits = c.depth;
        // Bytes per frame: three channels at 24 bits make 9, and the thirty samples make 90 bytes
        // of data.
        const auto block = static_cast<std::uint16_t>(c.channels * bits / 8);
        const std::uint32_t data = static_cast<std::uint32_t>(samples.size() * bits / 8);
        const std::string expected = Bytes()
                                         .text("RIFF")
                                         .le32(data + 60)
                                         .text("WAVE")
                                         .text("fmt ")
                                         .le32(40)
                                         .le16(0xFFFE)
                                         .le16(static_cast<std::uint16_t>(c.channels))
                                         .le32(48000)
                                         .le32(48000u * block)
                                         .le16(block)
                                         .le16(static_cast<std::uint16_t>(bits))
                                         .le16(22)
                                         .le16(static_cast<std::uint16_t>(bits))
                                         .le32(c.mask)
                                         .le32(bits == 32 ? 3 : 1)
                                         .raw(kGuidTail)
                                         .text("data")
                                         .le32(data)
                                         .str();
        ASSERT_EQ(bytes.size(), 68u + data);
        EXPECT_EQ(bytes.substr(0, 68), expected);
    }
}

TEST(PcmFiles, WavSampleLayoutByDepth) {
    const std::vector<float> samples = {1.0f, -1.0f};
    EXPECT_EQ(wav_file_bytes(samples, 1, 8000, 16).substr(44),
              Bytes().le16(32767).le16(static_cast<std::uint16_t>(-32767)).str());
    // Samples are little-endian: 8388607 is FF FF 7F and -8388607 is 01 00 80. The length is
    // passed explicitly because the text contains a zero byte, which would otherwise end it.
    EXPECT_EQ(wav_file_bytes(samples, 1, 8000, 24).substr(44), std::string("\xFF\xFF\x7F\x01\x00\x80", 6));
    // Depths other than 24 and 32 and up write 16-bit samples.
    EXPECT_EQ(wav_file_bytes(samples, 1, 8000, 20).substr(34, 2), Bytes().le16(16).str());
    // Offset 34 in the plain header is the bits-per-sample field, so these lines check the depth
    // the file declares, not the one requested.
    EXPECT_EQ(wav_file_bytes(samples, 1, 8000, 40).substr(34, 2), Bytes().le16(32).str());
}

TEST(PcmFiles, ExtendedRates) {
    // AIFF stores its rate as an 80-bit float: an exponent with bias 16383, then a mantissa with
    // its top bit set. 44100 lies between 2^15 and 2^16, so the exponent is 16383 + 15 = 0x400E
    // and the mantissa begins with 44100 itself, 0xAC44.
    EXPECT_EQ(extended_rate_bytes(44100), std::string("\x40\x0E\xAC\x44\0\0\0\0\0\0", 10));
    EXPECT_EQ(extended_rate_bytes(48000), std::string("\x40\x0E\xBB\x80\0\0\0\0\0\0", 10));
    // Twice the rate keeps the mantissa of 48000 and raises the exponent by one.
    EXPECT_EQ(extended_rate_bytes(96000), std::string("\x40\x0F\xBB\x80\0\0\0\0\0\0", 10));
    // Zero has no top bit to shift into place, so it is a case of its own and gives ten zero
    // bytes.
    EXPECT_EQ(extended_rate_bytes(0), std::string(10, '\0'));
    EXPECT_EQ(extended_rate_bytes(1), std::string("\x3F\xFF\x80\0\0\0\0\0\0\0", 10));
}

TEST(PcmFiles, AiffMono24BitWithOddData) {
    const std::vector<float> samples = {0.5f, -0.5f, 1.0f};  // 3 frames: 9 bytes of data
    // AIFF is big-endian. 0.5 × 8388607 = 4194303.5 rounds away from zero to 0x400000, and -0.5 to
    // 0xC00000. The nine data bytes are followed by one zero byte, which the SSND size of 9 + 8
    // leaves out; the 8 are the two zero fields ahead of the samples.
    const std::string bytes = aiff_file_bytes(samples, 1, 44100, 24);
    const std::string expected = Bytes()
                                     .text("FORM")
                                     .be32(9 + 46)
                                     .text("AIFF")
                                     .text("COMM")
                                     .be32(18)
                                     .be16(1)
                                     .be32(3)
                                     .be16(24)
                                     .raw(extended_rate_bytes(44100))
                                     .text("SSND")
                                     .be32(9 + 8)
                                     .be32(0)
                                     .be32(0)
                                     .raw(std::string("\x40\x00\x00\xC0\x00\x00\x7F\xFF\xFF", 9))
                                     .u8(0)
                                     .str();
    EXPECT_EQ(bytes, expected);
}

TEST(PcmFiles, AiffSampleSizeFollowsTheDepth) {
    const std::vector<float> samples = {0.5f, 0.5f};
    // A depth of 20 goes up to 24 bits here, while the WAV writer takes it down to 16.
    struct Case {
        std::uint32_t depth;
        std::uint16_t size;
    } cases[] = {{16, 16}, {20, 24}, {24, 24}};
    for (const auto& c : cases) {
        const std::string bytes = aiff_file_bytes(samples, 2, 48000, c.depth);
        // The sample size field sits at offset 26: 12 bytes of FORM header, 8 of chunk header, 2
        // for the channels and 4 for the frame count.
        EXPECT_EQ(bytes.substr(26, 2), Bytes().be16(c.size).str()) << c.depth;
        EXPECT_EQ(bytes.size(), 54u + 2u * c.size / 8);
    }
}

TEST(PcmFiles, FourGigabytesFailBeforeAnythingIsBuilt) {
    // 24-bit stereo: the largest data part whose RIFF size still fits.
    const std::size_t fits = (0xFFFFFFFFull - 36) / 3;
    EXPECT_NO_THROW(check_wav_fits(fits, 2, 24));
    try {
        check_wav_fits(fits + 3, 2, 24);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), "WAV can't hold more than 4 GiB of audio; choose FLAC for a file this long");
    }
    // 0x40000000 samples of 4 bytes are exactly 2^32, which would wrap to 0 in 32-bit arithmetic
    // and seem to fit.
    EXPECT_THROW(check_wav_fits(0x40000000ull, 8, 32), Error);
    // Halving rounds down, so the largest 16-bit AIFF that fits comes to 0xFFFFFFFE. One more
    // sample adds two bytes and passes the limit.
    EXPECT_NO_THROW(check_aiff_fits((0xFFFFFFFFull - 46) / 2, 16));
    EXPECT_THROW(check_aiff_fits((0xFFFFFFFFull - 46) / 2 + 1, 16), Error);
    // The span claims 0x60000000 samples at a null address, so the size check has to come before
    // any sample is read or any memory for the file is reserved.
    EXPECT_THROW(
        wav_file_bytes(std::span<const float>(static_cast<const float*>(nullptr), 0x60000000ull), 2, 48000, 24), Error);
}

TEST(Dither, TriangularWithinOneStepAndTheSameEveryTime) {
    // Dither is added to silence, so the buffer afterwards holds the noise alone and can be
    // measured directly.
    std::vector<float> a(200000, 0.0f);
    apply_dither(a, 16);
    std::vector<float> b(200000, 0.0f);
    apply_dither(b, 16);
    // The generator starts from the same state on each call, so the same input gives the same file
    // every time.
    EXPECT_EQ(a, b);
    // One step at 16 bits is 2^-15, as the range from -1 to 1 is split into 2^16 steps.
    const double step = std::ldexp(1.0, -15);
    double sum = 0.0, sum_sq = 0.0;
    for (float x : a) {
        ASSERT_LT(std::fabs(x), step);
        sum += x;
        sum_sq += static_cast<double>(x) * x;
    }
    const double mean = sum / a.size();
    const double variance = sum_sq / a.size() - mean * mean;
    // A triangular density of half-width one step has variance step² / 6.
    EXPECT_NEAR(mean, 0.0, step * 0.01);
    // Dividing by step² makes the result independent of the depth. Over 200000 samples the chance
    // spread of this ratio is about 0.0004, so 0.005 leaves ample room yet would still reject
    // uniform noise of the same width, whose ratio is 1/3.
    EXPECT_NEAR(variance / (step * step), 1.0 / 6.0, 0.005);
    // The step follows the depth.
    std::vector<float> c(1000, 0.0f);
    // At 20 bits the step is 2^-19, sixteen times smaller than at 16, so noise with a fixed 16-bit
    // step would fail the bound.
    apply_dither(c, 20);
    for (float x : c) EXPECT_LT(std::fabs(x), std::ldexp(1.0, -19));
}

TEST(WriteViaPartial, CreatesFoldersAndReplacesTheTargetWhole) {
    TempDir dir("partial");
    // Neither folder exists yet, so the write has to create both.
    const fs::path target = dir / "new/deeper/song.wav";
    write_via_partial(target, "first");
    EXPECT_EQ(TempDir::read_file(target), "first");
    write_via_partial(target, "second, longer");
    EXPECT_EQ(TempDir::read_file(target), "second, longer");
    // This text is shorter than the one before it, so writing over the old file without cutting it
    // would leave the end of "second, longer" behind.
    write_via_partial(target, "third");
    EXPECT_EQ(TempDir::read_file(target), "third");
    // Nothing but the target is left in its folder.
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(dir / "new/deeper")) left.push_back(entry.path());
    EXPECT_EQ(left, std::vector<fs::path>{target});
}

TEST(WriteViaPartial, FailureKeepsTheEarlierTarget) {
    TempDir dir("partial-fail");
    // The target is a folder that holds something: the rename fails.
    dir.write_file("out.wav/inside", "x");
    EXPECT_THROW(write_via_partial(dir / "out.wav", "new"), Error);
    EXPECT_EQ(TempDir::read_file(dir / "out.wav/inside"), "x");
    // A name no file system takes: the temporary file is made (its name is
    // shortened to fit) but cannot take the name; the error names the target.
    const fs::path too_long = dir / (std::string(300, 's') + ".wav");
    try {
        write_via_partial(too_long, "new");
        FAIL() << "no error";
    } catch (const Error& e) {
        // The outermost entry names the path the caller gave, not that of the temporary file,
        // which would mean nothing to the caller.
        EXPECT_EQ(e.chain().front(), "writing " + too_long.string());
    }
    std::size_t left = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++left;
    // Both failed writes put their temporary files in this folder, so a count of one shows that
    // both were removed.
    EXPECT_EQ(left, 1u);  // only out.wav
}

// ffmpeg decodes what the writers lay out to the samples they were given.
TEST(PcmFiles, OtherProgramsReadTheFiles) {
    if (!testing::tool_exists("ffmpeg")) GTEST_SKIP() << "ffmpeg is needed";
    TempDir dir("pcm-read-back");
    std::vector<float> samples;
    // 6000 samples divide evenly by 1, 2, 3 and 6 channels, so the same data makes whole frames in
    // every file. The peak of 0.8 stays clear of clamping.
    for (int i = 0; i < 6 * 1000; ++i) samples.push_back(static_cast<float>(std::sin(i * 0.01) * 0.8));
    struct Case {
        const char* file;
        std::string bytes;
        // Near 0.8 the different scale shifts a decoded sample by up to 0.8 of a step, and
        // rounding adds up to half a step, about 1.3 together. Float data is not converted, so its
        // tolerance is 0.
        double tolerance;
    } cases[] = {
        // ffmpeg scales integers by 2^-15 and 2^-23 where the writers use
        // 32767 and 8388607: two steps cover both differences.
        {"s16.wav", wav_file_bytes(samples, 2, 48000, 16), 2.0 / 32767},
        {"s24.wav", wav_file_bytes(samples, 6, 48000, 24), 2.0 / 8388607},
        {"f32.wav", wav_file_bytes(samples, 3, 44100, 32), 0.0},
        {"s24.aif", aiff_file_bytes(samples, 2, 44100, 24), 2.0 / 8388607},
        {"s16.aif", aiff_file_bytes(samples, 1, 96000, 16), 2.0 / 32767},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        write_via_partial(dir / c.file, c.bytes);
        const fs::path raw = dir / (std::string(c.file) + ".f32");
        const auto run = testing::run_tool({"ffmpeg", "-v", "error", "-y", "-i", (dir / c.file).string(), "-f", "f32le",
                                            "-c:a", "pcm_f32le", raw.string()});
        ASSERT_EQ(run.status, 0) << run.output;
        const std::string decoded = TempDir::read_file(raw);
        // Checked before the loop, which reads four bytes per sample and would run past the end of
        // a shorter result.
        ASSERT_EQ(decoded.size(), samples.size() * 4);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            float v = 0;
            // Copying the bytes avoids reading a float through a char pointer that may not be
            // aligned for it.
            std::memcpy(&v, decoded.data() + i * 4, 4);
            ASSERT_NEAR(v, samples[i], c.tolerance + 1e-7) << i;
        }
    }
}

}  // namespace
}  // namespace tolvane
