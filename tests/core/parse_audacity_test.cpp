// The Audacity project reader: the database, the binary document and what
// the reader takes from it.
#include <gtest/gtest.h>

#include <set>

#include <sqlite3.h>

#include "core/parse/project_reader.h"
#include "core/parse/readers.h"
#include "tests/fixtures/binary_sessions.h"
#include "tests/fixtures/failure_text.h"
#include "tests/fixtures/session_files.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::AudacityDocument;
using testing::failure_text;

// The same sentence covers a project that is locked and a file that is no Audacity 3 project. The
// tests add a colon and the cause, which is what tells the two apart.
constexpr const char* kOpenInAudacity =
    "Audacity has this project open (or it isn't an Audacity 3 project). Close it in Audacity to read it.";

// Name ids used by the documents below.
enum : std::uint16_t { kProject, kRate, kWave, kNote, kLinked, kLabel, kT, kT1, kTitle, kEffect, kId, kOther };

// Builds the dictionary that maps ids to names for the documents in these tests. The character
// size says how many bytes a character takes in the stored names.
AudacityDocument names(std::uint8_t char_size = 1) {
    AudacityDocument dict;
    // A word's position is its id, so this list has to stay in the same order as the enum above.
    // If the two drift apart, documents still decode but with the wrong names.
    const std::vector<std::string> words = {"project", "rate", "wavetrack", "notetrack", "linked", "label",
                                            "t",       "t1",   "title",     "effect",    "id",     "other"};
    dict.char_size(char_size);
    for (std::uint16_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (char_size == 2) dict.name(i, testing::utf16le(word));
        else if (char_size == 4) {
            // Widens the word to UTF-32 by adding three zero bytes after each character. That is
            // right for ASCII, which is all the list contains.
            std::string wide;
            for (char c : word) wide += std::string{c, '\0', '\0', '\0'};
            dict.name(i, wide);
        } else {
            dict.name(i, word);
        }
    }
    return dict;
}

// Fixture that stores a dictionary and a document as a project database in a temporary folder and
// reads it back.
class AudacityProjects : public ::testing::Test {
protected:
    testing::TempDir dir{"audacity"};
    // Numbers the project files, so several projects made in one test get separate paths and none
    // is written over an existing database.
    int files = 0;

    fs::path project(const AudacityDocument& dict, const AudacityDocument& doc) {
        const fs::path path = dir / ("p" + std::to_string(++files) + ".aup3");
        testing::write_aup3(path, dict.bytes(), doc.bytes());
        return path;
    }
    // For documents that use the ids of the enum. Tests with a dictionary of their own call
    // project() directly.
    ParsedSession read(const AudacityDocument& doc, std::uint8_t char_size = 1) {
        return read_audacity_project(project(names(char_size), doc));
    }
};

TEST_F(AudacityProjects, SampleRate) {
    struct Case {
        std::string name;
        AudacityDocument doc;
        std::optional<std::uint32_t> rate;
    };
    // Many of these documents leave their elements open at the end, and the reader accepts that.
    std::vector<Case> cases;
    cases.push_back({"4-byte integer", AudacityDocument().open(kProject).int32(kRate, 44100), 44100u});
    // The fraction is cut off, not rounded: 44100.7 would round to 44101.
    cases.push_back({"double", AudacityDocument().open(kProject).float64(kRate, 44100.7), 44100u});
    cases.push_back({"text", AudacityDocument().open(kProject).text(kRate, "48000"), 48000u});
    cases.push_back({"text that is no number", AudacityDocument().open(kProject).text(kRate, "abc"), std::nullopt});
    // Values outside the 32-bit range are moved to its nearest end: -5 becomes 0 here, and 1e12
    // below becomes 4294967295. Text that is no number gives no rate at all.
    cases.push_back({"negative", AudacityDocument().open(kProject).int64(kRate, -5), 0u});
    cases.push_back({"too large", AudacityDocument().open(kProject).float64(kRate, 1e12), 4294967295u});
    cases.push_back({"missing", AudacityDocument().open(kProject), std::nullopt});
    cases.push_back({"no project element", AudacityDocument(), std::nullopt});
    // A new project element starts afresh. The 8000 of the first one is not carried over, so the
    // result is no rate.
    cases.push_back({"the later project wins",
                     AudacityDocument().open(kProject).int32(kRate, 8000).close(kProject).open(kProject),
                     std::nullopt});
    // When an attribute is repeated on one element, the last value counts, whatever number type it
    // is stored as.
    cases.push_back(
        {"replaced on the same element", AudacityDocument().open(kProject).int32(kRate, 8000).uint8(kRate, 200), 200u});
    // Once the child has closed, attributes belong to the project again, so the reader has to
    // return to the enclosing element.
    cases.push_back({"set after a child closed",
                     AudacityDocument().open(kProject).open(kOther).close(kOther).float32(kRate, 22050), 22050u});
    for (auto& c : cases) EXPECT_EQ(read(c.doc).sample_rate, c.rate) << c.name;
}

