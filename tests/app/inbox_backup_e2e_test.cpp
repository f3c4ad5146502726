// The inbox and backups as the front end meets them: the real executable
// through its browser host, a Downloads folder named in the user's folders
// file, a library root with projects, and backup targets on disk.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

#include <fmt/format.h>

#include "tests/app/event_stream.h"
#include "tests/app/ipc_expect.h"
#include "tests/app/test_host.h"
#include "tests/support/tolvane_process.h"
#include "tests/fixtures/file_stamps.h"
#include "tests/fixtures/library_builder.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/build_paths.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::BrowserAddress;
using testing::call_ipc;
using testing::Event;
using testing::EventStream;
using testing::HttpAnswer;
using testing::TempDir;

// In seconds, the unit of the modification times the tests set.
constexpr std::int64_t kInboxDay = 86'400;

// Fixed ids, so that answers can be compared with them literally.
const std::string kInboxNightId = "11111111-1111-4111-8111-111111111111";
const std::string kSongId = "3f2a9c1b-2222-4222-8222-222222222222";

std::int64_t now_secs() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Keeps the order of the items, so comparing the result also checks the order of the listing.
std::vector<std::string> names_of(const Json& items) {
    std::vector<std::string> names;
    for (const auto& item : items) names.push_back(item["name"].get<std::string>());
    return names;
}

// Starts the program on a temporary home and connects to its event stream before a test sends its
// first command. Tests add projects through `lib`, make them known with add_library, and then talk
// to the host through ok and refused.
class MaintainE2e : public ::testing::Test {
protected:
    // Runs before SetUp starts the program, so the folders file is in place from its first moment.
    // `incoming` has to be the folder that $HOME/Incoming means to the program, which is "user"
    // below the temporary home.
    MaintainE2e() {
        // The user's Downloads folder, as the desktop names it.
        home.write_file("config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\n");
        incoming = home.make_dir("user/Incoming");
    }

    void SetUp() override {
        process = std::make_unique<testing::TolvaneProcess>(
            testing::browser_host_options(testing::tolvane_exe(), home.path(), home / "stderr.txt"));
        at = testing::read_host_address(*process);
        // A fatal failure inside a helper returns only from that helper, so SetUp has to ask
        // whether one happened before it goes on.
        ASSERT_FALSE(HasFailure());
        events = std::make_unique<EventStream>(at);
        // Without this wait a command could run before the stream is open, and its events would be
        // missed.
        ASSERT_TRUE(events->connected());
    }

    Json ok(const std::string& command, const Json& args = Json::object()) {
        // Reads `at` on each call, so commands reach the new process after a restart.
        return testing::ipc_ok(at, command, args);
    }
    std::string refused(const std::string& command, const Json& args) {
        return testing::ipc_refused(at, command, args);
    }
    // Adds the library as a root and waits until it is indexed.
    void add_library() {
        // Taken before the command, because the scan may end before the answer to add_root is
        // back; a position taken afterwards could lie past the event.
        const std::size_t first = events->size();
        ok("add_root", {{"path", lib.root().string()}, {"kind", "library"}});
        ASSERT_TRUE(events->wait_for("root-scanned", first)) << process->stderr_text();
    }

    TempDir home{"maintain-e2e"};
    TempDir library{"maintain-e2e-lib"};
    // Built below `library`, which must therefore be declared first.
    testing::LibraryBuilder lib{library / "Library"};
    fs::path incoming;
    std::unique_ptr<testing::TolvaneProcess> process;
    BrowserAddress at;
    // Declared after `process` and so destroyed before it: the reader thread has ended by the time
    // the process object goes.
    std::unique_ptr<EventStream> events;
};

using InboxE2e = MaintainE2e;

