/*
 * Checks how earlier states of a session are found and brought back. list_daw_backups looks for
 * the files a DAW leaves around its session, history_list merges these with the program's own
 * snapshots, and history_restore copies one entry next to the session under a new version name,
 * then reports the new path through a callback. The tests build small folder trees in a temporary
 * folder and compare paths, times and contents. The fixture keeps the history root apart from the
 * music folder and records the paths passed to the callback.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/journal/daw_backups.h"
#include "core/journal/history.h"
#include "core/journal/snapshots.h"
#include "tests/core/journal_test_support.h"
#include "tests/fixtures/test_helpers.h"

namespace tolvane {

namespace {

namespace fs = std::filesystem;
using testing::TempDir;

using testing::error_of;

TEST(DawBackups, EachKindLooksWhereItsDawKeepsThem) {
    TempDir dir("daw-backups");
    struct Case {
        std::string session;
        std::vector<std::string> files;   // relative to the temp folder
        std::vector<std::string> listed;  // the same, in path order
        std::string source;
    };
    // Each row mixes files that belong to the session with near misses. In the first,
    // Song_v001.rpp-bak beside the session is left out as another version's backup, while inside
    // Backups any version of "Song" counts. Case is ignored in "song_v002 (1)" and "Beat.FLP". The
    // extension matters too: the .cpr in Auto Saves and beat.zip are skipped. The last row is a
    // session kind for which no backups are looked up.
    const std::vector<Case> cases = {
        {"m/Song_v002.rpp",
         {"m/Song_v002.rpp-bak", "m/song_v002 (1).rpp-bak", "m/Song_v001.rpp-bak", "m/Backups/Song_v001.rpp",
          "m/Backups/Song-2024-05-01.rpp-bak", "m/Backups/Song_v002.rpp", "m/Backups/Other.rpp"},
         {"m/Backups/Song-2024-05-01.rpp-bak", "m/Backups/Song_v001.rpp", "m/Backups/Song_v002.rpp",
          "m/Song_v002.rpp-bak", "m/song_v002 (1).rpp-bak"},
         "REAPER"},
        {"a/Song.ardour",
         {"a/Song.ardour.bak", "a/Song.bak", "a/Song.pending"},
         {"a/Song.ardour.bak", "a/Song.bak"},
         "Ardour / Mixbus"},
        {"c/Song_v004.cpr",
         {"c/Song.bak", "c/Auto Saves/Song-01.bak", "c/Auto Saves/Song-01.cpr"},
         {"c/Auto Saves/Song-01.bak", "c/Song.bak"},
         "Cubase / Nuendo"},
        {"s/Song.song",
         {"s/History/Song (2).song", "s/Song.autosave", "s/Song.song.autosave", "s/History/x.song"},
         {"s/History/Song (2).song", "s/Song.autosave", "s/Song.song.autosave"},
         "Fender Studio Pro"},
        {"f/Beat_v2.flp",
         {"f/Backup/Beat (overwritten at 1h).flp", "f/Backups/Beat.FLP", "f/backup/beat.zip"},
         {"f/Backup/Beat (overwritten at 1h).flp", "f/Backups/Beat.FLP"},
         "FL Studio"},
        {"p/Song.ptx",
         {"p/Session File Backups/Song.bak.0001.ptx"},
         {"p/Session File Backups/Song.bak.0001.ptx"},
         "Pro Tools"},
        {"l/Song.als",
         {"l/Backup/Song [2024-01-01 120000].als"},
         {"l/Backup/Song [2024-01-01 120000].als"},
         "Ableton Live"},
        {"r/Song.drp", {"r/Song.drp.bak"}, {}, ""},
    };
    for (const auto& c : cases) {
        dir.write_file(c.session, "session");
        for (const auto& f : c.files) {
            // Equal times leave the path as the visible order, so the expected lists can be
            // written in path order. Uppercase sorts first there, which puts "Song_v002" before
            // "song_v002 (1)".
            testing::set_modified(dir.write_file(f, "backup"), 1'700'000'000);
        }
        const auto entries = list_daw_backups(dir / c.session);
        std::vector<std::string> listed;
        for (const auto& e : entries) {
            listed.push_back(fs::path(e.path).lexically_relative(dir.path()).string());
            EXPECT_EQ(e.source, c.source);
            EXPECT_EQ(e.at, 1'700'000'000);
            // Six bytes is the length of the text "backup".
            EXPECT_EQ(e.size, 6u);
            EXPECT_TRUE(e.restorable);
        }
        EXPECT_EQ(listed, c.listed) << c.session;
    }
    // A folder that merely has the name of a backup is not listed.
    dir.make_dir("m2/Song.rpp-bak");
    dir.write_file("m2/Song.rpp", "x");
    EXPECT_TRUE(list_daw_backups(dir / "m2/Song.rpp").empty());
    // This file does not exist and is no session; the answer is an empty list, not an error.
    EXPECT_TRUE(list_daw_backups(dir / "m2/notes.txt").empty());
}

// Here the backups are folders, so the stray file next to them is skipped. They are listed for
// information and marked as not restorable, in line with history_restore, which refuses them.
TEST(DawBackups, LogicKeepsBackupFoldersInsideThePackage) {
    TempDir dir("logic");
    dir.make_dir("Song.logicx/Alternatives/000/Project File Backups/Backup 1");
    dir.make_dir("Song.logicx/Alternatives/000/Project File Backups/Backup 2");
    dir.write_file("Song.logicx/Alternatives/000/Project File Backups/stray.txt", "x");
    const auto entries = list_daw_backups(dir / "Song.logicx");
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& e : entries) {
        EXPECT_EQ(e.source, "Logic Pro");
        EXPECT_FALSE(e.restorable);
    }
}

// The members are initialised in the order written, so dir has to stay first: root and music are
// built from it. The music folder is created at once, while root is just a path until a snapshot
// is placed there.
class HistoryCommands : public ::testing::Test {
protected:
    TempDir dir{"history"};
    fs::path root = dir / "data/history";
    fs::path music = dir.make_dir("Music");
    std::vector<fs::path> reindexed;
    ReindexPath reindex = [this](const fs::path& p) { reindexed.push_back(p); };

    // Places a snapshot by hand, without the code that takes them on a save, so a test can choose
    // its stamp and content. The name must have the form stamp, two underscores, session file
    // name, since the time of the entry is read from it. The folder is created here because
    // history_dir_for does no more than work out where it lies.
    fs::path snapshot_of(const fs::path& session, const std::string& stamp, const std::string& content) {
        const auto folder = history_dir_for(session, root);
        fs::create_directories(folder);
        const auto file = folder / (stamp + "__" + session.filename().string());
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }
};

TEST_F(HistoryCommands, ListsSnapshotsAndBackupsTogetherNewestFirst) {
    const auto session = dir.write_file("Music/Song.rpp", "now");
    snapshot_of(session, "20250101-100000", "s1");
    snapshot_of(session, "20250102-100000", "s2");
    snapshot_of(session, "20250103-100000", "s3");
    testing::set_modified(dir.write_file("Music/Song.rpp-bak", "b1"), 1735725600);  // 2025-01-01 10:00:00, as s1
    // This is 1600 seconds after s3, whose stamp is 1735898400, so a DAW backup leads the merged
    // list.
    testing::set_modified(dir.write_file("Music/Backups/Song.rpp-bak", "b2"), 1735900000);
    const auto list = history_list(session, root);
    ASSERT_EQ(list.size(), 5u);
    std::vector<std::string> sources;
    std::vector<std::int64_t> times;
    for (const auto& e : list) {
        sources.push_back(e.source);
        times.push_back(e.at);
    }
    // The last two times are equal. The sources below show how the tie is settled: the snapshot s1
    // comes before the REAPER backup.
    EXPECT_EQ(times, (std::vector<std::int64_t>{1735900000, 1735898400, 1735812000, 1735725600, 1735725600}));
    EXPECT_EQ(sources, (std::vector<std::string>{"REAPER", "Tolvane", "Tolvane", "Tolvane", "REAPER"}));
    // Entries are written as JSON with "path" as the first key, so the order of the fields is part
    // of the format.
    EXPECT_EQ(Json(list)[0].dump().substr(0, 8), "{\"path\":");
    EXPECT_TRUE(history_list(dir.write_file("Music/readme.txt", "x"), root).empty());
}

TEST_F(HistoryCommands, RestoresAsTheNextFreeVersionAndNeverOverwrites) {
    for (int v = 1; v <= 4; ++v) dir.write_file(fmt::format("Music/Song_v{:03}.rpp", v), fmt::format("v{}", v));
    const auto session = music / "Song_v003.rpp";
    const auto snap = snapshot_of(session, "20250101-100000", "snapshot content");
    // The session is version 3, but 4 is taken as well, so the copy becomes version 5. The number
    // follows the highest version in the folder, not the one being restored.
    const auto first = history_restore(snap, session, root, reindex);
    EXPECT_EQ(first, music / "Song_v005.rpp");
    EXPECT_EQ(TempDir::read_file(first), "snapshot content");
    EXPECT_EQ(history_restore(snap, session, root, reindex), music / "Song_v006.rpp");
    // The callback runs once per restore and gets the path of the new file, not that of the
    // session or the snapshot.
    EXPECT_EQ(reindexed, (std::vector<fs::path>{music / "Song_v005.rpp", music / "Song_v006.rpp"}));
    for (int v = 1; v <= 4; ++v) {
        EXPECT_EQ(TempDir::read_file(music / fmt::format("Song_v{:03}.rpp", v)), fmt::format("v{}", v));
    }

    // The number after 9999 no longer reads as a version: the name it gives
    // is taken on the second try, and the file there stays as it was.
    dir.write_file("Music/Big_v9999.rpp", "big");
    const auto big = music / "Big_v9999.rpp";
    const auto big_snap = snapshot_of(big, "20250101-100000", "restored");
    EXPECT_EQ(history_restore(big_snap, big, root, reindex), music / "Big_v10000.rpp");
    // The first restore already made this file. It gets different text here, so that the last
    // check can tell an untouched file from one that was restored over.
    dir.write_file("Music/Big_v10000.rpp", "made since");
    EXPECT_EQ(error_of([&] { history_restore(big_snap, big, root, reindex); }),
              (music / "Big_v10000.rpp").string() + " already exists");
    EXPECT_EQ(TempDir::read_file(music / "Big_v10000.rpp"), "made since");
}

TEST_F(HistoryCommands, TheCopyTakesTheSessionsExtension) {
    const auto session = dir.write_file("Music/Song.song", "song");
    const auto autosave = dir.write_file("Music/Song.autosave", "autosaved");
    // The name comes from the session: "Song" has no version yet, which gives v001, and .song
    // replaces .autosave. A null callback is accepted and nothing is reported.
    EXPECT_EQ(history_restore(autosave, session, root, nullptr), music / "Song_v001.song");
}

TEST_F(HistoryCommands, RepairsRelativeMediaOfAReaperBackupFromAnotherFolder) {
    const auto session = dir.write_file("Music/Song.rpp", "current");
    dir.write_file("Music/Backups/Audio/kick.wav", "kick");
    dir.write_file("Music/Audio/snare.wav", "snare");
    dir.write_file("Music/Backups/Audio/snare.wav", "old snare");
    // On this system a backslash is part of a name, so the Windows path
    // below names a file beside the backup all the same.
    dir.write_file("Music/Backups/C:\\Audio\\hat.wav", "hat");
    // The backup lies in Music/Backups but its copy goes to Music, so a relative path would point
    // elsewhere. kick.wav is found beside the backup alone and has to be rewritten. snare.wav also
    // exists where the copy will look, so its line stays, as do absolute paths, Windows paths, a
    // file found nowhere and a FILE without a name.
    const std::string backup_text =
        "<REAPER_PROJECT\r\n"
        "  FILE \"Audio/kick.wav\" 1\r\n"
        "  FILE \"Audio/snare.wav\"\n"
        "  FILE /abs/path.wav\n"
        "  FILE \"C:\\Audio\\hat.wav\"\n"
        "  FILE \"Audio/missing.wav\"\n"
        "  FILE\n"
        ">";
    const auto backup = dir.write_file("Music/Backups/Song-old.rpp-bak", backup_text);
    const auto copy = history_restore(backup, session, root, reindex);
    EXPECT_EQ(copy, music / "Song_v001.rpp");
    // The one changed line loses its quotes but keeps the trailing " 1" and its CRLF ending. The
    // other lines come through byte for byte, including the last one without a line break.
    EXPECT_EQ(TempDir::read_file(copy),
              "<REAPER_PROJECT\r\n"
              "  FILE Backups/Audio/kick.wav 1\r\n"
              "  FILE \"Audio/snare.wav\"\n"
              "  FILE /abs/path.wav\n"
              "  FILE \"C:\\Audio\\hat.wav\"\n"
              "  FILE \"Audio/missing.wav\"\n"
              "  FILE\n"
              ">");

    // A snapshot of this system is copied as it is.
    const auto snap = snapshot_of(session, "20250101-100000", backup_text);
    EXPECT_EQ(TempDir::read_file(history_restore(snap, session, root, reindex)), backup_text);
}

TEST_F(HistoryCommands, RefusesLogicBackupsAndReportsMissingItems) {
    const auto session = dir.make_dir("Music/Song.logicx");
    const auto folder = dir.make_dir("Music/Song.logicx/Alternatives/000/Project File Backups/B1");
    EXPECT_EQ(error_of([&] { history_restore(folder, session, root, reindex); }),
              "Logic keeps these inside the project. Open it in Logic and use File \u203a Revert to.");
    const auto rpp = dir.write_file("Music/Song.rpp", "x");
    // Any error will do here; its text is not compared.
    EXPECT_NE(error_of([&] { history_restore(music / "gone.rpp-bak", rpp, root, reindex); }), testing::kNoError);
    // A failed restore leaves no empty or partial version behind, and the callback has not been
    // run for either failure.
    EXPECT_FALSE(fs::exists(music / "Song_v001.rpp"));
    EXPECT_TRUE(reindexed.empty());
}

}  // namespace
}  // namespace tolvane
