// The parse cache: what parse_session reads, keys, serves from the index,
// and reads again after a change.
#include <gtest/gtest.h>

#include <chrono>

#include "base/error.h"
#include "core/index/database.h"
#include "core/index/sessions.h"
#include "core/parse/parse_cache.h"
#include "tests/fixtures/failure_text.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// Goes through the system clock because the file clock may count from another epoch. The times are
// whole seconds, so the tests can compare them directly with the cache's key times.
void set_mtime(const fs::path& file, std::int64_t unix_secs) {
    fs::last_write_time(file, fs::file_time_type::clock::from_sys(
                                  std::chrono::system_clock::time_point(std::chrono::seconds(unix_secs))));
}

std::string kind_failure(const fs::path& path) {
    return testing::failure_text([&] { parse_session_kind(path); });
}

// The order of the members matters: db is opened at a path under dir, and members are destroyed in
// reverse, so the database object goes before the directory object. Each test gets its own fixture
// object, so no row carries over from one test to the next.
class ParseCache : public ::testing::Test {
protected:
    testing::TempDir dir{"parse-cache"};
    Database db = open_index_db(dir / "data/index.sqlite");

    // Asks the table itself rather than the cache functions, so a test sees the stored time and
    // text even where the cache would not serve them. A path without a row gives nullopt.
    std::optional<std::pair<std::int64_t, std::string>> row(const std::string& path) {
        auto stmt = db.prepare("SELECT modified, json FROM parse_cache WHERE path = ?1");
        stmt.bind(1, path);
        if (!stmt.step()) return std::nullopt;
        return std::pair{stmt.column_int64(0), stmt.column_text(1)};
    }
    std::int64_t rows() {
        auto stmt = db.prepare("SELECT count(*) FROM parse_cache");
        // A bare count(*) yields exactly one row even for an empty table, so the result of step
        // needs no check.
        stmt.step();
        return stmt.column_int64(0);
    }
};

// The kind comes from the extension, in either case. An unknown extension and a missing one share
// a message, while .ptx and .PTF get their own.
TEST(ParseSessionKind, ReadableKindsOnly) {
    EXPECT_EQ(parse_session_kind("/x/Song.RPP"), DawKind::Reaper);
    EXPECT_EQ(parse_session_kind("/x/Song.LogicX"), DawKind::Logic);
    EXPECT_EQ(parse_session_kind("/x/Song.band"), DawKind::GarageBand);
    EXPECT_EQ(parse_session_kind("/x/Song.cpr"), DawKind::Cubase);
    EXPECT_EQ(kind_failure("/x/notes.txt"), "Not a project file this build can read");
    EXPECT_EQ(kind_failure("/x/Song"), "Not a project file this build can read");
    EXPECT_EQ(kind_failure("/x/Song.ptx"), "Pro Tools sessions can't be read yet");
    EXPECT_EQ(kind_failure("/x/Song.PTF"), "Pro Tools sessions can't be read yet");
}