// Follows one file through listing, filing and undo, and a second one through being ignored. The
// project is built so that the file's name, its sample rate and the unit each show up in the
// expected suggestion or warning.
TEST_F(InboxE2e, ListsFilesOneMovesIntoItsSuggestionAsOneUndoableBatchAnotherIsIgnored) {
    ProjectMeta night = testing::sample_project_meta(kInboxNightId, "Night Drive");
    night.client = "Zed Records";
    night.unit_label = "Cue";
    // Differs from the 44100 of the WAV file below, which is what brings the warning about 44.1
    // and 48 kHz.
    night.sample_rate = 48000;
    night.units = {Unit{"05", "Outro", "Writing", "05 Outro"}};
    const fs::path project = lib.project("Zed Records/Night Drive", night);
    // Only 03_Media exists beforehand. Its Audio folder comes with the filing, so the undo has to
    // take it away again.
    lib.folder("Zed Records/Night Drive/03_Media");
    add_library();

    const std::int64_t now = now_secs();
    const fs::path outro = incoming / "night drive outro.wav";
    std::ofstream(outro, std::ios::binary) << testing::pcm_wav_bytes(44100, 2, 16, 441);
    // Set after the write, which would otherwise leave the current time. The temporary stream has
    // closed the file by the end of its statement.
    testing::set_modified_secs(outro, now - kInboxDay);
    const fs::path brief = incoming / "Client/brief.pdf";
    fs::create_directories(brief.parent_path());
    std::ofstream(brief) << "brief";
    testing::set_modified_secs(brief, now - 3600);
    // This file and the three after it must stay out of the list: one 46 days old, one with a
    // .part ending, one two folders down and one in a folder starting with a dot. The brief, one
    // folder down, is listed.
    testing::set_modified_secs(home.write_file("user/Incoming/old.wav", "x"), now - 46 * kInboxDay);
    home.write_file("user/Incoming/take.wav.part", "x");
    home.write_file("user/Incoming/Client/deep/three.wav", "x");
    home.write_file("user/Incoming/.cache/hidden.wav", "x");

    EXPECT_EQ(ok("inbox_get_folders"), Json::array({incoming.string()}));
    const Json items = ok("inbox_items");
    // An ASSERT, since the lines below index both items. The order is part of the check: the outro
    // comes first although it is a day old and the brief only an hour.
    ASSERT_EQ(names_of(items), (std::vector<std::string>{"night drive outro.wav", "brief.pdf"}));
    const Json& item = items[0];
    EXPECT_EQ(item["audio"]["sampleRate"], 44100);
    EXPECT_EQ(item["suggestion"]["projectId"], kInboxNightId);
    EXPECT_EQ(item["suggestion"]["subfolder"], "03_Media/Audio/05 Outro");
    EXPECT_EQ(item["suggestion"]["unit"], "05 Outro");
    EXPECT_EQ(item["suggestion"]["reason"], "\u201cNight Drive\u201d in the name, cue 05 \u201cOutro\u201d");
    EXPECT_EQ(item["warning"], "44.1 kHz file; the project is 48 kHz");
    // Nothing in the brief's name points to the project, so it is listed without a suggestion.
    EXPECT_TRUE(items[1]["suggestion"].is_null());

    // Filing: one batch, both events, the file in the suggested subfolder.
    std::size_t first = events->size();
    const Json filed = ok("inbox_file", {{"items", Json::array({{{"path", outro.string()},
                                                                 {"projectId", kInboxNightId},
                                                                 {"subfolder", item["suggestion"]["subfolder"]}}})},
                                         {"mode", "move"}});
    // The file keeps its own name inside the suggested subfolder.
    const fs::path target = project / "03_Media/Audio/05 Outro/night drive outro.wav";
    EXPECT_EQ(filed["filed"], Json::array({target.string()}));
    EXPECT_EQ(filed["errors"], Json::array());
    ASSERT_TRUE(filed["batchId"].is_string());
    // Both waits start from the same position, so the two events may come in either order.
    EXPECT_TRUE(events->wait_for("inbox-changed", first));
    EXPECT_TRUE(events->wait_for("index-changed", first));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_FALSE(fs::exists(outro));
    EXPECT_EQ(names_of(ok("inbox_items")), (std::vector<std::string>{"brief.pdf"}));
    EXPECT_EQ(ok("journal_list").at(0)["label"], "File 1 from the inbox");

    ok("undo_batch", {{"id", filed["batchId"]}});
    EXPECT_TRUE(fs::exists(outro));
    // The undo removes the folders the filing made as well as moving the file back.
    EXPECT_FALSE(fs::exists(project / "03_Media/Audio"));

    // Ignoring hides the other one; the file the undo moved back is listed again.
    first = events->size();
    EXPECT_EQ(ok("inbox_ignore", {{"paths", Json::array({brief.string()})}}), Json(nullptr));
    EXPECT_TRUE(events->wait_for("inbox-changed", first));
    EXPECT_EQ(names_of(ok("inbox_items")), std::vector<std::string>{outro.filename().string()});
    // Ignoring changes the listing only; the file stays on disk.
    EXPECT_TRUE(fs::exists(brief));
}