TEST_F(AudacityProjects, TracksAndLinkedPairs) {
    struct Case {
        std::string name;
        AudacityDocument doc;
        std::uint32_t tracks;
    };
    std::vector<Case> cases;
    // The first wave track is linked, so the second is its other half and is not counted. The flag
    // is used up by that, and the third counts again: 2.
    cases.push_back({"first of three linked",
                     AudacityDocument()
                         .open(kWave)
                         .int32(kLinked, 1)
                         .close(kWave)
                         .open(kWave)
                         .close(kWave)
                         .open(kWave)
                         .close(kWave),
                     2});
    cases.push_back({"note tracks", AudacityDocument().open(kNote).close(kNote).open(kNote).close(kNote), 2});
    // Text that is no number counts as not linked, so both tracks are counted.
    cases.push_back({"linked as text x",
                     AudacityDocument().open(kWave).text(kLinked, "x").close(kWave).open(kWave).close(kWave), 2});
    // The last track is never closed and is still counted.
    cases.push_back({"linked 0", AudacityDocument().open(kWave).uint8(kLinked, 0).close(kWave).open(kWave), 2});
    // The link waits for the next wave track, whatever comes between. The pair makes one track and
    // the note track a second, while label and other elements add none.
    cases.push_back({"others between a pair leave the flag",
                     AudacityDocument()
                         .open(kWave)
                         .text(kLinked, "1")
                         .close(kWave)
                         .open(kOther)
                         .close(kOther)
                         .open(kLabel)
                         .close(kLabel)
                         .open(kNote)
                         .close(kNote)
                         .open(kWave),
                     2});
    cases.push_back({"no tracks", AudacityDocument().open(kProject), 0});
    for (auto& c : cases) EXPECT_EQ(read(c.doc).track_count, c.tracks) << c.name;
}

TEST_F(AudacityProjects, LabelsAndEffects) {
    // Seven labels give six markers, because the one whose start is "nan" is dropped. An end is
    // kept only when it lies after the start, so 5 to 5 and 9 to 5 both lose theirs. A missing
    // start counts as 0, a missing title as empty, and a number stored as title becomes text.
    const ParsedSession s = read(AudacityDocument()
                                     .open(kLabel)
                                     .float64(kT, 5)
                                     .float64(kT1, 5)
                                     .text(kTitle, "same")
                                     .close(kLabel)
                                     .open(kLabel)
                                     .float64(kT, 5)
                                     .float64(kT1, 9)
                                     .text(kTitle, "range")
                                     .close(kLabel)
                                     .open(kLabel)
                                     .float64(kT, 9)
                                     .float64(kT1, 5)
                                     .text(kTitle, "backwards")
                                     .close(kLabel)
                                     .open(kLabel)
                                     .float64(kT1, 3)
                                     .text(kTitle, "to three")
                                     .close(kLabel)
                                     .open(kLabel)
                                     .float64(kT, -0.0)
                                     .int32(kTitle, 7)
                                     .close(kLabel)
                                     .open(kLabel)
                                     .close(kLabel)
                                     .open(kLabel)
                                     .text(kT, "nan")
                                     .text(kTitle, "dropped")
                                     .close(kLabel)
                                     .open(kEffect)
                                     .text(kId, "A_B_C_D")
                                     .close(kEffect)
                                     .open(kEffect)
                                     .text(kId, "VST3_Vendor_Pro-Q 3_x")
                                     .close(kEffect)
                                     .open(kEffect)
                                     .text(kId, "A_B")
                                     .close(kEffect)
                                     .open(kEffect)
                                     .text(kId, "A__")
                                     .close(kEffect)
                                     .open(kEffect)
                                     .text(kId, "")
                                     .close(kEffect)
                                     .open(kEffect)
                                     .close(kEffect));
    // Markers are sorted by start, and those with the same start stay in document order, as "same"
    // and "range" at 5 show.
    EXPECT_EQ(
        s.markers,
        (std::vector<Marker>{
            {"7", -0.0, {}}, {"to three", 0, 3}, {"", 0, {}}, {"same", 5, {}}, {"range", 5, 9}, {"backwards", 9, {}}}));
    // Comparing -0.0 with 0.0 gives true, so the list comparison above can't tell whether the sign
    // was kept.
    EXPECT_TRUE(std::signbit(s.markers[0].position));  // -0 before 0
    // The plug-in name is the third part of an id split at underscores: A_B_C_D gives C. With
    // fewer than three parts, or an empty third part as in A__, the whole id is used, and an empty
    // or missing id adds nothing. Sorting ignores case, since an underscore would otherwise come
    // after the capital B.
    EXPECT_EQ(s.plugins, (std::vector<std::string>{"A__", "A_B", "C", "Pro-Q 3"}));
    EXPECT_TRUE(s.media.empty());
    EXPECT_EQ(s.tempo, std::nullopt);
    EXPECT_EQ(s.time_unit, "seconds");
}

