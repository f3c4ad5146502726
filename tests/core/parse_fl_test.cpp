// The FL Studio reader: the header, every event it reads, and streams that
// are cut short or claim more than they hold.
#include <gtest/gtest.h>

#include "core/parse/project_reader.h"
#include "core/parse/readers.h"
#include "tests/fixtures/binary_sessions.h"
#include "tests/fixtures/failure_text.h"
#include "tests/fixtures/session_files.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::failure_text;
using testing::FlpBuilder;
using testing::utf16le;

// The ids fit in one byte, and their range goes with the size of the value in the builder calls:
// 64 to 99 are written as words, 148 and 156 as dwords, and 196 upwards as data with a length in
// front.
enum : std::uint8_t {
    kChannel = 64,
    kPattern = 65,
    kCoarseTempo = 66,
    kFineTempo = 93,
    kArrangement = 99,
    kMarkerTime = 148,
    kExactTempo = 156,
    kSample = 196,
    kDefaultName = 201,
    kPluginName = 203,
    kMarkerName = 205,
};

// UTF-16 text with its two-byte terminator: "Hi" becomes 48 00 69 00 00 00. The zeros are built by
// count because a literal would end at the first one.
std::string z16(const std::string& text) { return utf16le(text) + std::string(2, '\0'); }

class FlProjects : public ::testing::Test {
protected:
    testing::TempDir dir{"flp"};
    int files = 0;

    // The counter gives every call a new file name. All of them lie directly in dir, so a relative
    // sample path in any project resolves against dir.
    ParsedSession read(const std::string& bytes) {
        return read_project_file(dir.write_file("p" + std::to_string(++files) + ".flp", bytes), DawKind::FlStudio);
    }
};

TEST_F(FlProjects, EveryEventTheReaderTakes) {
    dir.write_file("Samples/kick.wav", "x");
    // The order of the events is part of the test, since a name only counts in the light of what
    // came before it. Repeated, orphaned and cancelled events are mixed in with the good ones, and
    // the last id, 250, is one the reader must step over.
    const ParsedSession s = read(FlpBuilder(96)
                                     .byte(10, 1)
                                     .word(kChannel, 0)
                                     .word(kChannel, 1)
                                     .word(kCoarseTempo, 140)
                                     .word(kFineTempo, 500)
                                     .data(kSample, "Samples/kick.wav")
                                     .data(kSample, z16("%FLStudioFactoryData%\\x.wav"))
                                     .data(kSample, z16("C:x.wav"))
                                     .data(kSample, z16("C:\\Users\\me\\Documents\\snare.wav"))
                                     .data(kSample, std::string(2, '\0'))
                                     .data(kDefaultName, z16("Fruity Wrapper"))
                                     .data(kPluginName, z16("Serum"))
                                     .data(kPluginName, z16("Orphan"))
                                     .data(kDefaultName, z16("3x Osc"))
                                     .data(kDefaultName, z16("Sampler"))
                                     .data(kDefaultName, "FRUITY WRAPPER")
                                     .data(kDefaultName, z16("Layer"))
                                     .data(kPluginName, z16("Cancelled"))
                                     .dword(kMarkerTime, 0x01000000u | 96)
                                     .dword(kMarkerTime, 192)
                                     .data(kMarkerName, z16("Drop"))
                                     .data(kMarkerName, z16("No time"))
                                     .dword(kMarkerTime, 48)
                                     .data(kMarkerName, "")
                                     .data(250, "ignored")
                                     .build());
    EXPECT_EQ(s.time_unit, "beats");
    // The fine tempo counts thousandths: 140 + 500 / 1000 = 140.5.
    EXPECT_EQ(s.tempo, 140.5);
    EXPECT_EQ(s.track_count, 2u);
    EXPECT_EQ(s.sample_rate, std::nullopt);
    // "Fruity Wrapper", in any case, makes the reader wait for a plugin name. "Serum" answers the
    // first wait and ends it, so "Orphan" is dropped. "Layer" ends the second wait, so "Cancelled"
    // is dropped too. Other default names count as plugins themselves, except "Sampler" and
    // "Layer". The result is sorted, not in file order.
    EXPECT_EQ(s.plugins, (std::vector<std::string>{"3x Osc", "Serum"}));
    // A marker needs a time and then a name. The second time replaces the first, so "Drop" lies at
    // 192 / 96 = 2 beats. The name uses up the time, so "No time" gives no marker. An empty name
    // is still a marker, at 48 / 96 = 0.5.
    EXPECT_EQ(s.markers, (std::vector<Marker>{{"Drop", 2, {}}, {"", 0.5, {}}}));
    // The factory sample and the empty path are left out. Windows paths stay as written and count
    // as not found. The list is sorted, which puts the backslash of "C:\" before the x of
    // "C:x.wav".
    EXPECT_EQ(s.media, (std::vector<MediaRef>{{(dir / "Samples/kick.wav").string(), true},
                                              {"C:\\Users\\me\\Documents\\snare.wav", false},
                                              {"C:x.wav", false}}));
}