// Covers two kinds of refusal. An item that cannot be filed gets a line in `errors` while the
// command itself succeeds; arguments that don't parse refuse the whole command.
TEST_F(InboxE2e, FilingRefusesWhatTheInboxDoesNotOfferAndBadArguments) {
    const fs::path project = lib.project("Zed/Night Drive", testing::sample_project_meta(kInboxNightId, "Night Drive"));
    add_library();
    const fs::path elsewhere = library / "elsewhere.wav";
    std::ofstream(elsewhere) << "x";
    const fs::path take = incoming / "take.wav";
    std::ofstream(take) << "x";

    // The first item is given as an array of path, project and subfolder, the second as an object,
    // and both forms are accepted. The first file lies outside the inbox folders; the second has a
    // subfolder that climbs out of the project.
    const Json result =
        ok("inbox_file",
           {{"items",
             Json::array({Json::array({elsewhere.string(), kInboxNightId, "Media"}),
                          {{"path", take.string()}, {"projectId", kInboxNightId}, {"subfolder", "../../Escape"}}})},
            {"mode", "copy"}});
    EXPECT_EQ(result["filed"], Json::array());
    // One message for each item, in the order they were sent.
    EXPECT_EQ(result["errors"],
              Json::array({"elsewhere.wav: Only files in the inbox folders can be filed. Add the file's folder to "
                           "the inbox folders first.",
                           "take.wav: Invalid folder. Choose a folder inside the project."}));
    // Nothing was filed, so there is no batch to undo.
    EXPECT_TRUE(result["batchId"].is_null());
    // The subfolder of the refused first item must not have been created on the way.
    EXPECT_FALSE(fs::exists(project / "Media"));

    // The mode is checked even though there are no items to file.
    EXPECT_EQ(refused("inbox_file", {{"items", Json::array()}, {"mode", "fly"}}),
              "invalid args `mode` for command `inbox_file`: unknown variant `fly`, expected `move` or `copy`");
    EXPECT_EQ(refused("inbox_file", {{"items", Json::array({{{"path", "/x"}}})}, {"mode", "copy"}}),
              "invalid args `items` for command `inbox_file`: missing field `projectId`");

    // A stored empty list means no inbox folders at all.
    const std::size_t first = events->size();
    EXPECT_EQ(ok("inbox_set_folders", {{"folders", Json::array()}}), Json(nullptr));
    EXPECT_TRUE(events->wait_for("inbox-changed", first));
    // The list stays empty and does not fall back to the Downloads folder, so take.wav, still
    // lying there, is no longer offered.
    EXPECT_EQ(ok("inbox_get_folders"), Json::array());
    EXPECT_EQ(ok("inbox_items"), Json::array());
}