TEST_F(AudacityProjects, DecoderEdges) {
    // Attributes before any element, an end with nothing open, skipped and empty ops.
    const ParsedSession s = read(AudacityDocument()
                                     .int32(kRate, 1)
                                     .close(kProject)
                                     .skipped("abc")
                                     .skipped("", 12)
                                     .raw("\x0d\x0e")
                                     .open(kProject)
                                     .text(kOther, "", -5)
                                     .int32(kRate, 32000, 6)
                                     .int32(kRate, 96000, 8));
    // The rate set before any element has nothing to belong to and is lost. Of the two set on the
    // project, the later one is reported.
    EXPECT_EQ(s.sample_rate, 96000u);
    // A negative length reads as an empty text and consumes nothing.
    EXPECT_EQ(read(AudacityDocument().open(kLabel).text(kTitle, "", -1).close(kLabel)).markers,
              (std::vector<Marker>{{"", 0, {}}}));
    // Names in UTF-16 (an odd byte count drops the last byte) and UTF-32 (0xD800 dropped).
    AudacityDocument wide;
    // The extra "x" makes the byte count odd. The name still has to match "label", or no marker
    // would be found.
    wide.char_size(2).name(0, testing::utf16le("label") + "x").name(1, testing::utf16le("title"));
    AudacityDocument doc;
    // Ids 0 and 1 refer to the small dictionary just built, not to the enum. The text comes back
    // as UTF-8.
    doc.open(0).text(1, testing::utf16le("caf\xc3\xa9")).close(0);
    EXPECT_EQ(read_audacity_project(project(wide, doc)).markers, (std::vector<Marker>{{"caf\xc3\xa9", 0, {}}}));
    AudacityDocument utf32;
    // The 28 bytes are seven 4-byte characters. Dropping the surrogate leaves six, which spell
    // "effect". The lengths are given explicitly because a plain literal would end at its first
    // zero byte.
    utf32.char_size(4)
        .name(0, std::string("e\0\0\0f\0\0\0\x00\xd8\0\0f\0\0\0e\0\0\0c\0\0\0t\0\0\0", 28))
        .name(1, std::string("i\0\0\0d\0\0\0", 8));
    AudacityDocument effect;
    // Five characters in 20 bytes, A_B_C, so the third part is C.
    effect.open(0).text(1, std::string("A\0\0\0_\0\0\0B\0\0\0_\0\0\0C\0\0\0", 20)).close(0);
    EXPECT_EQ(read_audacity_project(project(utf32, effect)).plugins, (std::vector<std::string>{"C"}));
    // An empty document.
    EXPECT_EQ(read_audacity_project(project(AudacityDocument(), AudacityDocument())).track_count, 0u);
}

