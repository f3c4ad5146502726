// MP3 deliverables through the real LAME library: where it is looked for,
// what happens without it, and files checked by ffprobe, ffmpeg and an ID3
// reader (mutagen).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/deliver/lame_library.h"
#include "core/deliver/mp3_encoder.h"
#include "tests/fixtures/audio_signals.h"
#include "tests/fixtures/run_tool.h"
#include "tests/fixtures/system_lame.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Checks the path from finding LAME to a finished MP3 file. The library tests cover the candidate
// list, the loading of the first one that opens, and the status built from the result, which is
// either a shared library or this message. The encoder tests hand a LameLibrary, interleaved
// samples and tags to encode_mp3 and inspect the file with outside tools. Failures are expected as
// an Error with an exact text and with no file left at the target.
constexpr const char* kMissing =
    "The MP3 encoder (LAME) isn't installed. Install it with: sudo apt install libmp3lame0.";

TEST(LameLibrary, CandidatesInOrder) {
    const std::vector<fs::path> folders = {"/opt/app/lame", "/opt/app"};
    // The custom value comes first, then the folders in their given order, each with the versioned
    // name before the plain one. The bare names come last, so a system copy is used only when
    // nothing nearer loads.
    EXPECT_EQ(lame_candidates(std::string("/custom/liblame.so"), folders),
              (std::vector<std::string>{"/custom/liblame.so", "/opt/app/lame/libmp3lame.so.0",
                                        "/opt/app/lame/libmp3lame.so", "/opt/app/libmp3lame.so.0",
                                        "/opt/app/libmp3lame.so", "libmp3lame.so.0", "libmp3lame.so"}));
    const std::vector<std::string> bare = {"libmp3lame.so.0", "libmp3lame.so"};
    EXPECT_EQ(lame_candidates(std::nullopt, {}), bare);
    EXPECT_EQ(lame_candidates(std::string("\xff\xfe.so"), {}), bare) << "a value that is not UTF-8 is ignored";
}

TEST(LameLibrary, LoadsTheFirstCandidateThatExists) {
    TempDir dir("lame-load");
    // A missing absolute path is passed over; the bare name is found by the system.
    const LameLoad found = load_lame_from({(dir / "nothing/libmp3lame.so.0").string(), "libmp3lame.so.0"});
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<const platform::DynamicLibrary>>(found));
    // With no candidate left the result holds the message instead of a library. It is the same
    // whatever was tried, so callers can show it as it is.
    const LameLoad none = load_lame_from({(dir / "libmp3lame.so.0").string(), "libno-such-encoder.so.9"});
    ASSERT_TRUE(std::holds_alternative<std::string>(none));
    EXPECT_EQ(std::get<std::string>(none), kMissing);
    // A file that is no library fails to load and the next candidate is tried.
    const fs::path bogus = dir.write_file("libmp3lame.so.0", "not a library");
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<const platform::DynamicLibrary>>(
        load_lame_from({bogus.string(), "libmp3lame.so.0"})));
}

TEST(LameLibrary, RegisteredFoldersAreKeptInOrderAndAreEachProgramsOwn) {
    LameLibrary lame;
    lame.add_search_dir("/first");
    lame.add_search_dir("/second");
    lame.add_search_dir("/first");
    // A folder added twice is listed twice; nothing is merged or sorted.
    EXPECT_EQ(lame.search_dirs(), (std::vector<fs::path>{"/first", "/second", "/first"}));
    EXPECT_TRUE(LameLibrary().search_dirs().empty()) << "another program's encoder searches its own folders";
}

TEST(LameLibrary, StatusReportsTheLoadedLibrary) {
    const LameStatus status = testing::system_lame().status();
    ASSERT_TRUE(status.loaded) << "libmp3lame0 is installed by the setup script";
    ASSERT_TRUE(status.version.has_value());
    // A result of 0 from rfind with start 0 means the text begins with "3.", so any 3.x release
    // passes.
    EXPECT_EQ(status.version->rfind("3.", 0), 0u) << *status.version;
    // Building from a load result that holds the message gives the state of a machine without
    // LAME, even where it is installed.
    const LameLibrary missing{std::string(kMissing)};
    const LameStatus without = missing.status();
    EXPECT_FALSE(without.loaded);
    EXPECT_FALSE(without.version.has_value());
}