// Adds a project of known size to the running program, and a back_up that collects the progress of
// one run. Targets are left to each test.
class BackupE2e : public MaintainE2e {
protected:
    void SetUp() override {
        MaintainE2e::SetUp();
        ProjectMeta song = testing::sample_project_meta(kSongId, "Song");
        song.client = "Acme";
        project = lib.project("Acme/Song", song);
        // With project.json, 45 files to copy.
        for (int i = 0; i < 44; ++i) lib.file(fmt::format("Acme/Song/Audio/take{:02}.wav", i), "take");
        // Comes after the files are written, so that the scan finds the project complete.
        add_library();
    }

    // Starts a backup and waits for the last event of `target`; every
    // "backup-progress" payload from the start on.
    std::vector<Json> back_up(const fs::path& target) {
        // The run reports its targets in turn, so `target` should be the last in the list;
        // otherwise the events of later targets may be missing from the result.
        const std::size_t first = events->size();
        EXPECT_EQ(ok("backup_project", {{"id", kSongId}}), Json(nullptr));
        const auto last = events->wait_for_match(
            [&](const Event& e) {
                // Each target ends with a "done" event of its own, so the path has to match too.
                return e.name == "backup-progress" && e.data["target"] == target.string() && e.data["done"] == true;
            },
            first);
        EXPECT_TRUE(last) << process->stderr_text();
        // The index change is expected after the final progress event. If that never came, the
        // search falls back to the start of the run.
        EXPECT_TRUE(events->wait_for("index-changed", last.value_or(first)));
        std::vector<Json> progress;
        for (const auto& event : events->since(first)) {
            if (event.name == "backup-progress") progress.push_back(event.data);
        }
        return progress;
    }

    fs::path project;
    TempDir drives{"maintain-e2e-drives"};
};

TEST_F(BackupE2e, TwoTargetsOneUnpluggedThenAnUnchangedSecondRun) {
    // Has to come before backup_set_targets, as the message depends on there being no targets.
    EXPECT_EQ(refused("backup_project", {{"id", kSongId}}), "Add a backup drive or folder in Settings first.");
    EXPECT_EQ(refused("backup_project", {{"id", "no-such-project"}}), "Project not found");

    // Never created, which is how a drive that is not connected looks to the program.
    const fs::path unplugged = drives / "unplugged";
    const fs::path drive = drives.make_dir("drive");
    const Json targets = Json::array({unplugged.string(), drive.string()});
    EXPECT_EQ(ok("backup_set_targets", {{"targets", targets}}), Json(nullptr));
    EXPECT_EQ(ok("backup_get_targets"), targets);

    const auto first = back_up(drive);
    // Groups the events by target and keeps their order within each, as pairs of files copied and
    // done.
    std::map<std::string, std::vector<std::pair<std::uint64_t, bool>>> seen;
    for (const auto& p : first) {
        seen[p["target"].get<std::string>()].emplace_back(p["filesCopied"].get<std::uint64_t>(), p["done"].get<bool>());
    }
    // With 45 files, progress comes after 20 and 40, then at 45 for the remaining five, and once
    // more as the final event.
    EXPECT_EQ(seen[drive.string()],
              (std::vector<std::pair<std::uint64_t, bool>>{{20, false}, {40, false}, {45, false}, {45, true}}));
    // A target that is not there sends its final event alone, with nothing copied. ASSERT guards
    // the look at the first event below.
    ASSERT_EQ(seen[unplugged.string()], (std::vector<std::pair<std::uint64_t, bool>>{{0, true}}));
    const std::string unavailable = unplugged.string() + " isn't available. Is the drive connected?";
    EXPECT_EQ(first.at(0)["error"], unavailable);
    EXPECT_EQ(first.back()["error"], nullptr);
    // The copy lies under the client and project names; take43 is the last of the 44 takes.
    EXPECT_TRUE(fs::exists(drive / "Tolvane Backups/Acme/Song/Audio/take43.wav"));

    const Json rows = ok("backup_status", {{"id", kSongId}});
    ASSERT_EQ(rows.size(), 2u);
    // Looked up by target, so the order of the rows does not matter.
    std::map<std::string, Json> by_target;
    for (const auto& row : rows) by_target[row["target"].get<std::string>()] = row;
    EXPECT_EQ(by_target[unplugged.string()]["error"], unavailable);
    EXPECT_EQ(by_target[unplugged.string()]["files"], 0);
    EXPECT_EQ(by_target[drive.string()]["files"], 45);
    EXPECT_EQ(by_target[drive.string()]["error"], nullptr);
    std::vector<std::string> keys;
    for (auto it = rows[0].begin(); it != rows[0].end(); ++it) keys.push_back(it.key());
    // Compared as a list, so the order of the fields counts as well as their names.
    EXPECT_EQ(keys, (std::vector<std::string>{"projectId", "target", "at", "files", "bytes", "error"}));
    // Holds the time of the drive's row; the failed target does not count as a backup.
    EXPECT_EQ(ok("last_backups"), Json({{kSongId, by_target[drive.string()]["at"]}}));

    const auto second = back_up(drive);
    // No file has changed since the first run, so nothing is copied, yet the final event still
    // comes.
    EXPECT_EQ(second.back()["filesCopied"], 0);
    EXPECT_EQ(second.back()["bytesCopied"], 0);
    // Still two rows: a new run replaces a target's row and does not add one.
    EXPECT_EQ(ok("backup_status", {{"id", kSongId}}).size(), 2u);
}

