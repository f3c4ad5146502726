// Project archives (Resolve exports, Studio Pro songs) and the media
// references in their XML.
#include <gtest/gtest.h>

#include "base/error.h"
#include "core/parse/project_archive.h"
#include "core/parse/readers.h"
#include "core/parse/xml_media_refs.h"
#include "tests/fixtures/failure_text.h"
#include "tests/fixtures/session_files.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::failure_text;
using testing::utf16le;
using testing::write_zip;

// Gathers what the reader hands to its callback, in the order of the calls. Entries are moved
// because their content can be large. If the reader throws, the caller gets the exception and no
// partial list.
std::vector<ArchiveEntry> entries_of(const fs::path& archive, const ArchiveLimits& limits = {}) {
    std::vector<ArchiveEntry> entries;
    read_project_archive(
        archive, [&](ArchiveEntry&& e) { entries.push_back(std::move(e)); }, limits);
    return entries;
}

// Besides holding the archives, the temporary folder is what relative media paths in a song
// resolve against.
class ProjectArchives : public ::testing::Test {
protected:
    testing::TempDir dir{"archives"};
};

TEST_F(ProjectArchives, EntriesInDirectoryOrderWithoutFolders) {
    const fs::path song = dir / "a.song";
    // Two of the four names end in a slash or a backslash. Both endings mark a folder, so those
    // entries are never passed to the callback.
    write_zip(song, {{"Song/", ""}, {"Song/song.xml", "<Song/>"}, {"Media/x.wav", "RIFF"}, {"Media\\odd\\", ""}});
    const auto entries = entries_of(song);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "Song/song.xml");
    EXPECT_EQ(entries[0].content, "<Song/>");
    EXPECT_EQ(entries[1].name, "Media/x.wav");
}