class Mp3Test : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture object for each test, so every test gets its own folder and
    // file names may repeat between them.
    TempDir dir{"mp3"};

    static std::vector<float> stereo_tone(double seconds) {
        return testing::sine(440.0, 0.5, 44100, seconds, 2).samples;
    }

    std::string probe(const fs::path& file, const std::string& entries) {
        // Without wrappers ffprobe prints bare key=value lines. They come in ffprobe's own order,
        // not in the order requested, which is why the mono test asks for channels first but
        // expects sample_rate first.
        return testing::run_tool({"ffprobe", "-v", "error", "-show_entries", entries, "-of",
                                  "default=noprint_wrappers=1", file.string()})
            .output;
    }

    std::string id3_tags(const fs::path& file) {
        // Debian's python3, which the setup script gives mutagen.
        return testing::run_tool({"/usr/bin/python3", "-c",
                                  "import sys, mutagen.id3\n"
                                  "t = mutagen.id3.ID3(sys.argv[1])\n"
                                  "print('|'.join(k + '=' + str(t[k]) for k in ('TIT2', 'TPE1', 'TALB') if k in t))",
                                  file.string()})
            .output;
    }
};

TEST_F(Mp3Test, StereoFileWithTagsAndExactLength) {
    if (!testing::tool_exists("ffprobe")) GTEST_SKIP() << "ffmpeg is needed";
    const fs::path file = dir / "Song.mp3";
    const auto samples = stereo_tone(3.0);
    // The title holds characters outside Latin-1, so it survives only if the tag is stored in a
    // Unicode encoding.
    encode_mp3(testing::system_lame(), file, samples, 2, 44100, 128,
               Mp3Tags{"Nachtfahrt \u2013 \u591c", "Caf\u00e9 Records", "Album"});
    EXPECT_EQ(probe(file, "stream=codec_name,sample_rate,channels,bit_rate"),
              "codec_name=mp3\nsample_rate=44100\nchannels=2\nbit_rate=128000\n");
    EXPECT_EQ(id3_tags(file), "TIT2=Nachtfahrt \u2013 \u591c|TPE1=Caf\u00e9 Records|TALB=Album\n");
    // The Info frame tells decoders the encoder's delay and padding, so the
    // file decodes to exactly the frames given.
    const auto decoded = testing::run_tool({"ffmpeg", "-v", "error", "-i", file.string(), "-f", "s16le", "-c:a",
                                            "pcm_s16le", (dir / "decoded.raw").string()});
    ASSERT_EQ(decoded.status, 0) << decoded.output;
    // The size counts both channels already and each 16-bit sample takes two bytes: 3 s is 132300
    // frames, 264600 samples and 529200 bytes. Uncut encoder delay or padding would make the file
    // longer.
    EXPECT_EQ(fs::file_size(dir / "decoded.raw"), samples.size() * 2);
    // The partial file must be gone once the target is complete.
    EXPECT_FALSE(fs::exists(dir / "Song.partial"));
}

TEST_F(Mp3Test, MonoFileAndEmptyTagValues) {
    if (!testing::tool_exists("ffprobe")) GTEST_SKIP() << "ffmpeg is needed";
    const fs::path file = dir / "mono.mp3";
    // An empty artist must leave out its frame altogether, so TPE1 is missing from the tags read
    // back.
    encode_mp3(testing::system_lame(), file, testing::sine(440.0, 0.5, 48000, 1.0, 1).samples, 1, 48000, 320,
               Mp3Tags{"Title", "", "Album"});
    EXPECT_EQ(probe(file, "stream=channels,sample_rate,bit_rate"), "sample_rate=48000\nchannels=1\nbit_rate=320000\n");
    EXPECT_EQ(id3_tags(file), "TIT2=Title|TALB=Album\n");
}

