// The audio-header reader over headers laid out byte by byte (every rule of
// the chunk walk), over files that sox and ffmpeg write, and over mutated
// headers that must never crash or hang it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/json.h"
#include "core/parse/audio_header.h"
#include "tests/fixtures/audio_bytes.h"
#include "tests/fixtures/run_tool.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

using testing::aiff_comm;
using testing::aiff_form;
using testing::Bytes;
using testing::extended80;
using testing::riff_form;
using testing::TempDir;
using testing::wave_fmt;

// 44100 as the mantissa of an 80-bit extended number. It needs 16 bits, so a shift by 48 puts its
// top bit at bit 63, where a normalised mantissa has it. With the exponent 16398, which is 16383 +
// 15, the value is 44100 again.
constexpr std::uint64_t k44100Mantissa = 44100ull << 48;

// One file laid out in memory and what the reader has to say of it; nullopt means that it gives no
// record at all.
struct HeaderCase {
    std::string name;
    std::string bytes;
    std::optional<AudioInfo> expected;
};

// Takes the values in the order of AudioInfo's fields: rate, channels, bits, then the duration in
// seconds.
AudioInfo info(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits, double duration) {
    return AudioInfo{rate, channels, bits, duration};
}

// Only the chunk's name and size, with no data behind them. The reader takes the length from the
// declared size, so a second of sound costs eight bytes here. A data chunk may therefore reach
// past the end of the file, while any other chunk that does so ends the walk with nothing.
std::string data_chunk_size(std::uint32_t size) { return Bytes().text("data").le32(size).str(); }

// The 28 bytes of a ds64 chunk's fields. The data size fills bytes 8 to 15, so the case that keeps
// only the first 12 bytes cuts it in half.
std::string rf64_ds64(std::uint64_t data_size) {
    return Bytes().le64(0).le64(data_size).le64(0).le32(0).str();  // riff size, data size, sample count, table
}

