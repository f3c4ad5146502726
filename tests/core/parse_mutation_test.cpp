// Every reader meets damaged copies of its fixture: each copy is answered by
// a record or an Error, never a crash, another exception or a hang.
#include <gtest/gtest.h>

#include <fstream>

#include "core/parse/project_reader.h"
#include "core/parse/readers.h"
#include "core/parse/reaper_reader.h"
#include "core/parse/xml_tokenizer.h"
#include "tests/fixtures/binary_sessions.h"
#include "tests/fixtures/mutations.h"
#include "tests/fixtures/session_files.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::feed_mutations;
using testing::mutated_copies;
using testing::MutationOutcome;

// A constant rather than a clock or a random device, so a failing run can be repeated with the
// same seed.
constexpr std::uint32_t kSeed = 20240611;
// Copies per fixture, not per test: a test with two fixtures or two readers goes through this many
// for each.
constexpr std::size_t kCopies = 3000;
// A hang shows as one copy taking far longer than the rest; the bound is
// loose because the machine may be busy.
constexpr std::chrono::milliseconds kSlowestCopy{5000};

// Only for readers that must refuse some of the copies, since it asks for at least one Error.
// Readers that accept any content check the other two conditions themselves.
void expect_sound(const MutationOutcome& outcome, const std::string& reader) {
    // Calling front() here is sound on an empty list, because gtest evaluates the streamed message
    // only when the check has failed.
    EXPECT_TRUE(outcome.other_failures.empty()) << reader << ": " << outcome.other_failures.front();
    EXPECT_LT(outcome.slowest, kSlowestCopy) << reader;
    EXPECT_GT(outcome.errors, 0u) << reader << " refused none of the damaged copies";
}

// A new file each time: rewriting a file in place makes some file systems
// flush it to the disk at every close.
void write_fresh(const fs::path& file, const std::string& bytes) {
    // Removing a file that isn't there returns false and does not throw, so the first copy needs
    // no special case.
    fs::remove(file);
    // The stream is a temporary, closed at the end of this statement, so the bytes are written out
    // before a reader opens the file. Binary mode keeps line ends as they are.
    std::ofstream(file, std::ios::binary) << bytes;
}

class ReaderMutations : public ::testing::Test {
protected:
    testing::TempDir dir{"mutations"};

    // Writes each copy to `name` and reads it with `kind`.
    MutationOutcome through_file(const std::string& fixture, const std::string& name, DawKind kind,
                                 std::size_t copies = kCopies) {
        // All copies take turns under this one name, so each must be written and read before the
        // next replaces it.
        const fs::path file = dir / name;
        return feed_mutations(mutated_copies(fixture, kSeed, copies), [&](const std::string& copy) {
            write_fresh(file, copy);
            // The record is dropped. What counts is whether the call returns, throws Error or
            // throws something else.
            read_project_file(file, kind);
        });
    }
};

TEST_F(ReaderMutations, XmlTokenizer) {
    // Holds one of each construct: declaration, doctype, both kinds of quotes, an entity, a
    // comment, an empty element, CDATA, a character reference and a processing instruction. Damage
    // can then land in any of them.
    const std::string doc =
        "<?xml version=\"1.0\"?><!DOCTYPE x><a b=\"1\" c='&amp;'><!-- c --><d/><![CDATA[x]]>t&#65;<?p?></a>";
    const auto outcome = feed_mutations(mutated_copies(doc, kSeed, kCopies), [](const std::string& copy) {
        XmlTokenizer xml(copy);
        // Only the end of input or an exception leaves this loop, so every next() has to make
        // progress even on broken markup.
        for (XmlEvent e = xml.next(); e.kind != XmlEventKind::EndOfInput; e = xml.next()) {
            // Attribute values arrive raw. Unescaping them here puts damaged entities such as
            // "&amp;" through the decoder as well.
            for (const auto& a : e.attributes()) static_cast<void>(xml_unescape(a.raw_value));
        }
    });
    expect_sound(outcome, "XML tokenizer");
    // Some copies must still be read to the end, or the test could pass on a tokenizer that
    // refuses everything.
    EXPECT_GT(outcome.records, 0u);
}

TEST_F(ReaderMutations, Reaper) {
    // The reader itself never fails; the copies must still all be read.
    const std::string text = testing::reaper_project_text({.tracks = 3, .items = 2, .markers = 3});
    // The reader takes the text and a folder, so no file is written for the copies.
    const auto outcome = feed_mutations(mutated_copies(text, kSeed, kCopies),
                                        [&](const std::string& copy) { read_reaper_project(copy, dir.path()); });
    EXPECT_TRUE(outcome.other_failures.empty());
    // An exact count: a single Error among the 3000 copies would make it fall short. expect_sound
    // would not fit here, as it demands errors.
    EXPECT_EQ(outcome.records, kCopies);
    EXPECT_LT(outcome.slowest, kSlowestCopy);
}