TEST_F(AudacityProjects, MalformedDocuments) {
    struct Case {
        std::string name;
        std::string doc;
        std::string text;
    };
    // A read past the end gets one message wherever it happens. The text case announces 3 bytes
    // and supplies 2. Unknown op codes are reported in decimal, so \x10 appears as 16. Cases with
    // zero bytes pass their length to std::string, which would otherwise stop at the first zero.
    const std::vector<Case> cases = {
        {"cut inside a payload", AudacityDocument().open(kProject).bytes() + std::string("\x04\x01\x00\x44", 4),
         "project document ends early"},
        {"cut inside a name id", std::string("\x01\x00", 2), "project document ends early"},
        {"a text longer than the rest", AudacityDocument().text(kTitle, "ab", 3).bytes(),
         "project document ends early"},
        {"op code 16", AudacityDocument().open(kProject).bytes() + "\x10",
         "unknown field type 16 in the project document"},
        {"op code 255", std::string("\xff"), "unknown field type 255 in the project document"},
    };
    for (const auto& c : cases) {
        // The dictionary is a good one, so the error can come only from the document. The bytes
        // are added as they are, without the builder's own encoding.
        const fs::path path = project(names(), AudacityDocument().raw(c.doc));
        EXPECT_EQ(failure_text([&] { read_audacity_project(path); }), c.text) << c.name;
    }
}

TEST_F(AudacityProjects, DatabasesThatAreNoProject) {
    const auto open_text = [](const std::string& cause) { return std::string(kOpenInAudacity) + ": " + cause; };
    // Creates a database from the given SQL and closes it before the path is returned, so no lock
    // of the test's own gets in the way of the reader.
    const auto make = [&](const std::string& name, const char* sql) {
        const fs::path path = dir / name;
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return path;
    };
    EXPECT_EQ(failure_text([&] { read_audacity_project(make("none.aup3", "CREATE TABLE other(x)")); }),
              open_text("no such table: project"));
    // The table is right but empty. The project has to be the row with id 1.
    EXPECT_EQ(failure_text([&] {
                  read_audacity_project(make("norow.aup3", "CREATE TABLE project(id INTEGER PRIMARY KEY, dict, doc)"));
              }),
              open_text("the project has no row 1"));
    // The dict is text and the doc a proper blob, so the message must name dict.
    EXPECT_EQ(failure_text([&] {
                  read_audacity_project(make("text.aup3",
                                             "CREATE TABLE project(id INTEGER PRIMARY KEY, dict, doc);"
                                             "INSERT INTO project VALUES (1, 'a', x'00')"));
              }),
              open_text("dict is not a blob"));
    // The view has the columns the reader needs but is refused for being a view. Its table is
    // empty, yet the message is not the one about row 1, so this check comes first.
    EXPECT_EQ(failure_text([&] {
                  read_audacity_project(make("view.aup3",
                                             "CREATE TABLE t(id, dict, doc);"
                                             "CREATE VIEW project AS SELECT * FROM t"));
              }),
              open_text("project is not a plain table"));
    // The text is longer than SQLite's 100-byte file header, so it is rejected for its content.
    const fs::path text_file = dir.write_file("notes.aup3", std::string(2000, 'x'));
    EXPECT_EQ(failure_text([&] { read_audacity_project(text_file); }), open_text("file is not a database"));
    // A missing file is reported with its path and without the advice to close Audacity.
    EXPECT_EQ(failure_text([&] { read_audacity_project(dir / "gone.aup3"); }),
              "opening " + (dir / "gone.aup3").string() + ": unable to open database file");
    // Reading leaves the file as it was.
    const fs::path good = project(names(), AudacityDocument().open(kProject).int32(kRate, 44100));
    // The whole file is compared byte for byte, so even a change to the database header would
    // show.
    const std::string before = testing::TempDir::read_file(good);
    read_audacity_project(good);
    EXPECT_EQ(testing::TempDir::read_file(good), before);
}

// A damaged database says so, whether the damage is in the schema or in
// the project's own table.
TEST_F(AudacityProjects, ADamagedDatabaseSaysTheFileIsDamaged) {
    constexpr std::size_t kPage = 4096;  // SQLite's default page size
    // Changes one byte in a copy of a good project and saves it under a new name, so the two kinds
    // of damage do not affect each other.
    const auto damaged = [&](const std::string& name, std::size_t offset, char byte) {
        const fs::path path = project(names(), AudacityDocument().open(kProject).int32(kRate, 44100));
        std::string bytes = testing::TempDir::read_file(path);
        // An EXPECT and not an ASSERT, because gtest's ASSERT macros need a function that returns
        // nothing and this lambda returns a path.
        EXPECT_GT(bytes.size(), offset);
        // Both offsets hit the first byte of a b-tree page header, which gives the page's type,
        // and 0 is no valid type. Pages are numbered from 1, so page 2 starts at 4096. On page 1
        // the header comes after the 100 bytes of the file header.
        bytes[offset] = byte;
        return dir.write_file(name, bytes);
    };
    // Page 2 holds the project table; page 1's first cell points at it.
    for (const fs::path& path : {damaged("table.aup3", kPage, '\x00'), damaged("schema.aup3", 100, '\x00')}) {
        // Damage must not be reported with the sentence about closing Audacity, which would not
        // help.
        EXPECT_EQ(failure_text([&] { read_audacity_project(path); }),
                  "The Audacity project file is damaged: database disk image is malformed")
            << path;
    }
}

