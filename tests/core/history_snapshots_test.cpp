/*
 * Checks the snapshots kept of saved sessions, from their names to their removal. A session path
 * is turned into a key, a hash and a folder, which lies inside the project or, without one, under
 * a fallback root. on_session_saved copies new content there under a UTC stamp and may return the
 * project to back up, list_snapshots reads the folder back, and prune_snapshots thins it. Separate
 * tests cover the queue that delays backups and the setting that turns them off. Times are mostly
 * passed in or overridden, so few results depend on the real clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/journal/content_hash.h"
#include "core/journal/save_snapshots.h"
#include "core/journal/siphash.h"
#include "core/journal/snapshots.h"
#include "core/index/sessions.h"
#include "core/index/settings.h"
#include "base/diagnostics.h"
#include "tests/core/journal_test_support.h"
#include "tests/fixtures/file_size_limit.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Seconds since 1970 for 10:15:00 UTC on 14 March 2025, the same moment as the stamp
// 20250314-101500.
constexpr std::int64_t k20250314_101500 = 1741947300;

}  // namespace

namespace {

SystemTime at_secs(std::int64_t secs) { return SystemTime(std::chrono::seconds(secs)); }

// Drops the folder, whose name holds a hash, so that a test can compare stamps and order directly.
std::vector<std::string> names_of(const std::vector<HistoryEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(fs::path(e.path).filename().string());
    return names;
}

TEST(SnapshotNames, KeysAndHashesFollowTheWorkedExample) {
    EXPECT_EQ(fnv1a64("sessions/cue 1_v002.rpp"), 0x38265643007eb378ULL);
    EXPECT_EQ(history_session_key("Sessions/Cue 1_v002.rpp"), "sessions/cue 1_v002.rpp");
    // The short hash is the low 32 bits of the FNV value above: 0x38265643007eb378 becomes
    // 0x007eb378.
    EXPECT_EQ(history_session_hash("sessions/cue 1_v002.rpp"), 0x007eb378u);
    EXPECT_EQ(fnv1a64("c:/\\/music/song.rpp"), 0x809f79a8901e5d15ULL);
    // The root "/" is joined to the next part with another slash, hence the two at the start.
    // Lowercasing goes beyond ASCII here, as Ä becomes ä. Both are part of the key, and changing
    // either would give existing sessions a different folder.
    EXPECT_EQ(history_session_key("/Music/ÄB/Song.RPP"), "//music/äb/song.rpp");
    EXPECT_EQ(history_base_name("/x/Cue 1_v002.rpp"), "Cue 1");
    // The version suffix is cut off and the colon becomes a dash, while the letter case is kept,
    // unlike in the key.
    EXPECT_EQ(history_base_name("/x/a:b_v3.rpp"), "a-b");
}

// SipHash reads its input in words of eight bytes. The three texts cover a lone remainder (1
// byte), exactly one word (8 bytes) and two words with four bytes left over (20 bytes). Older
// folder names are found through this hash, so its results must not change.
TEST(SnapshotNames, SipHash13MatchesKnownValues) {
    EXPECT_EQ(siphash13("a"), 0x407448d2b89b1813ULL);
    EXPECT_EQ(siphash13("abcdefgh"), 0x3f7b849c0b8e35eaULL);
    EXPECT_EQ(siphash13("hello world, siphash"), 0x968e813047249cf5ULL);
}

TEST(SnapshotNames, StampsAreReadAsUtcAndOtherwiseTheFileTimeCounts) {
    EXPECT_EQ(parse_snapshot_stamp("20250314-101500"), k20250314_101500);
    // The bad stamps include 30 February, hour 24 with minute 60, a missing dash, and a text of
    // the right length, 15 characters, whose dash is one place too early.
    for (const char* bad : {"20250230-101500", "20250314-246000", "20250314101500", "2025031-101500x", "backup", ""}) {
        EXPECT_EQ(parse_snapshot_stamp(bad), std::nullopt) << bad;
    }
    TempDir dir("snap-entry");
    // The file clock may count from another epoch than the system clock, so the time has to be
    // converted rather than copied.
    const auto time = std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1'600'000'000)));
    struct Case {
        const char* file;
        std::int64_t at;
        const char* name;
    } cases[] = {
        {"20250314-101500__Song.rpp", k20250314_101500, "Song.rpp"},
        {"20250230-101500__Song.rpp", 1'600'000'000, "Song.rpp"},
        {"backup__Song.rpp", 1'600'000'000, "Song.rpp"},
        {"notes.txt", 1'600'000'000, "notes.txt"},
        {"20250314-101500__a__b.rpp", k20250314_101500, "a__b.rpp"},
    };
    for (const auto& c : cases) {
        auto file = dir.write_file(c.file, "12345");
        fs::last_write_time(file, time);
        const auto entry = read_snapshot_entry(file);
        EXPECT_EQ(entry, (HistoryEntry{file.string(), c.at, 5, c.name, "Tolvane", true})) << c.file;
    }
}

class Snapshots : public ::testing::Test {
protected:
    TempDir dir{"snapshots"};
    fs::path root = dir / "data/history";
    fs::path project = dir.make_dir("lib/Film");
    // This file is what makes lib/Film a project. The inbox folder used by some tests has none, so
    // its sessions fall back to root.
    void SetUp() override { dir.write_file("lib/Film/.tolvane/project.json", "{}"); }
};

TEST_F(Snapshots, FoldersLieInTheProjectOrUnderTheFallbackRoot) {
    // The folder name is the base name, "-h" and eight hex digits of the hash. The hashed key is
    // relative to the project, so moving the whole project does not change it.
    EXPECT_EQ(
        history_dir_for(project / "Sessions/Cue 1_v002.rpp", root),
        project / ".tolvane/history" / fmt::format("Cue 1-h{:08x}", history_session_hash("sessions/cue 1_v002.rpp")));
    // This compares the parent folder; the last part is taken from the first path on both sides.
    // The base name in it keeps the letter case of the session file.
    EXPECT_EQ(history_dir_for(project / "Sessions/Cue 1_v002.rpp", root),
              history_dir_for(project / "SESSIONS/cue 1_V002.RPP", root).parent_path() /
                  history_dir_for(project / "Sessions/Cue 1_v002.rpp", root).filename());
    // Two sessions with the same file name must not share a folder, or their snapshots would be
    // mixed. The hash of the relative path keeps them apart.
    EXPECT_NE(history_dir_for(project / "A/Song.rpp", root), history_dir_for(project / "B/Song.rpp", root));
    const auto loose = dir / "inbox/Song.rpp";
    EXPECT_EQ(history_dir_for(loose, root).parent_path(), root);
    // Asking for the folder creates nothing on disk.
    EXPECT_FALSE(fs::exists(root));
}

TEST_F(Snapshots, OlderFolderNamesAreRenamedToTheCurrentOne) {
    const auto session = dir / "inbox/Song.rpp";
    std::string legacy_bytes = session.string();
    legacy_bytes.push_back(static_cast<char>(0xFF));
    // An older name has no "h" before its digits. They are the low 32 bits of the SipHash of the
    // full path followed by one 0xFF byte, and without that byte the folder would not be
    // recognised.
    const auto legacy = root / fmt::format("Song-{:08x}", static_cast<std::uint32_t>(siphash13(legacy_bytes)));
    dir.write_file(legacy / "20240101-120000__Song.rpp", "old");
    // The call has a side effect: it renames the old folder when it finds one, and the snapshots
    // move along with it.
    const auto current = history_dir_for(session, root);
    EXPECT_TRUE(fs::exists(current / "20240101-120000__Song.rpp"));
    EXPECT_FALSE(fs::exists(legacy));

    const auto other = dir / "inbox2/Song.rpp";
    // These digits are not derived from the path. The folder is still taken over, because it is
    // the one old-style folder for "Song"; the "-h" folder of the first session does not count as
    // a candidate.
    dir.write_file("data/history/Song-1A2B3C4D/20240101-120000__Song.rpp", "loose legacy");
    const auto other_dir = history_dir_for(other, root);
    EXPECT_TRUE(fs::exists(other_dir / "20240101-120000__Song.rpp"));

    // Two candidates: neither is renamed.
    const auto third = dir / "inbox3/Song.rpp";
    dir.write_file("data/history/Song-00ff00ff/20240101-120000__Song.rpp", "a");
    dir.write_file("data/history/Song-11ff00ff/20240101-120000__Song.rpp", "b");
    EXPECT_FALSE(fs::exists(history_dir_for(third, root)));
    EXPECT_TRUE(fs::exists(root / "Song-00ff00ff"));
    EXPECT_TRUE(fs::exists(root / "Song-11ff00ff"));
}

TEST_F(Snapshots, ASavedSessionGetsOneSnapshotPerDistinctContent) {
    Database db = open_index_db(dir / "data/index.sqlite");
    const auto session = dir.write_file("lib/Film/Sessions/Cue.rpp", "v1");
    // Writes the content and reports the save at a chosen time. The override has to be alive
    // during the call, since the stamp in the snapshot's name comes from the clock.
    auto save = [&](std::int64_t when, const char* content) {
        dir.write_file("lib/Film/Sessions/Cue.rpp", content);
        ScopedClockOverride clock(at_secs(when));
        EXPECT_EQ(on_session_saved(db, session, root, false), std::nullopt);
    };
    save(k20250314_101500, "v1");
    // The content has not changed since the first save, so no snapshot is added. The third save
    // differs and gets the stamp 101520, twenty seconds after the first.
    save(k20250314_101500 + 10, "v1");
    save(k20250314_101500 + 20, "v2");
    const auto snapshots = list_snapshots(session, root);
    EXPECT_EQ(names_of(snapshots), (std::vector<std::string>{"20250314-101520__Cue.rpp", "20250314-101500__Cue.rpp"}));
    EXPECT_EQ(TempDir::read_file(snapshots[0].path), "v2");
    EXPECT_EQ(fs::path(snapshots[0].path).parent_path().parent_path(), project / ".tolvane/history");
    EXPECT_FALSE(fs::exists(root));
}

TEST_F(Snapshots, OnlySessionFilesWithinTheSizeLimitsAreCopiedButTheProjectIsQueuedAnyway) {
    Database db = open_index_db(dir / "data/index.sqlite");
    const auto empty = dir.write_file("lib/Film/empty.rpp", "");
    const auto huge = dir.write_file("lib/Film/huge.rpp", "");
    fs::resize_file(huge, kSnapshotMaxBytes + 1);  // sparse: nothing is written
    const auto text = dir.write_file("lib/Film/notes.txt", "not a session");
    const auto loose = dir.write_file("inbox/Loose.rpp", "x");
    // The rows tie these two sessions to a project in the index. notes.txt and Loose.rpp get none,
    // which is why nothing is returned for them below.
    for (const auto& p : {empty, huge}) {
        SessionRow row;
        row.path = p.string();
        row.daw = "reaper";
        row.name = p.filename().string();
        row.base_name = p.stem().string();
        row.dir = p.parent_path().string();
        row.project_id = "project-1";
        upsert_session(db, row, 1);
    }
    EXPECT_EQ(on_session_saved(db, empty, root, true), "project-1");
    EXPECT_EQ(on_session_saved(db, huge, root, true), "project-1");
    // With the last argument false no project is returned, although the index knows one.
    EXPECT_EQ(on_session_saved(db, huge, root, false), std::nullopt);
    EXPECT_EQ(on_session_saved(db, text, root, true), std::nullopt);
    EXPECT_EQ(on_session_saved(db, loose, root, true), std::nullopt);
    EXPECT_TRUE(list_snapshots(empty, root).empty());
    EXPECT_TRUE(list_snapshots(huge, root).empty());
    EXPECT_TRUE(list_snapshots(text, root).empty());
    // A loose session belongs to no project that could be queued, yet it is still copied, to the
    // fallback root.
    EXPECT_EQ(list_snapshots(loose, root).size(), 1u);
    EXPECT_EQ(fs::path(list_snapshots(loose, root)[0].path).parent_path().parent_path(), root);
}

// The disk fills while the snapshot is written: no shortened copy may stay
// to be listed and restored as good, and the failure is said once.
TEST_F(Snapshots, ASnapshotThatCannotBeWrittenWhollyLeavesNothing) {
    const std::string content(409'655, 'r');
    const auto session = dir.write_file("lib/Film/Sessions/Cue.rpp", content);
    const fs::path folder = history_dir_for(session, root);
    // An unfinished write of an earlier run that was killed.
    dir.write_file(folder / "20250314-101500__Cue.rpp.0123456789abcdef.tmp", "half");
    const fs::path db_path = dir / "data/index.sqlite";
    // Creates the index before the limit applies, so that inside the limited run the snapshot is
    // the large write.
    static_cast<void>(open_index_db(db_path));

    // The content is 110,647 bytes longer than the limit allows, so the write begins normally and
    // fails partway.
    const int reports = testing::run_with_file_size_limit(299'008, [&] {
        Database db = open_index_db(db_path);
        ScopedDiagnosticsCapture capture;
        on_session_saved(db, session, root, false);
        int count = 0;
        for (const auto& line : capture.lines()) {
            if (line.find("taking a snapshot of " + session.string()) != std::string::npos) ++count;
        }
        return count;
    });
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(list_snapshots(session, root).empty());
    // An empty folder also means that the leftover .tmp file from the earlier run is gone, even
    // though this attempt failed.
    EXPECT_TRUE(fs::is_empty(folder)) << "a shortened snapshot or its temporary file stayed";

    // With room again the same save is kept whole.
    Database db = open_index_db(db_path);
    // The failed attempt must not be remembered as a finished snapshot, or this save would be
    // skipped as unchanged content.
    on_session_saved(db, session, root, false);
    const auto snapshots = list_snapshots(session, root);
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].size, content.size());
    EXPECT_EQ(TempDir::read_file(snapshots[0].path), content);
}

TEST(BackupQueue, AProjectIsDueOnceItsLastChangeIsQuietLongEnough) {
    BackupQueue queue;
    // The queue is given its times from outside, so the test needs no waiting; any fixed start
    // would do.
    const auto t0 = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    note_project_change(queue, "a", t0);
    note_project_change(queue, "b", t0);
    note_project_change(queue, "a", t0 + std::chrono::seconds(60));
    EXPECT_EQ(take_due_backups(queue, t0 + std::chrono::seconds(89)), std::vector<std::string>{});
    // The wait is 90 seconds and ends exactly on the limit. "b" changed at 0 and is due at 90,
    // while the second change of "a" at 60 restarts its wait and moves it to 150. Taking a project
    // removes it, so "b" is not returned again at 149.
    EXPECT_EQ(take_due_backups(queue, t0 + std::chrono::seconds(90)), std::vector<std::string>{"b"});
    EXPECT_EQ(take_due_backups(queue, t0 + std::chrono::seconds(149)), std::vector<std::string>{});
    EXPECT_EQ(take_due_backups(queue, t0 + std::chrono::seconds(150)), std::vector<std::string>{"a"});
    EXPECT_TRUE(queue.empty());
}

TEST(BackupQueue, TheSettingTurnsBackupsOffOnlyWithTheExactTextFalse) {
    TempDir dir("backup-setting");
    Database db = open_index_db(dir / "index.sqlite");
    // With no value stored, backups are on.
    EXPECT_TRUE(auto_backup_setting_on(db));
    for (const auto& [value, on] :
         std::vector<std::pair<std::string, bool>>{{"False", true}, {"no", true}, {"false", false}}) {
        put_setting(db, kSettingBackupAuto, value);
        EXPECT_EQ(auto_backup_setting_on(db), on) << value;
    }
}

// Thinning, judged at an injected "now".
class Thinning : public ::testing::Test {
protected:
    TempDir dir{"thinning"};
    fs::path root = dir / "history";
    // The session file itself is never written; its path is enough to find the folder.
    fs::path session = dir / "inbox/Song.rpp";
    static constexpr std::int64_t now = 1'750'000'000;

    // The age lies in the stamp alone, as the files are all written now. Stamps have whole
    // seconds, so two calls with the same time would write the same file.
    void snapshot_at(std::int64_t at) {
        const auto folder = history_dir_for(session, root);
        fs::create_directories(folder);
        TempDir::read_file(dir.write_file(
            folder.lexically_relative(dir.path()) / (format_utc(at, kSnapshotStampFormat) + "__Song.rpp"), "x"));
    }
    std::vector<std::int64_t> kept() {
        std::vector<std::int64_t> out;
        for (const auto& e : list_snapshots(session, root)) out.push_back(e.at);
        return out;
    }
};

TEST_F(Thinning, KeepsAtMostSixtyAndEverythingOfTheLastTwoDays) {
    // All 61 lie within about an hour and 17 minutes before now, so age alone would spare every
    // one. The cap of sixty still applies and removes the oldest, the one at i = 60.
    for (int i = 0; i < 61; ++i) snapshot_at(now - 1000 - i * 60);
    prune_snapshots(session, root, now);
    const auto left = kept();
    ASSERT_EQ(left.size(), 60u);
    EXPECT_EQ(left.back(), now - 1000 - 59 * 60);
}

TEST_F(Thinning, KeepsTheNewestOfEachDayAndThenOfEachWeek) {
    const std::int64_t day = 86400;
    // Integer division cuts to whole UTC days. Here now is 15:06:40 on its day, so the 18:00
    // snapshot below is a little under five days old and well past the two days in which
    // everything stays.
    const std::int64_t five_days_ago_midnight = (now / day - 5) * day;
    snapshot_at(now + 3600);                           // in the future: kept
    snapshot_at(now - 3600);                           // recent
    snapshot_at(now - day - 3600);                     // still within two days
    snapshot_at(five_days_ago_midnight + 18 * 3600);   // 18:00 five days ago
    snapshot_at(five_days_ago_midnight + 10 * 3600);   // 10:00 the same day: goes
    snapshot_at(five_days_ago_midnight - day + 3600);  // six days ago: kept
    const std::int64_t week = 7 * day;
    // Weeks are counted in blocks of seven days from 1970, not by age. The snapshots one day after
    // and one day before this boundary are two days apart but fall into different weeks, so they
    // do not compete.
    const std::int64_t old_week_start = ((now - 40 * day) / week) * week;
    snapshot_at(old_week_start + 2 * day);  // newest of an old week: kept
    snapshot_at(old_week_start + day);      // same week: goes
    snapshot_at(old_week_start - day);      // the week before: kept
    prune_snapshots(session, root, now);
    EXPECT_EQ(kept(), (std::vector<std::int64_t>{
                          now + 3600, now - 3600, now - day - 3600, five_days_ago_midnight + 18 * 3600,
                          five_days_ago_midnight - day + 3600, old_week_start + 2 * day, old_week_start - day}));
}

}  // namespace
}  // namespace tolvane