TEST_F(ReaderMutations, Audition) {
    // Has a file with both a relative and an absolute path, and an effect in a rack, so damage
    // reaches those parts as well as the track list.
    const std::string xml =
        "<sesx><session sampleRate=\"48000\"><tracks><audioTrack/></tracks><files><file relativePath=\"a.wav\" "
        "absolutePath=\"C:\\a.wav\"/></files><effectsRack><audioComponent name=\"R\"/></effectsRack></session></sesx>";
    expect_sound(feed_mutations(mutated_copies(xml, kSeed, kCopies),
                                [&](const std::string& copy) { read_audition_session(copy, dir.path()); }),
                 "Audition");
}

TEST_F(ReaderMutations, CubaseAndBitwig) {
    // A string of one zero byte, built by count because a plain "\0" literal would convert to an
    // empty string.
    const std::string z(1, '\0');
    // Single-byte and UTF-16 paths stand side by side, divided by zeros. The two zeros after the
    // UTF-16 path are its terminator. "D:\Kit" and "x.wav" are separate pieces with one zero
    // between them.
    const std::string bytes =
        z + "C:\\Audio\\a.wav" + z + testing::utf16le("/Users/me/b.aif") + z + z + "D:\\Kit" + z + "x.wav" + z;
    // The byte scans never fail on content; only the reading of the file can.
    for (const auto& [name, kind] : {std::pair{"a.cpr", DawKind::Cubase}, std::pair{"a.bwproject", DawKind::Bitwig}}) {
        // Both readers get the same damaged bytes, since the seed and the fixture are the same.
        const auto outcome = through_file(bytes, name, kind, kCopies);
        EXPECT_TRUE(outcome.other_failures.empty()) << name;
        EXPECT_LT(outcome.slowest, kSlowestCopy) << name;
    }
}

TEST_F(ReaderMutations, Archives) {
    const fs::path song = dir / "fixture.song";
    // The first entry is a folder with no content. The last holds a path between zero bytes, and
    // its length of 12 is given because the text would otherwise end at its first byte.
    testing::write_zip(song, {{"Song/", ""},
                              {"Song/song.xml", "<Song><MediaTrack/><Clip url=\"Media/a.wav\"/></Song>"},
                              {"Media/b.bin", std::string("\0C:\\x\\y.mov\0", 12)}});
    // The archive is written intact and read back as bytes, so the damage falls on the zip
    // structure as well as on the entries.
    const std::string bytes = testing::TempDir::read_file(song);
    expect_sound(through_file(bytes, "a.song", DawKind::StudioPro), "Studio Pro");
    expect_sound(through_file(bytes, "a.drp", DawKind::Resolve), "Resolve");
}

TEST_F(ReaderMutations, LogicMetadata) {
    testing::PlistBuilder plist;
    plist.real("SampleRate", 48000).real("BeatsPerMinute", 120).strings("AudioFiles", {"a.wav", "b.wav"});
    // The same values in both property list encodings, as each goes through a different decoder.
    for (const std::string& fixture : {plist.binary(), plist.xml()}) {
        const fs::path bundle = dir / "B.logicx";
        const fs::path metadata = bundle / "Alternatives/000/MetaData.plist";
        // Does nothing on the second round, when the folders already exist.
        fs::create_directories(metadata.parent_path());
        const auto copies = mutated_copies(fixture, kSeed, kCopies);
        // Can't use through_file: the damaged file lies inside the bundle, while the path to read
        // is the bundle itself.
        const auto outcome = feed_mutations(copies, [&](const std::string& copy) {
            write_fresh(metadata, copy);
            read_project_file(bundle, DawKind::Logic);
        });
        // Neither records nor errors are counted, so a copy may be read or refused, but not end in
        // another exception.
        EXPECT_TRUE(outcome.other_failures.empty());
        EXPECT_LT(outcome.slowest, kSlowestCopy);
    }
}

TEST_F(ReaderMutations, AbletonLive) {
    // Damage to the compressed bytes, and to the XML inside an intact gzip.
    const std::string xml = testing::live_set_xml({.tracks = 2, .clips = 1, .locators = 2});
    // A gzip stream carries a checksum of its content, so damage here is mostly caught before the
    // XML is reached. That is why the second run is needed.
    expect_sound(through_file(testing::gzip(xml), "a.als", DawKind::Ableton), "Live (compressed)");
    const fs::path set = dir / "b.als";
    expect_sound(feed_mutations(mutated_copies(xml, kSeed, kCopies),
                                [&](const std::string& copy) {
                                    // Compresses after the damage, so the gzip layer is valid and
                                    // the broken XML gets through to the reader.
                                    write_fresh(set, testing::gzip(copy, 1));
                                    read_project_file(set, DawKind::Ableton);
                                }),
                 "Live (XML)");
}