// The AIFF cases divide the frame count by the rate: 88200 frames at 44100 give 2 s. The stored
// rate is rounded but the division is not: 441004 / 44100.4 is 10 s, where the rounded 44100 would
// give slightly more. 22050.5 is reported as 22051. A COMM chunk that is short inside its declared
// size is filled up with zeros, and a rate that becomes zero that way gives no record; one cut off
// by the end of the file gives none either.
std::vector<HeaderCase> cases() {
    // Two channels of 16 bits make 4 bytes a frame, so 192000 bytes at 48000 frames a second last
    // 1 s. The block align is at bytes 12 and 13 of the fields: one case overwrites just those
    // with zeros, another keeps 14 bytes and so loses the bits that follow. In the fraction case 7
    // bytes at 4 frames a second and 4 bytes a frame last 0.4375 s. A fmt chunk has to come before
    // data, and the last one before it counts.
    const std::string stereo48k16 = wave_fmt(1, 2, 48000, 16);
    // In an RF64 file the data size 0xFFFFFFFF sends the reader to ds64, here 48000 * 4 * 100000
    // bytes, far more than 32 bits hold, for 100000 s. Without a ds64 chunk, or in a plain RIFF
    // file that has one, the same size means an unknown length: the format is still reported, with
    // a duration of 0. A ds64 that is too short gives no record at all.
    return {
        // AIFF
        {"aiff rate from its extended value",
         aiff_form(Bytes().chunk_be("COMM", aiff_comm(2, 88200, 16, extended80(16398, k44100Mantissa))).str()),
         info(44100, 2, 16, 2.0)},
        {"aiff rate rounded while the duration uses the exact rate",
         aiff_form(Bytes().chunk_be("COMM", aiff_comm(1, 441004, 24, extended80(44100.4))).str()),
         info(44100, 1, 24, 441004 / 44100.4)},
        {"aiff rate with the sign bit set reads as positive",
         aiff_form(Bytes().chunk_be("COMM", aiff_comm(2, 44100, 16, extended80(0x8000 | 16398, k44100Mantissa))).str()),
         info(44100, 2, 16, 1.0)},
        {"aiff rate of one half rounds away from zero",
         aiff_form(Bytes().chunk_be("COMM", aiff_comm(1, 1, 8, extended80(22050.5))).str()),
         info(22051, 1, 8, 1 / 22050.5)},
        {"aifc compression type after the fields is ignored",
         aiff_form(Bytes()
                       .chunk_be("FVER", Bytes().be32(0xA2805140).str())
                       .chunk_be("COMM", aiff_comm(2, 96000, 24, extended80(96000.0)) + "NONE\x0enot compressed")
                       .str(),
                   "AIFC"),
         info(96000, 2, 24, 1.0)},
        {"aiff chunks before COMM are skipped with their pad byte",
         aiff_form(Bytes()
                       .chunk_be("NAME", "odd")
                       .chunk_be("SSND", std::string(9, 'x'))
                       .chunk_be("COMM", aiff_comm(1, 48000, 16, extended80(48000.0)))
                       .str()),
         info(48000, 1, 16, 1.0)},
        {"aiff empty COMM reads as zeros", aiff_form(Bytes().chunk_be("COMM", "").str()), std::nullopt},
        {"aiff COMM shorter than its fields counts the rest as zeros",
         aiff_form(Bytes().chunk_be("COMM", aiff_comm(2, 44100, 16, extended80(16398, 0)).substr(0, 10)).str()),
         std::nullopt},
        {"aiff zero mantissa is no rate",
         aiff_form(Bytes().chunk_be("COMM", aiff_comm(2, 44100, 16, extended80(16398, 0))).str()), std::nullopt},
        {"aiff without COMM", aiff_form(Bytes().chunk_be("SSND", std::string(16, '\0')).str()), std::nullopt},
        {"aiff COMM cut short by the end of the file",
         aiff_form(Bytes().text("COMM").be32(18).raw(aiff_comm(2, 1, 16, extended80(44100.0)).substr(0, 12)).str()),
         std::nullopt},
        {"aiff chunk pointing past the end", aiff_form(Bytes().text("SSND").be32(1000).zeros(8).str()), std::nullopt},
        // WAVE
        {"wave stereo 16-bit with a second of data",
         riff_form("RIFF", Bytes().chunk_le("fmt ", stereo48k16).raw(data_chunk_size(192000)).str()),
         info(48000, 2, 16, 1.0)},
        {"wave data before fmt",
         riff_form("RIFF", Bytes().raw(data_chunk_size(192000)).chunk_le("fmt ", stereo48k16).str()), std::nullopt},
        {"wave rate zero",
         riff_form("RIFF", Bytes().chunk_le("fmt ", wave_fmt(1, 2, 0, 16)).raw(data_chunk_size(8)).str()),
         std::nullopt},
        {"wave block align zero",
         riff_form("RIFF", Bytes()
                               .chunk_le("fmt ", wave_fmt(1, 2, 48000, 16, 0).replace(12, 2, "\0\0", 2))
                               .raw(data_chunk_size(8))
                               .str()),
         std::nullopt},
        {"wave incomplete last frame counts as a fraction",
         riff_form("RIFF", Bytes().chunk_le("fmt ", wave_fmt(1, 2, 4, 16)).raw(data_chunk_size(7)).str()),
         info(4, 2, 16, 7.0 / 4 / 4)},
        {"wave extensible reports the container bits",
         riff_form("RIFF", Bytes()
                               .chunk_le("fmt ", wave_fmt(0xFFFE, 2, 48000, 32) +
                                                     Bytes().le16(22).le16(24).le32(3).zeros(16).str())
                               .raw(data_chunk_size(384000))
                               .str()),
         info(48000, 2, 32, 1.0)},
        {"wave odd chunks before fmt and an odd fmt are padded",
         riff_form("RIFF", Bytes()
                               .chunk_le("JUNK", "abc")
                               .chunk_le("fmt ", stereo48k16 + "x")
                               .chunk_le("LIST", "12345")
                               .raw(data_chunk_size(96000))
                               .str()),
         info(48000, 2, 16, 0.5)},
        {"wave fmt longer than what is held",
         riff_form("RIFF",
                   Bytes().chunk_le("fmt ", stereo48k16 + std::string(70, '\x7f')).raw(data_chunk_size(192000)).str()),
         info(48000, 2, 16, 1.0)},
        {"wave later fmt replaces the first",
         riff_form("RIFF", Bytes()
                               .chunk_le("fmt ", wave_fmt(1, 1, 8000, 8))
                               .chunk_le("fmt ", stereo48k16)
                               .raw(data_chunk_size(192000))
                               .str()),
         info(48000, 2, 16, 1.0)},
        {"wave fmt shorter than its fields",
         riff_form("RIFF", Bytes().chunk_le("fmt ", stereo48k16.substr(0, 14)).raw(data_chunk_size(192000)).str()),
         std::nullopt},
        {"wave without data", riff_form("RIFF", Bytes().chunk_le("fmt ", stereo48k16).str()), std::nullopt},
        {"wave chunk pointing past the end",
         riff_form("RIFF", Bytes().text("JUNK").le32(100000).zeros(4).chunk_le("fmt ", stereo48k16).str()),
         std::nullopt},
        {"rf64 takes the data size from ds64",
         riff_form("RF64", Bytes()
                               .chunk_le("ds64", rf64_ds64(48000ull * 4 * 100000))
                               .chunk_le("fmt ", stereo48k16)
                               .raw(data_chunk_size(0xFFFFFFFF))
                               .str()),
         info(48000, 2, 16, 100000.0)},
        {"rf64 without ds64 has no length",
         riff_form("RF64", Bytes().chunk_le("fmt ", stereo48k16).raw(data_chunk_size(0xFFFFFFFF)).str()),
         info(48000, 2, 16, 0.0)},
        {"riff ignores a ds64 chunk",
         riff_form("RIFF", Bytes()
                               .chunk_le("ds64", rf64_ds64(48000ull * 4 * 100000))
                               .chunk_le("fmt ", stereo48k16)
                               .raw(data_chunk_size(0xFFFFFFFF))
                               .str()),
         info(48000, 2, 16, 0.0)},
        {"rf64 ds64 shorter than its fields",
         riff_form("RF64", Bytes()
                               .chunk_le("ds64", rf64_ds64(192000).substr(0, 12))
                               .chunk_le("fmt ", stereo48k16)
                               .raw(data_chunk_size(0xFFFFFFFF))
                               .str()),
         std::nullopt},
        // Other forms
        {"rifx", riff_form("RIFX", Bytes().chunk_be("fmt ", stereo48k16).raw(data_chunk_size(4)).str()), std::nullopt},
        {"bw64", riff_form("BW64", Bytes().chunk_le("fmt ", stereo48k16).raw(data_chunk_size(4)).str()), std::nullopt},
        {"riff of another type", riff_form("RIFF", Bytes().chunk_le("fmt ", stereo48k16).str(), "AVI "), std::nullopt},
        {"form of another type",
         aiff_form(Bytes().chunk_be("COMM", aiff_comm(1, 1, 8, extended80(8000.0))).str(), "8SVX"), std::nullopt},
        {"mp3", Bytes().text("ID3").u8(4).zeros(6).u8(0xFF).u8(0xFB).zeros(100).str(), std::nullopt},
        {"flac", Bytes().text("fLaC").u8(0x80).zeros(37).str(), std::nullopt},
        {"shorter than the form header", "RIFF\x04\0\0\0WAV", std::nullopt},
        {"empty", "", std::nullopt},
    };
}

