// parse_session as the front end meets it: the real executable through its
// browser host, on session files generated on disk.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <fmt/format.h>

#include "core/index/database.h"
#include "tests/app/test_host.h"
#include "tests/support/tolvane_process.h"
#include "tests/fixtures/binary_sessions.h"
#include "tests/fixtures/session_files.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/build_paths.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::BrowserAddress;
using testing::call_ipc;
using testing::HttpAnswer;

// Sets a file's modification time from Unix seconds. The file clock may count from another epoch
// than the system clock, so the time point is converted with from_sys instead of being passed as a
// raw number.
void set_session_mtime(const fs::path& file, std::int64_t unix_secs) {
    fs::last_write_time(file, fs::file_time_type::clock::from_sys(
                                  std::chrono::system_clock::time_point(std::chrono::seconds(unix_secs))));
}

// Each test runs the real program on a fresh home folder and sends it parse_session for files
// written into `library`. The helpers split on the HTTP status: parsed() expects 200 and JSON,
// refused() expects 400 and plain text. cache_rows() looks past the program into its index
// database, which shows whether an answer was stored.
class ParseE2e : public ::testing::Test {
protected:
    void SetUp() override {
        process = std::make_unique<testing::TolvaneProcess>(
            testing::browser_host_options(testing::tolvane_exe(), home.path(), home / "stderr.txt"));
        at = testing::read_host_address(*process);
        // Stops the test in SetUp if the host did not come up, since every later call depends on
        // `at`.
        ASSERT_FALSE(HasFailure());
    }

    Json parsed(const fs::path& session) {
        HttpAnswer answer = call_ipc(at, "parse_session", {{"path", session.string()}});
        EXPECT_EQ(answer.status, 200) << answer.body;
        // The body of a refusal is plain text and would not parse as JSON, so a null value is
        // returned after the failure has been recorded with its body.
        return answer.status == 200 ? answer.json() : Json();
    }
    std::string refused(const Json& args) {
        HttpAnswer answer = call_ipc(at, "parse_session", args);
        EXPECT_EQ(answer.status, 400) << answer.body;
        return answer.body;
    }
    std::int64_t cache_rows() {
        // Opens a second connection to the database of the running program, for the length of this
        // call only. The path must match where the program keeps its index under the home folder.
        Database db = open_index_db(home / "app.tolvane.desktop" / "index.sqlite");
        auto stmt = db.prepare("SELECT count(*) FROM parse_cache");
        stmt.step();
        return stmt.column_int64(0);
    }

    testing::TempDir home{"parse-e2e"};
    testing::TempDir library{"parse-e2e-lib"};
    std::unique_ptr<testing::TolvaneProcess> process;
    BrowserAddress at;
};

