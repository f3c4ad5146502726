// Backups of a project folder into target folders: the copy folder, the
// incremental walk, progress, the register rows and every refusal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/json.h"
#include "core/backup/backup_copy.h"
#include "core/backup/backup_register.h"
#include "core/backup/backup_run.h"
#include "core/index/database.h"
#include "core/scan/project_marker.h"
#include "tests/fixtures/file_stamps.h"
#include "tests/fixtures/library_builder.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {

// These two stand outside the unnamed namespace, next to the types they print, because the test
// library finds them through the type's own namespace. They make a failed comparison show JSON.
inline void PrintTo(const BackupProgress& p, std::ostream* os) { *os << Json(p).dump(); }
inline void PrintTo(const BackupRow& r, std::ostream* os) { *os << Json(r).dump(); }

namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Relative path to content of every file below `root`.
std::map<std::string, std::string> files_below(const fs::path& root) {
    std::map<std::string, std::string> out;
    // A missing folder counts as empty; the iterator below would throw on it.
    if (!fs::exists(root)) return out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Follows links, so a link to a file is listed like a file, and empty folders leave no
        // trace. Tests that care about either ask the file system directly.
        if (entry.is_regular_file())
            out[entry.path().lexically_relative(root).string()] = TempDir::read_file(entry.path());
    }
    return out;
}

// Each test starts with one project that holds nothing but its record, one empty target, and an
// index database that run() fills and rows() reads.
class Backups : public ::testing::Test {
protected:
    // The fields below are already set up when this body runs, so the project folder exists by the
    // time its record is written.
    Backups() {
        meta = testing::sample_project_meta("3f2a9c1b-7d4e-4c1a-9b2e-1234567890ab", "Song");
        // The colon is there on purpose: the folder made from this name has a hyphen in its place,
        // as copy_in() expects.
        meta.client = "Acme: Records";
        write_project_meta(project, meta);
    }

    // Where a copy belongs when nothing is in the way. The path is spelled out here and not asked
    // of the code under test, so a change of layout shows up as a failure.
    fs::path copy_in(const fs::path& target) const { return target / "Tolvane Backups" / "Acme- Records" / "Song"; }

    // Serves the targets in the given order and returns the events of all of them in one list, so
    // tests tell targets apart by position or by the event's target.
    std::vector<BackupProgress> run(const std::vector<std::string>& targets) {
        std::vector<BackupProgress> events;
        run_backup(BackupJob{meta.id, project, meta, targets, dir / "index.sqlite"},
                   [&](const BackupProgress& p) { events.push_back(p); });
        return events;
    }
    // Opens the database anew, so it sees what a run has stored in the file and not something kept
    // in memory.
    std::vector<BackupRow> rows() {
        Database db = open_index_db(dir / "index.sqlite");
        return backup_rows(db, meta.id);
    }

    // Has to be declared before the two folders, whose initial values are made inside it.
    TempDir dir{"backup"};
    fs::path project = dir.make_dir("lib/Song");
    fs::path drive = dir.make_dir("drive");
    ProjectMeta meta;
};