TEST_F(ReaderMutations, Audacity) {
    testing::AudacityDocument dict;
    // The dictionary gives each name a number, and the document below uses only the numbers:
    // open(2) starts a "wavetrack" and int32(1, 44100) sets "rate". The two must be changed
    // together.
    dict.char_size(1)
        .name(0, "project")
        .name(1, "rate")
        .name(2, "wavetrack")
        .name(3, "linked")
        .name(4, "label")
        .name(5, "t")
        .name(6, "title")
        .name(7, "effect")
        .name(8, "id");
    testing::AudacityDocument doc;
    // The first wavetrack is marked linked and the second follows it. The label has a time and a
    // title, and a skipped block sits before the end, so damage can hit each of these forms.
    doc.open(0)
        .int32(1, 44100)
        .open(2)
        .uint8(3, 1)
        .close(2)
        .open(2)
        .close(2)
        .open(4)
        .float64(5, 1.5)
        .text(6, "Verse")
        .close(4)
        .open(7)
        .text(8, "a_b_c")
        .close(7)
        .skipped("xyz")
        .close(0);
    // The document decoder meets damaged blobs; the database itself stays sound.
    const fs::path project = dir / "a.aup3";
    // Dictionary and document are joined into one blob, so the damage can fall on the names as
    // well as on the events that refer to them.
    expect_sound(feed_mutations(mutated_copies(dict.bytes() + doc.bytes(), kSeed, kCopies),
                                [&](const std::string& copy) {
                                    // Clears the last copy's database, so write_aup3 starts from
                                    // no file each time.
                                    fs::remove(project);
                                    testing::write_aup3(project, copy, "");
                                    read_project_file(project, DawKind::Audacity);
                                }),
                 "Audacity (document)");
    // Damage to the database file: refused or read, never more.
    testing::write_aup3(dir / "fixture.aup3", dict.bytes(), doc.bytes());
    // Here the two blobs go in whole and the damage is done to the finished file, so it can strike
    // the database's own pages.
    const auto outcome = through_file(testing::TempDir::read_file(dir / "fixture.aup3"), "b.aup3", DawKind::Audacity);
    EXPECT_TRUE(outcome.other_failures.empty());
    EXPECT_LT(outcome.slowest, kSlowestCopy);
}

TEST_F(ReaderMutations, Ardour) {
    // The location's start equals superclocks-per-second, which makes one second, while its end
    // has another prefix letter. Damage therefore meets both ways of writing a position.
    const std::string xml =
        "<Session sample-rate=\"48000\"><TempoMap superclocks-per-second=\"282240000\"><Tempos>"
        "<Tempo npm=\"120\"/></Tempos></TempoMap><Routes><Route><PresentationInfo flags=\"AudioTrack\"/>"
        "<Processor type=\"vst3\" name=\"EQ\"/></Route></Routes><Sources><Source name=\"a.wav\"/></Sources>"
        "<Locations><Location name=\"m\" start=\"a282240000\" end=\"b3840\" flags=\"IsRangeMarker\"/>"
        "</Locations></Session>";
    expect_sound(feed_mutations(mutated_copies(xml, kSeed, kCopies),
                                [&](const std::string& copy) { read_ardour_session(copy, dir.path()); }),
                 "Ardour");
}

TEST_F(ReaderMutations, FlStudio) {
    const std::string z(2, '\0');
    // The ids are bare numbers here: 64 is a channel, 66 and 93 give 140 + 250 / 1000 = 140.25,
    // and 156 gives the exact 128. 201 and 203 are the wrapper and its plugin, and 148 with 205 is
    // a marker at 384 / 96 = 4 beats.
    const std::string project = testing::FlpBuilder(96)
                                    .word(64, 0)
                                    .word(66, 140)
                                    .word(93, 250)
                                    .dword(156, 128000)
                                    .data(196, testing::utf16le("Samples\\kick.wav") + z)
                                    .data(201, testing::utf16le("Fruity Wrapper") + z)
                                    .data(203, testing::utf16le("Serum") + z)
                                    .dword(148, 384)
                                    .data(205, "Drop")
                                    .build();
    // Only a damaged header is refused; damaged events still give a record.
    const auto outcome = through_file(project, "a.flp", DawKind::FlStudio);
    EXPECT_TRUE(outcome.other_failures.empty());
    EXPECT_LT(outcome.slowest, kSlowestCopy);
    // Both outcomes must occur: records from copies with an intact header, and errors from those
    // damaged there.
    EXPECT_GT(outcome.records, 0u);
    EXPECT_GT(outcome.errors, 0u);
}

}  // namespace
}  // namespace tolvane