// FL Studio 20.8 writes each pattern's time signatures as markers among
// the pattern's events; only the playlist's markers are the project's.
TEST_F(FlProjects, PatternTimeSignaturesAreNoPlaylistMarkers) {
    // This bit lies above the position in the same dword, so it has to be cut off before dividing:
    // the flagged 768 must give 768 / 96 = 8 beats.
    constexpr std::uint32_t kSignature = 0x08000000u;
    const ParsedSession s = read(FlpBuilder(96)
                                     .dword(kMarkerTime, 96)
                                     .data(kMarkerName, z16("Before patterns"))
                                     .word(kPattern, 1)
                                     .dword(kMarkerTime, kSignature | 0)
                                     .data(kMarkerName, z16("3/4"))
                                     .dword(kMarkerTime, 192)
                                     .data(kMarkerName, z16("Pattern cue"))
                                     .word(kPattern, 2)
                                     .dword(kMarkerTime, kSignature | 384)
                                     .data(kMarkerName, z16("7/8"))
                                     .word(kChannel, 0)
                                     .word(kArrangement, 0)
                                     .dword(kMarkerTime, kSignature | 768)
                                     .data(kMarkerName, z16("Playlist 6/8"))
                                     .dword(kMarkerTime, 960)
                                     .data(kMarkerName, z16("Drop"))
                                     .build());
    // Inside a pattern only the flagged times are dropped, together with their names "3/4" and
    // "7/8". The unflagged "Pattern cue" stays, at 192 / 96 = 2. After the arrangement event a
    // flagged time counts again, so "Playlist 6/8" is kept.
    EXPECT_EQ(s.markers,
              (std::vector<Marker>{
                  {"Before patterns", 1, {}}, {"Pattern cue", 2, {}}, {"Playlist 6/8", 8, {}}, {"Drop", 10, {}}}));
}

TEST_F(FlProjects, Tempo) {
    EXPECT_EQ(read(FlpBuilder().word(kCoarseTempo, 140).word(kFineTempo, 500).build()).tempo, 140.5);
    EXPECT_EQ(read(FlpBuilder().word(kCoarseTempo, 90).build()).tempo, 90.0);
    // A fine part without a coarse part gives no tempo at all, rather than 0.5.
    EXPECT_EQ(read(FlpBuilder().word(kFineTempo, 500).build()).tempo, std::nullopt);
    // The exact tempo is in thousandths, 128000 / 1000 = 128, and it wins over coarse values on
    // either side of it.
    EXPECT_EQ(
        read(FlpBuilder().word(kCoarseTempo, 140).dword(kExactTempo, 128000).word(kCoarseTempo, 100).build()).tempo,
        128.0);
    // Among several exact tempos the last one holds.
    EXPECT_EQ(read(FlpBuilder().dword(kExactTempo, 128000).dword(kExactTempo, 174500).build()).tempo, 174.5);
}