TEST_F(Backups, CopiesTheProjectLeavingOutTemporaryFilesAndSnapshots) {
    dir.write_file("lib/Song/Sessions/song.rpp", "session");
    dir.write_file("lib/Song/Audio/Drums.wav", "drums");
    // Endings are matched without regard to case, and a folder with such a name is left out
    // together with its contents, as Temp.TMP shows.
    for (const char* skipped : {"x.tmp", "Song.ASD", "Audio/Drums.wav.reapeaks", ".DS_Store", "Audio/Thumbs.db",
                                ".tolvane/history/20260101-000000__song.rpp", "Temp.TMP/inside.wav"}) {
        dir.write_file(fs::path("lib/Song") / skipped, "skip");
    }
    dir.write_file("lib/Song/Audio/history/kept.wav", "kept");  // only .tolvane/history is the snapshot store
    dir.make_dir("lib/Song/Empty");
    // Points to a file outside the project; links in the project are not followed and do not reach
    // the copy.
    fs::create_symlink(dir.write_file("outside.wav", "x"), project / "link.wav");

    const auto events = run({drive.string()});
    const fs::path copy = copy_in(drive);
    EXPECT_EQ(files_below(copy), (std::map<std::string, std::string>{
                                     {".tolvane/project.json", TempDir::read_file(project / ".tolvane/project.json")},
                                     {"Audio/Drums.wav", "drums"},
                                     {"Audio/history/kept.wav", "kept"},
                                     {"Sessions/song.rpp", "session"}}));
    EXPECT_FALSE(fs::exists(copy / "Empty"));
    EXPECT_FALSE(fs::exists(copy / "link.wav"));
    // The file that tries out whether the target can be written has to be gone after the run.
    EXPECT_FALSE(fs::exists(drive / ".tolvane-write-test"));
    // The copy takes over the time of its source. The next run compares times to find changed
    // files, so without this it would copy everything again.
    EXPECT_EQ(fs::last_write_time(copy / "Audio/Drums.wav"), fs::last_write_time(project / "Audio/Drums.wav"));

    // "drums", "kept" and "session" are 5, 4 and 7 bytes; the record's length is read from the
    // disk.
    const std::uint64_t bytes = 5 + 4 + 7 + fs::file_size(project / ".tolvane/project.json");
    // Even a small run reports twice: once after the walk, and once more with the same totals and
    // `done` set.
    EXPECT_EQ(events, (std::vector<BackupProgress>{{meta.id, drive.string(), 4, bytes, false, std::nullopt},
                                                   {meta.id, drive.string(), 4, bytes, true, std::nullopt}}));
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    // The time comes from the clock, so it is compared with itself here and checked against the
    // present, give or take a minute, on the next line.
    EXPECT_EQ(stored[0], (BackupRow{meta.id, drive.string(), stored[0].at, 4, bytes, std::nullopt}));
    EXPECT_NEAR(static_cast<double>(stored[0].at), static_cast<double>(unix_seconds()), 60.0);
}

TEST_F(Backups, ProgressEveryTwentyFilesAndNothingCopiedTheSecondTime) {
    for (int i = 0; i < 44; ++i) dir.write_file(fmt::format("lib/Song/Audio/take{:02}.wav", i), "take");
    // With project.json, 45 files: events after the 20th and 40th, after the walk, and the last.
    const auto first = run({drive.string()});
    std::vector<std::pair<std::uint64_t, bool>> seen;
    for (const auto& e : first) seen.emplace_back(e.files_copied, e.done);
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint64_t, bool>>{{20, false}, {40, false}, {45, false}, {45, true}}));
    EXPECT_EQ(first.back().bytes_copied, 44u * 4u + fs::file_size(project / ".tolvane/project.json"));

    // Times and sizes match now, so no file is copied, but the two closing events still come.
    const auto second = run({drive.string()});
    EXPECT_EQ(second, (std::vector<BackupProgress>{{meta.id, drive.string(), 0, 0, false, std::nullopt},
                                                   {meta.id, drive.string(), 0, 0, true, std::nullopt}}));
    // The second run's row has replaced the first one's, so it counts 0 files and not 45.
    EXPECT_EQ(rows().at(0).files, 0u);
}