TEST(AudioHeader, ReadsTheChunkWalkOfEachForm) {
    TempDir dir("audio-header");
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        // Each file ends in .bin, so the reader has to tell the form from the bytes and gets no
        // help from the extension.
        const auto file = dir.write_file(c.name + ".bin", c.bytes);
        const auto got = read_audio_header(file);
        // An ASSERT, because the lines below read both optionals; past it they are either both set
        // or both empty.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (!got) continue;
        EXPECT_EQ(got->sample_rate, c.expected->sample_rate);
        EXPECT_EQ(got->channels, c.expected->channels);
        EXPECT_EQ(got->bits, c.expected->bits);
        // Allows a few units in the last place, as the reader may divide in another order than the
        // expected value does. The other fields are integers and have to match exactly.
        EXPECT_DOUBLE_EQ(got->duration, c.expected->duration);
    }
}

TEST(AudioHeader, NothingForWhatIsNotARegularReadableFile) {
    TempDir dir("audio-header");
    EXPECT_FALSE(read_audio_header(dir / "missing.wav"));
    // The name looks like a sound file, but a folder gives nothing, just as a missing file does.
    EXPECT_FALSE(read_audio_header(dir.make_dir("folder.wav")));
}

TEST(AudioHeader, JsonKeysInOrder) {
    Json j = AudioInfo{44100, 2, 24, 1.5};
    // Compared as text, so the order of the keys and the way numbers are written count as well as
    // the values.
    EXPECT_EQ(j.dump(), R"({"sampleRate":44100,"channels":2,"bits":24,"duration":1.5})");
}