TEST_F(BackupE2e, ATargetThatCannotBeWrittenIsReported) {
    // Permission bits do not hold root back, so the error under test would not occur.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
    const fs::path locked = drives.make_dir("locked");
    // The folder can be listed and entered but not written, which separates this error from that
    // of a missing drive.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    ok("backup_set_targets", {{"targets", Json::array({locked.string()})}});
    const auto progress = back_up(locked);
    // Restored before the ASSERT below, which could leave the test with the folder still locked.
    fs::permissions(locked, fs::perms::owner_all);
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0]["error"], locked.string() + " isn't writable: Permission denied (os error 13)");
    // The only target failed, so the project has no last backup.
    EXPECT_EQ(ok("last_backups"), Json::object());
}

// A backup killed with SIGKILL while it copies, the program started again on
// the same data folder: the next backup knows the half copy as its own,
// resumes it in place with what is missing, and leaves no temporary file.
class KilledBackupE2e : public MaintainE2e {
protected:
    // Enough files that the copying outlasts the way from the first progress
    // event to the kill many times over.
    static constexpr int kTakes = 3000;

    // Starts the program again on the same home folder. The old stream goes first, as it belongs
    // to the old address, and the new process writes its errors to another file so those of the
    // first run are kept. Positions count from zero again on the new stream.
    void restart() {
        events.reset();
        process = std::make_unique<testing::TolvaneProcess>(
            testing::browser_host_options(testing::tolvane_exe(), home.path(), home / "stderr-again.txt"));
        at = testing::read_host_address(*process);
        // HasFailure() would also trip on an EXPECT that failed earlier in the test; the port
        // speaks for this start alone.
        ASSERT_NE(at.port, 0);
        events = std::make_unique<EventStream>(at);
        ASSERT_TRUE(events->connected());
    }

    // Starts a backup and answers its last event.
    Json back_up() {
        // There is a single target here, so the first "done" event is the end of the run.
        const std::size_t first = events->size();
        EXPECT_EQ(ok("backup_project", {{"id", kSongId}}), Json(nullptr));
        const auto last =
            events->wait_for_data("backup-progress", first, [](const Json& p) { return p["done"] == true; });
        EXPECT_TRUE(last) << process->stderr_text();
        return last ? last->first : Json();
    }