TEST_F(Backups, AFileChangedInTimeAloneIsCopiedAgain) {
    const fs::path take = dir.write_file("lib/Song/take.wav", "aaaa");
    // Both contents are 4 bytes long, so only the time tells them apart. It is set by hand, 100 s
    // apart, because two quick writes could carry nearly the same time.
    testing::set_modified_secs(take, 1'700'000'000);
    run({drive.string()});
    dir.write_file("lib/Song/take.wav", "bbbb");
    testing::set_modified_secs(take, 1'700'000'100);
    const auto events = run({drive.string()});
    // Only the take: the project's record has not changed and is left alone.
    EXPECT_EQ(events.back().files_copied, 1u);
    EXPECT_EQ(TempDir::read_file(copy_in(drive) / "take.wav"), "bbbb");
}

TEST_F(Backups, AMissingTargetFailsAloneAndTheNextIsServed) {
    dir.write_file("lib/Song/take.wav", "take");
    // Only a path; the folder is never made, like the mount point of a drive that is not
    // connected.
    const fs::path unplugged = dir / "unplugged";
    const fs::path second = dir.make_dir("second");
    const auto events = run({unplugged.string(), second.string()});

    const std::string unavailable = unplugged.string() + " isn't available. Is the drive connected?";
    // One event for the target that failed and two for the one that was served.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], (BackupProgress{meta.id, unplugged.string(), 0, 0, true, unavailable}));
    EXPECT_TRUE(events[2].done);
    // The take and the project's record.
    EXPECT_EQ(events[2].files_copied, 2u);
    EXPECT_TRUE(fs::exists(copy_in(second) / "take.wav"));
    // A missing target must not be created, or the copy would land on the local disk under the
    // drive's name.
    EXPECT_FALSE(fs::exists(unplugged));

    Database db = open_index_db(dir / "index.sqlite");
    // Looked up by target, since both rows may carry the same second and their order is then not
    // something to rely on.
    std::map<std::string, BackupRow> by_target;
    for (auto& row : backup_rows(db, meta.id)) by_target[row.target] = row;
    ASSERT_EQ(by_target.size(), 2u);
    EXPECT_EQ(by_target[unplugged.string()].error, unavailable);
    EXPECT_EQ(by_target[unplugged.string()].files, 0u);
    EXPECT_EQ(by_target[second.string()].error, std::nullopt);
    EXPECT_EQ(by_target[second.string()].files, 2u);
}

TEST_F(Backups, RefusalsBecomeTheTargetsOutcome) {
    const std::string inside = dir.make_dir("lib/Song/Backups").string();
    const auto events = run({inside});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].error, "The backup folder can't be inside the project");
    // The refusal comes before any folder is made.
    EXPECT_FALSE(fs::exists(project / "Backups/Tolvane Backups"));
    EXPECT_EQ(rows().at(0).error, "The backup folder can't be inside the project");

    // Reached through a link, the project's own folder is still refused.
    fs::create_directory_symlink(project / "Backups", dir / "link-drive");
    // The link's own path lies outside the project, so the check has to compare where it leads.
    EXPECT_EQ(run({(dir / "link-drive").string()}).at(0).error, "The backup folder can't be inside the project");

    // With the project gone the target is fine, yet the error still becomes that target's outcome.
    fs::remove_all(project);
    EXPECT_EQ(run({drive.string()}).at(0).error, project.string() + " isn't a folder");
}

TEST_F(Backups, ATargetThatCannotBeWrittenIsSaidSo) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
    // The folder can be listed and entered, but nothing can be created in it.
    fs::permissions(drive, fs::perms::owner_read | fs::perms::owner_exec);
    const auto events = run({drive.string()});
    // Restored before the checks, so that the temporary folder can be removed even when an ASSERT
    // ends the test early.
    fs::permissions(drive, fs::perms::owner_all);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].error, drive.string() + " isn't writable: Permission denied (os error 13)");
}

// Failures that hold for any user, root included: the write test's name
// taken by a folder, and a file's temporary name taken by a folder.
TEST_F(Backups, AWriteTestOrACopyThatFailsIsTheTargetsOutcome) {
    const fs::path blocked = dir.make_dir("blocked");
    // The file inside keeps the folder from being removed as an empty one, so the write test
    // cannot clear its way.
    dir.write_file("blocked/.tolvane-write-test/keep", "user's");
    const auto refused = run({blocked.string()});
    ASSERT_EQ(refused.size(), 1u);
    // Only the beginning is compared; the system's own reason follows it.
    EXPECT_TRUE(refused[0].error && refused[0].error->starts_with(blocked.string() + " isn't writable: "))
        << refused[0].error.value_or("no error");
    EXPECT_FALSE(fs::exists(blocked / "Tolvane Backups"));

    const fs::path take = dir.write_file("lib/Song/take.wav", "take");
    run({drive.string()});
    // The new length makes the file count as changed, so the second run has to try to copy it.
    dir.write_file("lib/Song/take.wav", "a longer take");
    const fs::path partial = copy_in(drive) / "take.wav.tolvane-partial";
    fs::create_directories(partial / "keep");
    const auto failed = run({drive.string()});
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_TRUE(failed[0].error && failed[0].error->starts_with("copying " + take.string() + ": "))
        << failed[0].error.value_or("no error");
    EXPECT_EQ(failed[0].files_copied, 0u);
    // New content goes to the temporary name first, so a copy that fails leaves the earlier one
    // whole.
    EXPECT_EQ(TempDir::read_file(copy_in(drive) / "take.wav"), "take");
    const auto all = rows();
    // Two targets have rows by now, the blocked folder and the drive, so the drive's is looked up
    // by name.
    const auto row =
        std::find_if(all.begin(), all.end(), [&](const BackupRow& r) { return r.target == drive.string(); });
    ASSERT_NE(row, all.end());
    EXPECT_EQ(row->error, failed[0].error);
}