// Files written by other programs: sox for AIFF and AIFC, ffmpeg for WAV in
// its plain, float, extensible and RF64 forms; FLAC and MP3 give nothing.
TEST(AudioHeader, ReadsFilesOtherProgramsWrite) {
    // A machine without either tool skips the test instead of failing it.
    if (!testing::tool_exists("sox") || !testing::tool_exists("ffmpeg")) GTEST_SKIP() << "sox and ffmpeg are needed";
    TempDir dir("audio-header-tools");
    // The command that makes the file, the file's name below `dir`, and the expected record,
    // nullopt for forms the reader does not cover.
    struct Made {
        std::vector<std::string> argv;
        std::string file;
        std::optional<AudioInfo> expected;
    };
    // The sound comes from ffmpeg's own generator, so no sample file is needed. `out_args` have to
    // stand between the input and the output file, since ffmpeg applies options to the file named
    // after them.
    auto ffmpeg = [&](const std::string& src, std::vector<std::string> out_args, const std::string& file) {
        std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", src};
        argv.insert(argv.end(), out_args.begin(), out_args.end());
        argv.push_back((dir / file).string());
        return argv;
    };
    // With -n sox reads no input. The format options go before the output file, and the synth
    // effect that makes the 1.5 s tone goes after it; in another order sox would take them for
    // something else.
    auto sox = [&](std::vector<std::string> out_args, const std::string& file, const std::string& rate,
                   const std::string& channels) {
        std::vector<std::string> argv{"sox", "-n", "-r", rate, "-c", channels};
        argv.insert(argv.end(), out_args.begin(), out_args.end());
        argv.insert(argv.end(), {(dir / file).string(), "synth", "1.5", "sine", "440"});
        return argv;
    };
    // The sine source has one channel, so entries without -ac expect 1. Float samples are reported
    // by their size, 32 bits. "-rf64 always" is needed because a one-second file is far too small
    // to call for that form by itself.
    const std::vector<Made> made = {
        {ffmpeg("sine=frequency=440:sample_rate=44100:duration=2", {"-ac", "2", "-c:a", "pcm_s16le"}, "s16.wav"),
         "s16.wav", info(44100, 2, 16, 2.0)},
        {ffmpeg("sine=frequency=440:sample_rate=96000:duration=1", {"-c:a", "pcm_s24le"}, "s24.wav"), "s24.wav",
         info(96000, 1, 24, 1.0)},
        {ffmpeg("sine=frequency=440:sample_rate=48000:duration=1", {"-ac", "2", "-c:a", "pcm_f32le"}, "f32.wav"),
         "f32.wav", info(48000, 2, 32, 1.0)},
        {ffmpeg("sine=frequency=440:sample_rate=48000:duration=1", {"-ac", "6", "-c:a", "pcm_s24le"}, "six.wav"),
         "six.wav", info(48000, 6, 24, 1.0)},
        {ffmpeg("sine=frequency=440:sample_rate=48000:duration=1", {"-c:a", "pcm_s16le", "-rf64", "always"},
                "rf64.wav"),
         "rf64.wav", info(48000, 1, 16, 1.0)},
        {sox({"-b", "16"}, "sox.aiff", "44100", "2"), "sox.aiff", info(44100, 2, 16, 1.5)},
        {sox({"-b", "24", "-t", "aifc"}, "sox.aifc", "88200", "1"), "sox.aifc", info(88200, 1, 24, 1.5)},
        {ffmpeg("sine=frequency=440:sample_rate=44100:duration=1", {}, "f.flac"), "f.flac", std::nullopt},
        {ffmpeg("sine=frequency=440:sample_rate=44100:duration=1", {"-c:a", "libmp3lame"}, "f.mp3"), "f.mp3",
         std::nullopt},
    };
    for (const auto& m : made) {
        SCOPED_TRACE(m.file);
        const auto run = testing::run_tool(m.argv);
        // Tells a tool that failed from a reader that failed, and shows what the tool printed.
        ASSERT_EQ(run.status, 0) << run.output;
        const auto got = read_audio_header(dir / m.file);
        ASSERT_EQ(got.has_value(), m.expected.has_value());
        if (!got) continue;
        // Exact equality also covers the duration. It holds because each length is a whole number
        // of frames, such as 66150 / 44100 = 1.5.
        EXPECT_EQ(*got, *m.expected);
    }
}