TEST_F(AudacityProjects, AProjectHeldOpenByAudacityIsBusy) {
    const fs::path path = project(names(), AudacityDocument().open(kProject).int32(kRate, 44100));
    // A second connection plays the part of Audacity.
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    // The exclusive transaction stays open during the read below, with an update pending, so the
    // reader can't get a lock.
    ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; UPDATE project SET version = 2",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The short wait keeps the test fast. The reader gives up after it and reports the lock.
    EXPECT_EQ(failure_text([&] { read_audacity_project(path, 50ms); }),
              std::string(kOpenInAudacity) + ": database is locked");
    // Committing is not enough: in exclusive locking mode SQLite keeps its lock after a
    // transaction, so the connection has to be closed as well.
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    // The same file reads normally once the lock is gone, through the general entry point this
    // time.
    EXPECT_EQ(read_project_file(path, DawKind::Audacity).sample_rate, 44100u);
}

// Audacity keeps its projects in write-ahead-log mode, where even a
// read-only open makes "-wal" and "-shm" files. Reading (the media cache does
// it for every indexed project at start) must leave the folder as it was.
TEST_F(AudacityProjects, ReadingAProjectInWriteAheadLogModeCreatesNothingBesideIt) {
    // The names contain a space, ?, # and %41, which have a meaning in SQLite's URI file names. If
    // a path were put into a URI unescaped, the wrong file would be opened.
    const fs::path folder = dir.make_dir("wal ?#%41 x");
    const fs::path path = folder / "take 1?#.aup3";
    testing::write_aup3_in_wal_mode(path, names().bytes(),
                                    AudacityDocument().open(kProject).int32(kRate, 48000).bytes());
    // Lists the names as a set, so two listings can be compared whatever order the folder returns
    // them in.
    const auto entries = [](const fs::path& where) {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(where)) found.insert(entry.path().filename().string());
        return found;
    };
    // Makes sure the fixture left no log behind. Otherwise the comparison after reading would
    // prove nothing.
    ASSERT_EQ(entries(folder), std::set<std::string>{"take 1?#.aup3"});
    EXPECT_EQ(read_audacity_project(path).sample_rate, 48000u);
    EXPECT_EQ(read_project_file(path, DawKind::Audacity).sample_rate, 48000u);
    EXPECT_EQ(entries(folder), std::set<std::string>{"take 1?#.aup3"});

    // Open in Audacity, with its log and the log's index beside it: read as
    // they are, nothing added.
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    // The write makes SQLite create the log and its index, which stay while this connection is
    // open.
    ASSERT_EQ(sqlite3_exec(holder, "UPDATE project SET version = 3", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto held = entries(folder);
    // The database, its -wal file and its -shm file.
    EXPECT_EQ(held.size(), 3u);
    // The update changed the version column only, so the rate is still the one in the document.
    EXPECT_EQ(read_audacity_project(path, 50ms).sample_rate, 48000u);
    EXPECT_EQ(entries(folder), held);

    // A log left without its index (Audacity stopped without closing the
    // project): reading would make the index, so it is refused.
    const fs::path crashed = dir.make_dir("crashed");
    // The copies are made while the holder is still open. Closing the last connection moves the
    // log into the database and deletes it, and there would be nothing left to copy.
    fs::copy_file(path, crashed / "song.aup3");
    fs::copy_file(fs::path(path.string() + "-wal"), crashed / "song.aup3-wal");
    sqlite3_close(holder);
    // The database on its own could be read, but it would lack what is still in the log, so the
    // reader refuses instead of returning an older state.
    EXPECT_EQ(failure_text([&] { read_audacity_project(crashed / "song.aup3", 50ms); }),
              std::string(kOpenInAudacity) + ": its latest changes are still in its write-ahead log");
    // A refused read leaves the folder unchanged too: the log is still there and no index has
    // appeared.
    EXPECT_EQ(entries(crashed), (std::set<std::string>{"song.aup3", "song.aup3-wal"}));
}

}  // namespace
}  // namespace tolvane