TEST_F(Backups, TheCopyFolderGoesAsideForAnotherProjectOrTheUsersOwnFiles) {
    const fs::path client = drive / "Tolvane Backups" / "Acme- Records";
    // The tag is the first eight characters of the project's id.
    const fs::path alternate = client / "Song (3f2a9c1b)";
    // Free, or our own copy, or a copy whose record cannot be read: the usual folder.
    EXPECT_EQ(backup_copy_folder(drive, meta.id, project, meta), client / "Song");
    write_project_meta(client / "Song", meta);
    EXPECT_EQ(backup_copy_folder(drive, meta.id, project, meta), client / "Song");
    // Replaces our record with text that does not parse; a damaged record is not taken as proof of
    // another owner.
    dir.write_file("drive/Tolvane Backups/Acme- Records/Song/.tolvane/project.json", "{ not json");
    EXPECT_EQ(backup_copy_folder(drive, meta.id, project, meta), client / "Song");

    // Another project's copy, or files of the user's own: beside it.
    ProjectMeta other = meta;
    other.id = "99999999-0000-4000-8000-000000000000";
    // A readable record with a different id does show another owner.
    write_project_meta(client / "Song", other);
    EXPECT_EQ(backup_copy_folder(drive, meta.id, project, meta), alternate);
    fs::remove_all(client / "Song");
    // No record at all this time, just a file that no backup put there.
    dir.write_file("drive/Tolvane Backups/Acme- Records/Song/mine.txt", "mine");
    EXPECT_EQ(backup_copy_folder(drive, meta.id, project, meta), alternate);

    // Without a client the copy goes under "Untitled"; the tag skips hyphens.
    ProjectMeta bare = meta;
    bare.client = "";
    // Without its hyphens the id reads abcdef1234, and its first eight characters make the tag
    // abcdef12 further down.
    EXPECT_EQ(backup_copy_folder(drive, "ab-cd-ef-12-34", project, bare),
              drive / "Tolvane Backups" / "Untitled" / "Song");
    // A folder alone is enough to send the copy aside here; it holds no file.
    fs::create_directories(drive / "Tolvane Backups" / "Untitled" / "Song" / "x");
    EXPECT_EQ(backup_copy_folder(drive, "ab-cd-ef-12-34", project, bare),
              drive / "Tolvane Backups" / "Untitled" / "Song (abcdef12)");
}

// Links planted in an existing copy, as someone else on a shared or synced
// target could: the next backup writes real files into the copy and nothing
// outside it.
struct PlantedLink {
    const char* name;     // the test's name
    const char* in_copy;  // where the link sits, relative to the copy
    const char* to;       // what it points to, relative to the outside folder
};

void PrintTo(const PlantedLink& c, std::ostream* os) { *os << c.name; }

// Takes the project and helpers from Backups and adds the planted link, so one test body runs once
// for each link.
class PlantedLinks : public Backups, public ::testing::WithParamInterface<PlantedLink> {};