TEST_F(ParseE2e, ReaperSessionReadCachedAndReadAgainAfterASave) {
    library.write_file("Song/Audio/track 1 take 1.wav", "x");
    const fs::path rpp = library.write_file("Song/Song.rpp", testing::reaper_project_text({.tracks = 2, .items = 1}));
    // The time is pinned so that the later save differs by exactly 60 seconds. With real clock
    // times the two writes could fall too close together to be told apart.
    set_session_mtime(rpp, 1'700'000'000);

    const Json first = parsed(rpp);
    std::vector<std::string> keys;
    for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
    // The vector compares the order of the keys as well as their names.
    EXPECT_EQ(keys, (std::vector<std::string>{"tempo", "sampleRate", "trackCount", "trackNames", "media",
                                              "missingMedia", "plugins", "markers", "timeUnit"}));
    EXPECT_EQ(first["tempo"], 120.0);
    EXPECT_EQ(first["sampleRate"], 48000);
    EXPECT_EQ(first["trackCount"], 2);
    // Two tracks with one item each name two takes, and only the first was written to disk, so one
    // is missing.
    EXPECT_EQ(first["missingMedia"], 1);
    EXPECT_EQ(first["media"][0],
              (Json{{"path", (library / "Song/Audio/track 1 take 1.wav").string()}, {"exists", true}}));
    // A region carries an end as well as a start, here 2.0 to 6.0 in seconds, the unit given by
    // `timeUnit`.
    EXPECT_EQ(first["markers"][1], (Json{{"name", "Region 1"}, {"position", 2.0}, {"regionEnd", 6.0}}));
    EXPECT_EQ(first["timeUnit"], "seconds");
    EXPECT_EQ(cache_rows(), 1);

    // Served from the cache: a media file deleted since still shows as there.
    fs::remove(library / "Song/Audio/track 1 take 1.wav");
    // The time is printed for information only. Nothing is asserted about it, so a slow machine
    // cannot fail the test.
    const auto start = std::chrono::steady_clock::now();
    // The whole answer must equal the first, including `exists` true for the deleted take. A fresh
    // read would have found it gone.
    EXPECT_EQ(parsed(rpp), first);
    const auto cached_took = std::chrono::steady_clock::now() - start;
    std::cout << "cached parse_session answered in "
              << std::chrono::duration_cast<std::chrono::microseconds>(cached_took).count() << " us\n";

    // Saved again: read again.
    set_session_mtime(rpp, 1'700'000'060);
    // The session's text has not changed, only its modification time, and that alone brings a new
    // read. The deleted take now counts too, so `missingMedia` goes from 1 to 2.
    const Json again = parsed(rpp);
    EXPECT_EQ(again["missingMedia"], 2);
    EXPECT_EQ(again["media"][0]["exists"], false);
    // The new result replaces the old row for this path; it does not add a second one.
    EXPECT_EQ(cache_rows(), 1);
}

TEST_F(ParseE2e, RefusalsInTheSystemsOwnWords) {
    // None of the three files exists. The first two are turned down by their extension before
    // anything is opened, otherwise they would give the same system error as gone.rpp.
    EXPECT_EQ(refused({{"path", (library / "notes.txt").string()}}), "Not a project file this build can read");
    EXPECT_EQ(refused({{"path", (library / "Mix.ptx").string()}}), "Pro Tools sessions can't be read yet");
    EXPECT_EQ(refused({{"path", (library / "gone.rpp").string()}}),
              fmt::format("reading {}: No such file or directory (os error 2)", (library / "gone.rpp").string()));
    // With no `path` at all, the refusal comes from argument decoding and names both the argument
    // and the command.
    EXPECT_EQ(refused(Json::object()),
              "invalid args `path` for command `parse_session`: command parse_session missing required key path");
    // Refusals are not stored, so a file that appears or is repaired later is not held to an old
    // failure.
    EXPECT_EQ(cache_rows(), 0);
}

TEST_F(ParseE2e, OtherKindsOfTheDispatch) {
    const fs::path sesx =
        library.write_file("a.sesx", "<sesx><session sampleRate=\"44100\"><audioTrack/></session></sesx>");
    const Json audition = parsed(sesx);
    EXPECT_EQ(audition["sampleRate"], 44100);
    EXPECT_EQ(audition["trackCount"], 1);

    // The session is an XML entry inside a zip archive, and the track count is its two MediaTrack
    // elements.
    testing::write_zip(library / "b.song", {{"Song/song.xml", "<Song><MediaTrack/><MediaTrack/></Song>"}});
    EXPECT_EQ(parsed(library / "b.song")["trackCount"], 2);

    testing::PlistBuilder plist;
    plist.real("BeatsPerMinute", 84).integer("SampleRate", 96000);
    // This session is a folder, not a file: c.band comes into being as the parent of the plist,
    // and the folder's own path is what gets parsed.
    library.write_file("c.band/Alternatives/000/MetaData.plist", plist.binary());
    const Json band = parsed(library / "c.band");
    EXPECT_EQ(band["tempo"], 84.0);
    EXPECT_EQ(band["sampleRate"], 96000);

    const std::string broken = refused({{"path", library.write_file("d.sesx", "<sesx>").string()}});
    // The root element is never closed. Only the prefix is checked, because the text after it
    // comes from the XML reader and its wording is not fixed here.
    EXPECT_TRUE(broken.starts_with("reading Audition session XML: ")) << broken;
}

TEST_F(ParseE2e, LiveAudacityArdourAndFlStudio) {
    // The set is XML packed with gzip, so the reader has to unpack it before parsing.
    const fs::path als = library.write_file(
        "Live/Set.als", testing::gzip(testing::live_set_xml({.tracks = 2, .clips = 1, .locators = 1})));
    const Json live = parsed(als);
    // Positions in this kind of session are in beats, not seconds, and the answer says so to keep
    // the two from being mixed up.
    EXPECT_EQ(live["timeUnit"], "beats");
    EXPECT_EQ(live["tempo"], 124.0);
    EXPECT_EQ(live["trackNames"], (Json{"Track 1", "Track 2"}));
    // The outer braces make an array holding one object. A plain locator has no end, so
    // `regionEnd` is null and not left out.
    EXPECT_EQ(live["markers"], (Json{{{"name", "Part 1"}, {"position", 0.0}, {"regionEnd", nullptr}}}));

    // Names and content are written separately: `dict` gives each name a number, and `doc` refers
    // to names only by those numbers. The two must agree, so that 1 with 44100 reads as the rate,
    // and 4 with 1 and 5 with 2.5 become a label from 1.0 to 2.5.
    testing::AudacityDocument dict;
    dict.char_size(1)
        .name(0, "project")
        .name(1, "rate")
        .name(2, "wavetrack")
        .name(3, "label")
        .name(4, "t")
        .name(5, "t1")
        .name(6, "title");
    testing::AudacityDocument doc;
    doc.open(0).int32(1, 44100).open(2).close(2).open(3).float64(4, 1).float64(5, 2.5).text(6, "Take").close(3);
    testing::write_aup3(library / "Podcast.aup3", dict.bytes(), doc.bytes());
    const Json audacity = parsed(library / "Podcast.aup3");
    EXPECT_EQ(audacity["sampleRate"], 44100);
    EXPECT_EQ(audacity["trackCount"], 1);
    EXPECT_EQ(audacity["markers"], (Json{{{"name", "Take"}, {"position", 1.0}, {"regionEnd", 2.5}}}));

    // The session names its source only as kick.wav. The reader has to look for it in the audio
    // folder under interchange, so the file is placed there and the answer gives the full path.
    library.write_file("Mix/interchange/Mix/audiofiles/kick.wav", "x");
    const fs::path ardour = library.write_file(
        "Mix/Mix.ardour",
        "<Session sample-rate=\"48000\"><Routes><Route><PresentationInfo flags=\"AudioTrack\"/></Route></Routes>"
        "<Sources><Source name=\"kick.wav\"/></Sources><Locations><Location name=\"Intro\" start=\"96000\" "
        "flags=\"IsMark\"/></Locations></Session>");
    const Json mix = parsed(ardour);
    EXPECT_EQ(mix["sampleRate"], 48000);
    EXPECT_EQ(mix["media"],
              (Json{{{"path", (library / "Mix/interchange/Mix/audiofiles/kick.wav").string()}, {"exists", true}}}));
    // The location is stored in samples: 96000 at a rate of 48000 gives 2.0 seconds.
    EXPECT_EQ(mix["markers"][0]["position"], 2.0);

    const fs::path flp = library.write_file(
        "Beat.flp", testing::FlpBuilder(96).word(64, 0).dword(156, 150000).dword(148, 192).data(205, "Hook").build());
    const Json beat = parsed(flp);
    // The stored 150000 comes out as 150.0, a thousandth of it.
    EXPECT_EQ(beat["tempo"], 150.0);
    EXPECT_EQ(beat["trackCount"], 1);
    // The marker's 192 is divided by the 96 given to the builder, which puts it at position 2.0.
    EXPECT_EQ(beat["markers"][0], (Json{{"name", "Hook"}, {"position", 2.0}, {"regionEnd", nullptr}}));

    // Four bytes of header with nothing after them are refused, not read as an empty project.
    EXPECT_EQ(refused({{"path", library.write_file("bad.flp", "FLhd").string()}}), "not an FL Studio project");
    // One row for each of the four sessions read above; the refused bad.flp leaves none.
    EXPECT_EQ(cache_rows(), 4);
}

// Audacity keeps its projects in write-ahead-log mode; reading one leaves
// its folder exactly as it was, with no "-wal" or "-shm" file beside it.
TEST_F(ParseE2e, AnAudacityProjectInWriteAheadLogModeIsReadWithoutAFileBesideIt) {
    testing::AudacityDocument dict;
    dict.char_size(1).name(0, "project").name(1, "rate");
    testing::AudacityDocument doc;
    doc.open(0).int32(1, 48000);
    // The project gets a folder of its own, so that the listing below can only show it and
    // whatever reading it left behind.
    const fs::path folder = library.make_dir("Podcast");
    testing::write_aup3_in_wal_mode(folder / "Episode.aup3", dict.bytes(), doc.bytes());
    EXPECT_EQ(parsed(folder / "Episode.aup3")["sampleRate"], 48000);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // The comparison is with the full list, so any extra file fails the test, whatever its name.
    EXPECT_EQ(names, std::vector<std::string>{"Episode.aup3"});
}

}  // namespace
}  // namespace tolvane