TEST_F(ProjectArchives, EntriesAreCutAndTotalsAndCountsBounded) {
    const fs::path big = dir / "big.drp";
    write_zip(big, {{"one", std::string(3000, 'a')}, {"two", std::string(3000, 'b')}, {"three", "c"}});
    // An entry over its own limit is shortened without an error: 3000 bytes become 1000, and
    // reading goes on to the next entry.
    const auto cut = entries_of(big, ArchiveLimits{.entry_bytes = 1000, .total_bytes = 10'000, .entries = 10});
    ASSERT_EQ(cut.size(), 3u);
    EXPECT_EQ(cut[0].content, std::string(1000, 'a'));
    EXPECT_EQ(cut[1].content, std::string(1000, 'b'));
    // With 4000 bytes allowed per entry nothing is cut, so the first two entries add up to 6000
    // and pass the total of 5000. Unlike the limit per entry, this one fails the whole read.
    EXPECT_EQ(failure_text([&] { entries_of(big, ArchiveLimits{.entry_bytes = 4000, .total_bytes = 5000}); }),
              "The project archive unpacks to more than 5000 bytes, more than Tolvane reads.");
    // Three entries against a limit of two. Limits that are not named keep their defaults.
    EXPECT_EQ(failure_text([&] { entries_of(big, ArchiveLimits{.entries = 2}); }),
              "The project archive holds more than 2 entries, more than Tolvane reads.");
}

TEST_F(ProjectArchives, AnEntryOfTwoHundredMebibytesIsCutToOneHundredTwentyEight) {
    const fs::path huge = dir / "huge.drp";
    // The shift is done in size_t and gives 209,715,200 bytes, well above the default limit for
    // one entry.
    write_zip(huge, {{"blob", std::string(std::size_t{200} << 20, '\0')}});
    std::size_t size = 0;
    // Keeps just the size, so the large content is released as soon as the callback returns.
    read_project_archive(huge, [&](ArchiveEntry&& e) { size = e.content.size(); });
    // This is 128 × 1024 × 1024, the default that applies when no limits are passed.
    EXPECT_EQ(size, std::size_t{134217728});
}

TEST_F(ProjectArchives, Failures) {
    const fs::path text = dir.write_file("not.song", "just text, no archive");
    EXPECT_EQ(failure_text([&] { entries_of(text); }), "reading the project archive: Not a zip archive");
    EXPECT_EQ(failure_text([&] { entries_of(dir / "missing.song"); }),
              "opening " + (dir / "missing.song").string() + ": No such file or directory (os error 2)");
    // A truncated archive has no readable directory.
    write_zip(dir / "whole.song", {{"Song/song.xml", std::string(5000, 'x')}});
    const std::string bytes = testing::TempDir::read_file(dir / "whole.song");
    // A zip keeps its directory at the end, so the first half of the file lacks it.
    const fs::path cut = dir.write_file("cut.song", bytes.substr(0, bytes.size() / 2));
    EXPECT_TRUE(failure_text([&] { entries_of(cut); }).starts_with("reading the project archive: "));
}

TEST_F(ProjectArchives, StudioProUrlsAndMediaTracks) {
    // The names on disk are the decoded ones. They match only if %20 becomes a space and the XML
    // entity becomes a plain ampersand.
    dir.write_file("Media/Kick One.WAV", "x");
    dir.write_file("Media/a&b.wav", "x");
    const std::string song_xml =
        "<Song><Tracks>"
        "<MediaTrack name=\"1\"/><MediaTrack name=\"2\"><Clip URL=\"Media/Kick%20One.WAV\"/></MediaTrack>"
        "<MediaTrack/>"
        "<Clip url=\"Media/notes.txt\"/><Clip url=\"file:///C:/Audio/x.wav\"/>"
        "<Clip url=\"file://localhost/C:/Audio/y.wav\"/><Clip url=\"file://localhost/Users/me/z.wav\"/>"
        "<Clip url=\"file:x.wav\"/><Clip url=\"Media/a&amp;b.wav\"/><Clip url=\"bad &bogus; name.wav\"/>"
        "<Clip url=\"file:///Users/me/caf%C3%A9%2.wav\"/><Clip url=\"%ZZ.wav\"/>"
        "</Tracks></Song>";
    const fs::path song = dir / "Song.song";
    // The uppercase notes.XML is not searched, so never.wav must not appear. The malformed
    // part.xml still yields before.wav, which stands ahead of the error, but not after.wav, and
    // does not fail the song.
    write_zip(song, {{"Song/song.xml", song_xml},
                     {"Devices/mixer.xml", "<Mixer><MediaTrack/><Clip url=\"Media/from-mixer.aif\"/></Mixer>"},
                     {"Song/notes.XML", "<x url=\"never.wav\"/>"},
                     {"Broken/part.xml", "<a><Clip url=\"before.wav\"/><b></a><Clip url=\"after.wav\"/>"},
                     {"Media/a.wav", "RIFF"}});
    const ParsedSession s = read_studio_pro_song(song);
    // These are the tracks in Song/song.xml. The MediaTrack in mixer.xml is not added, although
    // media references are taken from that file.
    EXPECT_EQ(s.track_count, 3u);
    const std::string d = dir.path().string() + "/";
    // Ordered by path, not by where the references were found. The incomplete %2 and the invalid
    // %ZZ stay as written, while %C3%A9 turns into one two-byte character.
    EXPECT_EQ(s.media, (std::vector<MediaRef>{{"/Users/me/caf\xc3\xa9%2.wav", false},
                                              {"/Users/me/z.wav", false},
                                              {d + "%ZZ.wav", false},
                                              {d + "Media/Kick One.WAV", true},
                                              {d + "Media/a&b.wav", true},
                                              {d + "Media/from-mixer.aif", false},
                                              {d + "before.wav", false},
                                              {"C:/Audio/x.wav", false},
                                              {"C:/Audio/y.wav", false}}));
    // Nine references, of which the two files written at the start exist.
    EXPECT_EQ(s.missing_media, 7u);
    EXPECT_EQ(s.time_unit, "seconds");
    EXPECT_EQ(s.tempo, std::nullopt);

    const fs::path plain = dir / "Plain.song";
    write_zip(plain, {{"Song/other.xml", "<MediaTrack/>"}});
    // Without Song/song.xml the count is unknown, which differs from a count of 0.
    EXPECT_EQ(read_studio_pro_song(plain).track_count, std::nullopt);
}

TEST(PercentDecoding, BytesThenText) {
    EXPECT_EQ(percent_decode("a%20b%2fc%2Fd"), "a b/c/d");
    // An escape needs two hex digits. A percent sign without them stays in the text, and decoding
    // picks up again after it, so %g0%41 ends in A.
    EXPECT_EQ(percent_decode("100%"), "100%");
    EXPECT_EQ(percent_decode("%4"), "%4");
    EXPECT_EQ(percent_decode("%g0%41"), "%g0A");
    // Escapes are turned into bytes first and the result is then made valid UTF-8. The byte FF
    // can't occur in UTF-8, so it becomes U+FFFD.
    EXPECT_EQ(percent_decode("%FF"), "\xef\xbf\xbd");
}

TEST_F(ProjectArchives, ResolveKeepsOnlyAbsoluteMediaPaths) {
    dir.write_file("Footage/clip.mov", "x");
    const std::string clip = (dir / "Footage/clip.mov").string();
    // Built by count, because a std::string made from the literal "\0" would be empty.
    const std::string z(1, '\0');
    // UTF-16 strings at an odd offset, as the binary parts of an export hold them.
    const std::string binary = "\x01" + utf16le("D:\\Cuts\\take.braw") + z + z + z + utf16le(clip) + z + z;
    // The clip occurs in the XML and again in the binary part but is listed once. In the binary
    // part the first path starts at offset 1 and takes 34 bytes; three zero bytes then put the
    // clip at offset 38, so both odd and even alignment are covered.
    write_zip(dir / "p.drp", {{"project.xml", "<Media path=\"" + clip + "\"/><x>relative/a.wav</x>"},
                              {"SeqContainer/x.bin", binary},
                              {"y.bin", z + "C:foo.wav" + z + "E:/Music/song.mp3" + z}});
    const ParsedSession s = read_resolve_archive(dir / "p.drp");
    // The relative path is dropped, while C:foo.wav is kept: a drive letter is enough here, even
    // with no slash after it.
    EXPECT_EQ(s.media,
              (std::vector<MediaRef>{
                  {clip, true}, {"C:foo.wav", false}, {"D:\\Cuts\\take.braw", false}, {"E:/Music/song.mp3", false}}));
    EXPECT_EQ(s.track_count, std::nullopt);
}

}  // namespace
}  // namespace tolvane