TEST_F(Mp3Test, LongInputIsEncodedInChunks) {
    if (!testing::tool_exists("ffprobe")) GTEST_SKIP() << "ffmpeg is needed";
    // 200000 frames: three calls of 73728, 73728 and 52544 frames.
    const fs::path file = dir / "long.mp3";
    std::vector<float> samples = testing::sine(440.0, 0.5, 44100, 200000.0 / 44100, 1).samples;
    // The length was given in seconds, as 200000 / 44100, so this confirms that rounding did not
    // cost or add a frame before the chunk sizes are relied on.
    ASSERT_EQ(samples.size(), 200000u);
    encode_mp3(testing::system_lame(), file, samples, 1, 44100, 192, Mp3Tags{});
    const auto decoded = testing::run_tool({"ffmpeg", "-v", "error", "-i", file.string(), "-f", "s16le", "-c:a",
                                            "pcm_s16le", (dir / "long.raw").string()});
    ASSERT_EQ(decoded.status, 0) << decoded.output;
    // A sample lost or repeated where two chunks meet, or a last short chunk left out, would
    // change this length.
    EXPECT_EQ(fs::file_size(dir / "long.raw"), 200000u * 2);
}

TEST_F(Mp3Test, NoWholeFrameStillMakesAFile) {
    // One sample for two channels makes zero whole frames. The encoder gets no audio but must
    // still finish and write a file.
    encode_mp3(testing::system_lame(), dir / "empty.mp3", std::vector<float>{0.5f}, 2, 44100, 320,
               Mp3Tags{"T", "", ""});
    EXPECT_TRUE(fs::exists(dir / "empty.mp3"));
}

TEST_F(Mp3Test, FailuresLeaveNoFile) {
    // The channel count is refused with a message of its own, while the other rows reach LAME and
    // quote the rate and bit rate given. 100 kbps is no MP3 bit rate, and 320 kbps exists only for
    // rates from 32 kHz up, so 22050 Hz cannot use it although both numbers are valid alone.
    struct Case {
        const char* name;
        std::size_t channels;
        std::uint32_t rate;
        std::uint32_t kbps;
        std::string error;
    } cases[] = {
        {"six channels", 6, 44100, 320, "MP3 is mono or stereo only"},
        {"a rate MP3 cannot carry", 2, 7000, 128, "LAME rejected the settings (128 kbps at 7000 Hz)"},
        {"a bit rate MP3 cannot carry", 2, 44100, 100, "LAME rejected the settings (100 kbps at 44100 Hz)"},
        {"a bit rate too high for the rate", 1, 22050, 320, "LAME rejected the settings (320 kbps at 22050 Hz)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "failed.mp3";
        try {
            // Scaling by the channel count gives 1000 whole frames in every row, so the settings
            // are the only reason to fail.
            encode_mp3(testing::system_lame(), file, std::vector<float>(c.channels * 1000, 0.1f), c.channels, c.rate,
                       c.kbps, Mp3Tags{});
            // FAIL returns from the whole test, so reaching this line also skips the rows that
            // follow.
            FAIL() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.text(), c.error);
        }
        EXPECT_FALSE(fs::exists(file));
    }
}

TEST_F(Mp3Test, MissingLibraryAndMissingSymbols) {
    {
        const LameLibrary missing{std::string(kMissing)};
        try {
            encode_mp3(missing, dir / "a.mp3", stereo_tone(0.1), 2, 44100, 320, Mp3Tags{});
            FAIL() << "no error";
        } catch (const Error& e) {
            // The encoder passes on the stored message unchanged, with no context added in front.
            EXPECT_EQ(e.text(), kMissing);
        }
    }
    // A library that is not LAME lacks the encoder's symbols.
    const LameLoad not_lame = load_lame_from({"libm.so.6"});
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<const platform::DynamicLibrary>>(not_lame));
    const LameLibrary other(not_lame);
    try {
        encode_mp3(other, dir / "b.mp3", stereo_tone(0.1), 2, 44100, 320, Mp3Tags{});
        FAIL() << "no error";
    } catch (const Error& e) {
        // The chain runs from the outermost context to the cause: first the failed step, then one
        // entry of detail. The detail's wording is not checked.
        EXPECT_EQ(e.chain().front(), "dlsym failed");
        EXPECT_EQ(e.chain().size(), 2u);
    }
    // Loaded means only that a library was opened. The version has to come from the library
    // itself, so it stays empty here.
    EXPECT_TRUE(other.status().loaded);
    EXPECT_FALSE(other.status().version.has_value());
    EXPECT_FALSE(fs::exists(dir / "a.mp3"));
    EXPECT_FALSE(fs::exists(dir / "b.mp3"));
}

}  // namespace
}  // namespace tolvane