// The numbers used below: a word event takes 3 bytes, so a length of 3 covers just the first
// channel. Byte 0x42 is id 66, the coarse tempo, followed by one of its two value bytes. A cut at
// 22 + 2 + 3 keeps the headers, one id byte, one length byte and "Har". Byte 0xc9 is id 201, and
// the five bytes after it are its length.
TEST_F(FlProjects, HeaderAndBounds) {
    // The smallest project.
    const ParsedSession empty = read(FlpBuilder().build());
    // A tempo that was never given is nullopt, which differs from the 0.0 that a cut tempo event
    // gives below.
    EXPECT_EQ(empty.tempo, std::nullopt);
    EXPECT_EQ(empty.track_count, 0u);
    EXPECT_TRUE(empty.media.empty());
    // The second tag starts at byte 14 and takes 4 bytes, and its length takes 4 more: 14 + 4 + 4
    // = 22. The cuts in these tests count from here.
    EXPECT_EQ(FlpBuilder().build().size(), 22u);
    // Pulses per quarter 0 divide by 1.
    EXPECT_EQ(read(FlpBuilder(0).dword(kMarkerTime, 3).data(kMarkerName, "m").build()).markers,
              (std::vector<Marker>{{"m", 3, {}}}));
    // A length larger than the file stops at the end of the file.
    EXPECT_EQ(read(FlpBuilder().word(kChannel, 0).word(kChannel, 0).build(1'000'000)).track_count, 2u);
    // A length shorter than the events ends the walk there.
    EXPECT_EQ(read(FlpBuilder().word(kChannel, 0).word(kChannel, 0).build(3)).track_count, 1u);
    // A fixed event cut by the end reads as 0 and is still taken.
    EXPECT_EQ(read(FlpBuilder().raw(std::string("\x42\x8c", 2)).build()).tempo, 0.0);
    // A text cut by the end keeps what is there.
    EXPECT_EQ(read(FlpBuilder().data(kDefaultName, "Harmor").build().substr(0, 22 + 2 + 3)).plugins,
              (std::vector<std::string>{"Har"}));
    // A length of five bytes (the most read) far beyond the data: the text is cut at the end.
    EXPECT_EQ(read(FlpBuilder().raw(std::string("\xc9\xff\xff\xff\xff\x7f", 6) + "xyz").build()).plugins,
              std::vector<std::string>{"xyz"});
}

TEST_F(FlProjects, NotAProject) {
    // The bad copies are one byte short of the 22-byte minimum, wrong in the first tag at byte 0,
    // wrong in the second tag at byte 14, and empty. All four must give the same message.
    const std::string good = FlpBuilder().build();
    for (const std::string& bad : {good.substr(0, 21), std::string("FLhX") + good.substr(4),
                                   good.substr(0, 14) + "FLdX" + good.substr(18), std::string()}) {
        EXPECT_EQ(failure_text([&] { read(bad); }), "not an FL Studio project");
    }
    // A file that can't be opened reports the path and the system's reason, so it can be told
    // apart from a file with the wrong content.
    EXPECT_EQ(failure_text([&] { read_project_file(dir / "gone.flp", DawKind::FlStudio); }),
              "opening " + (dir / "gone.flp").string() + ": No such file or directory (os error 2)");
}

TEST_F(FlProjects, TextInEitherEncoding) {
    // The three names are UTF-16 with a terminator, single bytes with one zero (the count 7 takes
    // it in), and UTF-16 without a terminator.
    const ParsedSession s = read(FlpBuilder()
                                     .data(kDefaultName, z16("Sytrus"))
                                     .data(kDefaultName, std::string("Sytrus\0", 7))
                                     .data(kDefaultName, utf16le("Gross Beat"))
                                     .build());
    // Both spellings of "Sytrus" decode to the same text and merge into one entry, so neither the
    // encoding nor the terminator may leave a trace in the name.
    EXPECT_EQ(s.plugins, (std::vector<std::string>{"Gross Beat", "Sytrus"}));
}

}  // namespace
}  // namespace tolvane