    // The files below the copy with their contents; temporary ones counted apart.
    std::map<std::string, std::string> copied_files(std::size_t* partials = nullptr) const {
        // The copy folder must exist, or the iterator throws. Keys are paths relative to it, such
        // as "take0000.wav", to match the expected map.
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(copy)) {
            if (!entry.is_regular_file()) continue;
            if (entry.path().filename().native().ends_with(".tolvane-partial")) {
                // Added to and never reset, so the caller starts the count at zero.
                if (partials) ++*partials;
                continue;
            }
            files[entry.path().lexically_relative(copy).string()] = TempDir::read_file(entry.path());
        }
        return files;
    }

    // The order of these three matters: each initialiser uses the member before it.
    TempDir drives{"maintain-e2e-drives"};
    fs::path drive = drives.make_dir("drive");
    fs::path copy = drive / "Tolvane Backups/Acme/Song";
};

// Kills the program between its first progress event and its last, notes what had been copied,
// then runs the backup twice more: once to complete the copy and once to find nothing left to do.
TEST_F(KilledBackupE2e, TheNextRunResumesTheSameCopy) {
    ProjectMeta song = testing::sample_project_meta(kSongId, "Song");
    song.client = "Acme";
    const fs::path project = lib.project("Acme/Song", song);
    std::map<std::string, std::string> expected{
        {".tolvane/project.json", TempDir::read_file(project / ".tolvane/project.json")}};
    for (int i = 0; i < kTakes; ++i) {
        const std::string name = fmt::format("take{:04}.wav", i);
        // Every take has its own contents, so a file copied under the wrong name would show.
        expected[name] = "take " + name;
        lib.file(fs::path("Acme/Song") / name, expected[name]);
    }
    add_library();
    ok("backup_set_targets", {{"targets", Json::array({drive.string()})}});

    const std::size_t first = events->size();
    EXPECT_EQ(ok("backup_project", {{"id", kSongId}}), Json(nullptr));
    // An event that is not the last proves that copying has begun and that more is to come.
    ASSERT_TRUE(events->wait_for_data("backup-progress", first, [](const Json& p) { return p["done"] == false; }));
    process->signal(SIGKILL);
    // The exit also has to be over before the copy is read, so that nothing changes it any more.
    // SIGKILL is 9, so the expected code is 137.
    ASSERT_EQ(process->wait_exit(testing::kEventWait).value_or(-1), 128 + SIGKILL);

    const auto before = copied_files();
    // A finished copy would leave nothing to resume, and the test would prove nothing.
    ASSERT_LT(before.size(), expected.size()) << "the kill came after the backup had ended";
    EXPECT_TRUE(before.contains(".tolvane/project.json"));
    // As a kill inside a file leaves it.
    drives.write_file("drive/Tolvane Backups/Acme/Song/take0000.wav.tolvane-partial", "take 0");

    restart();
    // The target is not set again: the restarted program must have kept it in its data folder.
    const Json resumed = back_up();
    EXPECT_EQ(resumed["error"], nullptr);
    // Only what was missing is copied. If 20 of the 3001 files were there at the kill, this is
    // 2981.
    EXPECT_EQ(resumed["filesCopied"], expected.size() - before.size());
    std::vector<std::string> copies;
    for (const auto& entry : fs::directory_iterator(copy.parent_path())) copies.push_back(entry.path().filename());
    // Just one folder under the client, so the run went on in the half copy and did not start
    // another beside it.
    EXPECT_EQ(copies, std::vector<std::string>{"Song"});
    std::size_t partials = 0;
    // Compares names and contents, and fills `partials` for the check that follows.
    EXPECT_EQ(copied_files(&partials), expected);
    EXPECT_EQ(partials, 0u);

    const Json again = back_up();
    // The resumed copy counts as complete, so a further run finds every file up to date.
    EXPECT_EQ(again["filesCopied"], 0);
    EXPECT_EQ(again["error"], nullptr);
}

}  // namespace
}  // namespace tolvane