// Truncations and byte flips of real headers: each read answers at once with
// a record or nothing.
TEST(AudioHeader, MutatedHeadersNeverFail) {
    TempDir dir("audio-header-mutations");
    // Both seeds are well formed and have chunks of several kinds, one of them of odd length, so
    // the damage can hit names, sizes, padding and fields alike.
    const std::vector<std::string> seeds = {
        riff_form("RF64", Bytes()
                              .chunk_le("ds64", rf64_ds64(1000))
                              .chunk_le("fmt ", wave_fmt(1, 2, 48000, 16))
                              .chunk_le("LIST", "abc")
                              .raw(data_chunk_size(0xFFFFFFFF))
                              .zeros(16)
                              .str()),
        aiff_form(Bytes()
                      .chunk_be("FVER", "1234")
                      .chunk_be("COMM", aiff_comm(2, 100, 24, extended80(44100.0)) + "NONE")
                      .chunk_be("SSND", std::string(24, '\0'))
                      .str(),
                  "AIFC"),
    };
    // A fixed seed gives the same damage in each run, so a round that fails can be repeated.
    std::mt19937 rng(20240611);
    const auto file = dir / "m.wav";
    int answered = 0;
    for (int round = 0; round < 3000; ++round) {
        // The seeds alternate while every third round truncates. The pattern repeats after six
        // rounds, so both seeds get both kinds of damage.
        std::string bytes = seeds[round % seeds.size()];
        if (round % 3 == 0) {
            // The remainder is always below the full size, so at least one byte goes and the file
            // may end up empty. Truncated rounds skip the flips below, whose own remainder would
            // divide by zero on an empty string.
            bytes.resize(rng() % bytes.size());
        } else {
            // Between one and four bytes are replaced. The new value is random, so now and then it
            // equals the old one.
            for (int flips = 1 + static_cast<int>(rng() % 4); flips > 0; --flips) {
                bytes[rng() % bytes.size()] = static_cast<char>(rng() & 0xFF);
            }
        }
        dir.write_file("m.wav", bytes);
        // A crash or a hang would show in this call; the checks after it concern only what is
        // returned.
        const auto got = read_audio_header(file);
        if (got) {
            // Damaged fields may still make a record with odd values. The one thing ruled out is a
            // duration that is not a number.
            EXPECT_FALSE(std::isnan(got->duration));
        }
        ++answered;
    }
    EXPECT_EQ(answered, 3000);
}

}  // namespace
}  // namespace tolvane