TEST_F(ParseCache, SecondLookIsServedFromTheIndexUntilTheFileChanges) {
    const fs::path kick = dir.write_file("s/Audio/kick.wav", "x");
    const fs::path rpp = dir.write_file("s/Song.rpp", "TEMPO 120\nFILE Audio/kick.wav\n");
    set_mtime(rpp, 1'700'000'000);
    const std::string path = rpp.string();

    const ParsedSession first = parse_session_cached(db, path, DawKind::Reaper);
    // The reference is written relative to the session's folder, s, and comes back as a full path.
    // The flag is true because the file was created above.
    EXPECT_EQ(first.media, (std::vector<MediaRef>{{kick.string(), true}}));
    ASSERT_TRUE(row(path));
    EXPECT_EQ(row(path)->first, 1'700'000'000);
    EXPECT_EQ(row(path)->second, parsed_session_json_text(first));

    // The cached answer stands, even for a media file deleted meanwhile.
    fs::remove(kick);
    // Deleting the wave file leaves the session's own time alone, so the key still matches and the
    // whole record comes back, including the flag that says the file exists.
    EXPECT_EQ(parse_session_cached(db, path, DawKind::Reaper), first);

    // Saved again (a new time): read again and the row replaced.
    dir.write_file("s/Song.rpp", "TEMPO 90\nFILE Audio/kick.wav\n");
    // The write above stamps the file with the present time. Setting it by hand, 100 seconds after
    // the first save, makes the expected key exact.
    set_mtime(rpp, 1'700'000'100);
    const ParsedSession second = parse_session_cached(db, path, DawKind::Reaper);
    EXPECT_EQ(second.tempo, 90.0);
    EXPECT_EQ(second.missing_media, 1u);
    EXPECT_EQ(row(path)->first, 1'700'000'100);
    // Still one row after two different times: the time decides whether a row is valid, but does
    // not make a second row for the same path.
    EXPECT_EQ(rows(), 1);

    // Saved within the same second: the old result stays.
    dir.write_file("s/Song.rpp", "TEMPO 60\n");
    // Puts back the second that the row already holds. The file now says 60, but the cache
    // compares times and not content, so 90 is expected below.
    set_mtime(rpp, 1'700'000'100);
    EXPECT_EQ(parse_session_cached(db, path, DawKind::Reaper).tempo, 90.0);

    // Removing the session from the index removes its cached parse.
    delete_session(db, path);
    EXPECT_EQ(rows(), 0);
}

TEST_F(ParseCache, RowsThatDoNotReadBackAreReadAgainAndReplaced) {
    const fs::path rpp = dir.write_file("Song.rpp", "TEMPO 100\n");
    const std::int64_t key = parse_cache_key_time(rpp);
    const std::string path = rpp.string();
    // Three ways to be unreadable: valid JSON without the fields, text that is not JSON, and a
    // full record in which one marker has a null position.
    for (const std::string stored : {"{}", "not json",
                                     R"({"media":[],"missingMedia":0,"plugins":[],)"
                                     R"("markers":[{"name":"x","position":null}],"timeUnit":"s"})"}) {
        // Stored under the file's real key time, so a miss below can only come from the text, not
        // from a stale time.
        store_parsed_session(db, path, key, stored);
        EXPECT_EQ(cached_parsed_session(db, path, key), std::nullopt) << stored;
        EXPECT_EQ(parse_session_cached(db, path, DawKind::Reaper).tempo, 100.0);
        // Reads the row back to show that the bad text was overwritten, not merely passed over for
        // this one call.
        EXPECT_EQ(parsed_session_from_json_text(row(path)->second).tempo, 100.0);
    }
}

// Both strings name one file, but joining paths keeps the "./" in the second, and the cache does
// not normalise it. One file can therefore hold two rows.
TEST_F(ParseCache, PathsAreKeysAsWritten) {
    dir.write_file("a/Song.rpp", "TEMPO 100\n");
    const std::string plain = (dir / "a/Song.rpp").string();
    const std::string dotted = (dir / "a/./Song.rpp").string();
    parse_session_cached(db, plain, DawKind::Reaper);
    parse_session_cached(db, dotted, DawKind::Reaper);
    EXPECT_EQ(rows(), 2);
}

TEST_F(ParseCache, KeyTimes) {
    const fs::path rpp = dir.write_file("Song.rpp", "");
    set_mtime(rpp, 1'600'000'000);
    EXPECT_EQ(parse_cache_key_time(rpp), 1'600'000'000);
    // A bundle is keyed by its project data, not by the folder.
    const fs::path data = dir.write_file("Song.logicx/Alternatives/000/ProjectData", "x");
    set_mtime(data, 1'650'000'000);
    // The folder gets an older time than the data inside it, so the two candidates differ and the
    // result shows which one was used.
    set_mtime(dir / "Song.logicx", 1'500'000'000);
    EXPECT_EQ(parse_cache_key_time(dir / "Song.logicx"), 1'650'000'000);
    EXPECT_EQ(parse_cache_key_time(dir / "gone.rpp"), 0);
    // Five seconds before 1970 would be a negative key. It becomes 0, the same value a missing
    // file gives.
    set_mtime(rpp, -5);
    EXPECT_EQ(parse_cache_key_time(rpp), 0);
}

// The file is never created, so the reader throws before there is a result to store, and the
// failure leaves no row behind.
TEST_F(ParseCache, ReaderFailuresAreNotCached) {
    const std::string path = (dir / "gone.rpp").string();
    EXPECT_THROW(parse_session_cached(db, path, DawKind::Reaper), Error);
    EXPECT_EQ(rows(), 0);
}

}  // namespace
}  // namespace tolvane