TEST_P(PlantedLinks, NothingOutsideTheCopyIsWrittenAndTheCopyHoldsRealFiles) {
    const PlantedLink& planted = GetParam();
    const fs::path take = dir.write_file("lib/Song/Media/take.wav", "old take");
    // A fixed time, so that the outside file can be given the very same one below.
    testing::set_modified_secs(take, 1'700'000'000);
    dir.write_file("lib/Song/Bounces/mix.wav", "old mix");
    // A first, ordinary run, so that there is a real copy to plant the link in.
    run({drive.string()});

    const fs::path outside = dir.make_dir("outside");
    dir.write_file("outside/victim.wav", "old take");  // same size as the take
    // With size and time both equal, a comparison that followed the link would find the take
    // unchanged and leave the link where a real file belongs.
    testing::set_modified_secs(outside / "victim.wav", 1'700'000'000);
    dir.write_file("outside/Folder/mix.wav", "victim's");
    const auto outside_before = files_below(outside);

    const fs::path link = copy_in(drive) / planted.in_copy;
    // Clears a file or a whole folder, and does nothing for the temporary name, which does not
    // exist yet. The link could not be made over an existing entry.
    fs::remove_all(link);
    fs::create_symlink(outside / planted.to, link);
    // One changed and one new file in Bounces: written through a linked folder, the first would
    // overwrite the outside mix.wav and the second would appear beside it.
    dir.write_file("lib/Song/Bounces/mix.wav", "the new mix");
    dir.write_file("lib/Song/Bounces/stems.wav", "stems");
    // For that case the take stays as it was, so the link itself has to be the reason for copying
    // it. In the others it gets a new time and has to pass through its temporary name.
    if (std::string(planted.name) != "InPlaceOfAnUnchangedFile") {
        dir.write_file("lib/Song/Media/take.wav", "new take");
        testing::set_modified_secs(take, 1'700'000'100);
    }

    const auto events = run({drive.string()});
    EXPECT_EQ(events.back().error, std::nullopt);
    EXPECT_EQ(files_below(outside), outside_before);
    const fs::path copy = copy_in(drive);
    for (const char* file : {"Media/take.wav", "Bounces/mix.wav", "Bounces/stems.wav"}) {
        // symlink_status looks at the entry itself; a plain status would call a link to a file
        // regular.
        EXPECT_EQ(fs::symlink_status(copy / file).type(), fs::file_type::regular) << file;
        EXPECT_EQ(TempDir::read_file(copy / file), TempDir::read_file(project / file)) << file;
    }
    EXPECT_EQ(fs::symlink_status(copy / "Bounces").type(), fs::file_type::directory);
    EXPECT_FALSE(fs::exists(fs::symlink_status(copy / "Media/take.wav.tolvane-partial")));
}

// The last argument turns each link's name into the test's name, so names have to be unique and
// made of letters and digits. The test body compares one of them, so rename it in both places.
INSTANTIATE_TEST_SUITE_P(Backups, PlantedLinks,
                         ::testing::Values(PlantedLink{"AsATemporaryName", "Media/take.wav.tolvane-partial",
                                                       "victim.wav"},
                                           PlantedLink{"InPlaceOfAFolder", "Bounces", "Folder"},
                                           PlantedLink{"InPlaceOfAnUnchangedFile", "Media/take.wav", "victim.wav"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Backups, ALinkAboveTheCopyFailsThatTargetAndWritesNothingThrough) {
    dir.write_file("lib/Song/take.wav", "take");
    const fs::path outside = dir.make_dir("outside");
    fs::create_directory_symlink(outside, drive / "Tolvane Backups");
    const auto events = run({drive.string()});
    ASSERT_EQ(events.size(), 1u);
    // Unlike a link inside the copy, which is replaced, one on the way to it makes the whole
    // target fail.
    EXPECT_EQ(events[0].error,
              (drive / "Tolvane Backups").string() + " is a link, and backups never write through links");
    EXPECT_TRUE(fs::is_empty(outside));
}

// A run killed before the copy said whose it is leaves only folders and
// temporary files; one killed later leaves temporary files among the copied
// ones. Either is resumed in place, and its leftovers go.
TEST_F(Backups, AKilledRunsCopyIsResumedInPlaceAndItsTemporaryFilesRemoved) {
    dir.write_file("lib/Song/Audio/take.wav", "take");
    const fs::path copy = copy_in(drive);
    // The record under its temporary name, cut off in the middle: the copy does not say yet whose
    // it is.
    dir.write_file("drive/Tolvane Backups/Acme- Records/Song/.tolvane/project.json.tolvane-partial", "{\"id\":");
    EXPECT_EQ(backup_copy_folder(drive, meta.id, project, meta), copy);

    run({drive.string()});
    // The project has no gone.wav, so no new copy would ever reuse this name; the leftover has to
    // be looked for and removed.
    dir.write_file("drive/Tolvane Backups/Acme- Records/Song/Audio/gone.wav.tolvane-partial", "half");
    fs::create_symlink(dir / "nowhere", copy / "Audio/link.wav.tolvane-partial");
    dir.write_file("lib/Song/Audio/new.wav", "new");
    const auto events = run({drive.string()});
    // Only new.wav: files finished before the run was killed are not copied again.
    EXPECT_EQ(events.back().files_copied, 1u);
    EXPECT_EQ(events.back().error, std::nullopt);
    EXPECT_EQ(files_below(copy), (std::map<std::string, std::string>{
                                     {".tolvane/project.json", TempDir::read_file(project / ".tolvane/project.json")},
                                     {"Audio/new.wav", "new"},
                                     {"Audio/take.wav", "take"}}));
    // The link leads nowhere, so a check that followed it would report nothing there even if the
    // link had stayed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(copy / "Audio/link.wav.tolvane-partial")));
    EXPECT_FALSE(fs::exists(copy.parent_path() / "Song (3f2a9c1b)"));

    // Files of the user's own beside such leftovers still send the copy aside.
    const fs::path other = dir.make_dir("other");
    dir.write_file("other/Tolvane Backups/Acme- Records/Song/.tolvane/project.json.tolvane-partial", "x");
    dir.write_file("other/Tolvane Backups/Acme- Records/Song/notes.txt", "mine");
    EXPECT_EQ(backup_copy_folder(other, meta.id, project, meta), copy_in(other).parent_path() / "Song (3f2a9c1b)");
}

// File names up to the 255 bytes a name may have, in letters of one byte
// and of several, are copied; their temporary names are cut to fit.
TEST_F(Backups, NamesOfAnyLegalLengthAreCopied) {
    // Exactly 255 bytes. The ending .tolvane-partial adds 16, so the temporary name would be too
    // long without a cut.
    const std::string ascii = std::string(251, 'a') + ".wav";
    std::string accented;
    while (accented.size() < 249) accented += "\xc3\xa9";  // é, two bytes each
    // The loop stops at 250 bytes, so the name has 254 with its ending, and a cut counted in bytes
    // can fall inside a letter.
    accented += ".wav";
    ASSERT_LE(accented.size(), 255u);
    dir.write_file(fs::path("lib/Song") / ascii, "long");
    dir.write_file(fs::path("lib/Song") / accented, "accented");
    dir.write_file("lib/Song/Sub/after.wav", "after");

    const auto events = run({drive.string()});
    EXPECT_EQ(events.back().error, std::nullopt);
    // The three files and the project's record; the one in Sub shows that the walk goes on past
    // the long names.
    EXPECT_EQ(events.back().files_copied, 4u);
    EXPECT_EQ(TempDir::read_file(copy_in(drive) / ascii), "long");
    EXPECT_EQ(TempDir::read_file(copy_in(drive) / accented), "accented");
    EXPECT_EQ(TempDir::read_file(copy_in(drive) / "Sub/after.wav"), "after");
    for (const auto& entry : fs::recursive_directory_iterator(copy_in(drive))) {
        EXPECT_FALSE(entry.path().filename().native().ends_with(".tolvane-partial")) << entry.path();
    }
}

// Files that cannot be copied (here: their temporary name is taken by a
// folder, which fails for any user) are reported; every other file is still
// copied.
TEST_F(Backups, FilesThatCannotBeCopiedAreReportedAndTheRestCopied) {
    const fs::path first = dir.write_file("lib/Song/first.wav", "first");
    dir.write_file("lib/Song/Sub/a.wav", "a");
    dir.write_file("lib/Song/Sub/b.wav", "b");
    dir.make_dir("drive/Tolvane Backups/Acme- Records/Song/first.wav.tolvane-partial/keep");
    // Makes the folder count as this project's copy. Without a record, the planted folder could
    // send the copy aside, away from the blocked name.
    write_project_meta(copy_in(drive), meta);

    const auto one = run({drive.string()});
    ASSERT_EQ(one.size(), 1u);
    // A single failure is reported in full, with the path of the source and not of the copy.
    EXPECT_EQ(one[0].error, "copying " + first.string() + ": File exists (os error 17)");
    EXPECT_EQ(files_below(copy_in(drive) / "Sub"),
              (std::map<std::string, std::string>{{"a.wav", "a"}, {"b.wav", "b"}}));

    const fs::path second = dir.write_file("lib/Song/second.wav", "second");
    // Empty this time, and it still blocks its file. The first one is still blocked too, so this
    // run has two failures.
    dir.make_dir("drive/Tolvane Backups/Acme- Records/Song/second.wav.tolvane-partial");
    dir.write_file("lib/Song/Sub/c.wav", "c");
    const auto two = run({drive.string()});
    ASSERT_EQ(two.size(), 1u);
    ASSERT_TRUE(two[0].error);
    // Several failures become a count followed by one of the messages; the comparison stops before
    // the file's name and so leaves open which one that is.
    EXPECT_TRUE(two[0].error->starts_with("2 files couldn't be copied: copying ")) << *two[0].error;
    EXPECT_EQ(TempDir::read_file(copy_in(drive) / "Sub/c.wav"), "c");
    EXPECT_EQ(rows().at(0).error, two[0].error);
}

TEST_F(Backups, TheRegisterKeepsTheLatestOutcomePerTargetAndTheNewestSuccess) {
    Database db = open_index_db(dir / "index.sqlite");
    // The values are project, target, time, files, bytes and error. Rows are stored directly,
    // without a copy run, so the times can be chosen.
    record_backup(db, {"p1", "/a", 100, 3, 30, std::nullopt});
    record_backup(db, {"p1", "/b", 200, 0, 0, std::string("/b isn't available. Is the drive connected?")});
    record_backup(db, {"p2", "/a", 150, 1, 1, std::string("copying x: No space left on device (os error 28)")});
    record_backup(db, {"p3", "/a", 120, 1, 1, std::nullopt});
    record_backup(db, {"p3", "/a", 180, 0, 0, std::nullopt});  // the second run replaces the first

    // Newest first: the failure at 200 comes before the success at 100.
    EXPECT_EQ(
        backup_rows(db, "p1"),
        (std::vector<BackupRow>{{"p1", "/b", 200, 0, 0, std::string("/b isn't available. Is the drive connected?")},
                                {"p1", "/a", 100, 3, 30, std::nullopt}}));
    EXPECT_TRUE(backup_rows(db, "never").empty());
    auto last = last_successful_backups(db);
    // Sorted here, so the test does not depend on the order of the answer.
    std::sort(last.begin(), last.end());
    // p1 keeps 100 because its later run failed, p2 has no success and is missing, and p3 shows
    // 180, the run that replaced the one at 120.
    EXPECT_EQ(last, (std::vector<std::pair<std::string, std::int64_t>>{{"p1", 100}, {"p3", 180}}));

    const Json json = backup_rows(db, "p3").at(0);
    // A missing error is written as null and not left out, so the key is there in each row.
    EXPECT_EQ(json.dump(), R"({"projectId":"p3","target":"/a","at":180,"files":0,"bytes":0,"error":null})");
    EXPECT_EQ(Json(BackupProgress{"p", "/t", 1, 2, true, std::nullopt}).dump(),
              R"({"projectId":"p","target":"/t","filesCopied":1,"bytesCopied":2,"done":true,"error":null})");
}

}  // namespace
}  // namespace tolvane
