// Scanning and watching as the front end meets them: the real executable,
// its browser host's calls and its events, on libraries written to disk.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <set>
#include <functional>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "app/startup/test_places.h"
#include "core/index/database.h"
#include "core/index/sessions.h"
#include "tests/app/event_stream.h"
#include "tests/app/ipc_expect.h"
#include "tests/app/test_host.h"
#include "tests/support/tolvane_process.h"
#include "tests/fixtures/index_rows.h"
#include "tests/fixtures/library_builder.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_helpers.h"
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
using testing::kEventWait;
using testing::LibraryBuilder;
using testing::TempDir;

using testing::keys_of;

// Bytes the index may grow to when a test makes its disk full: room for a
// few sessions, not for thousands.
constexpr std::uint32_t kSmallIndexBytes = 640 * 1024;
// File watches allowed when a test makes the budget small.
constexpr std::size_t kSmallWatchBudget = 40;

class ScanE2e : public ::testing::Test {
protected:
    testing::ProcessOptions options() {
        testing::ProcessOptions options =
            testing::browser_host_options(testing::tolvane_exe(), home.path(), home / "stderr.txt");
        options.env["TOLVANE_TEST_COMMANDS"] = "1";
        return options;
    }

    BrowserAddress start() { return start_with(options()); }

    BrowserAddress start_with(const testing::ProcessOptions& options) {
        process = std::make_unique<testing::TolvaneProcess>(options);
        return testing::read_host_address(*process);
    }

    // Starts the program in namespaces of its own after `setup`; none when
    // this machine does not allow them.
    std::optional<BrowserAddress> start_in_namespaces(const std::string& setup) {
        const testing::ProcessOptions plain = options();
        if (!testing::private_namespaces_allow(plain, setup)) return std::nullopt;
        return start_with(testing::in_private_namespaces(plain, setup));
    }

    fs::path index_file() const { return home / "app.tolvane.desktop" / "index.sqlite"; }

    // Session paths as the program's own search answers them.
    std::set<std::string> searched(const BrowserAddress& at) {
        std::set<std::string> paths;
        for (const auto& row : ok(at, "search_sessions", {{"query", ""}, {"limit", 1000000}})) {
            paths.insert(row["path"].get<std::string>());
        }
        return paths;
    }

    Json ok(const BrowserAddress& at, const std::string& command, const Json& args = Json::object()) {
        return testing::ipc_ok(at, command, args);
    }

    // Adds the library and waits for its "root-scanned"; the position of the
    // first event after the call.
    std::size_t add_library(const BrowserAddress& at, EventStream& events) {
        const std::size_t first = events.size();
        const Json root = ok(at, "add_root", {{"path", lib.root().string()}, {"kind", "library"}});
        EXPECT_EQ(root.value("path", ""), lib.root().string());
        // The index-changed that follows this root's scan: a start-up scan
        // may have sent one already.
        const auto scanned = events.wait_for("root-scanned", first);
        EXPECT_TRUE(scanned) << process->stderr_text();
        EXPECT_TRUE(events.wait_for("index-changed", scanned ? *scanned + 1 : first));
        return first;
    }

    Database index() { return open_index_db(index_file()); }
    std::map<std::string, SessionRow> indexed() {
        Database db = index();
        return testing::session_rows(db);
    }
    std::map<std::string, std::string> project_ids() {
        Database db = index();
        return testing::project_ids(db);
    }
    // Waits until the index agrees with `check`.
    bool index_becomes(const std::function<bool(const std::map<std::string, SessionRow>&)>& check) {
        const auto until = std::chrono::steady_clock::now() + kEventWait;
        while (std::chrono::steady_clock::now() < until) {
            if (check(indexed())) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // The checks of the tests that some machines run two ways: with the
    // program's own stand-in and, where namespaces allow, for real.
    void emptied_root_keeps_its_rows(const BrowserAddress& at);
    void full_disk_stops_the_scan(const BrowserAddress& at);
    void watch_budget_runs_out(const BrowserAddress& at, LibraryBuilder& small, LibraryBuilder& large);

    static void make_watch_budget_roots(LibraryBuilder& small, LibraryBuilder& large) {
        small.session("A/a.rpp");
        for (int i = 0; i < 120; ++i) large.folder(fmt::format("Folder {:03}", i));
        large.session("Folder 000/b.rpp");
    }

    TempDir home{"scan-e2e"};
    TempDir library{"scan-e2e-lib"};
    LibraryBuilder lib{library / "Library"};
    std::unique_ptr<testing::TolvaneProcess> process;
};

TEST_F(ScanE2e, AddRootFillsTheIndexAndReportsTheScan) {
    const testing::SampleLibrary sample = testing::build_sample_library(lib.root());
    const BrowserAddress at = start();
    EventStream events(at);
    ASSERT_TRUE(events.connected());
    const std::size_t first = add_library(at, events);

    // "scan-started", "scan-finished", "root-scanned" and "index-changed", in this order.
    std::vector<Event> after = events.since(first);
    std::vector<std::string> names;
    for (const auto& e : after) names.push_back(e.name);
    const auto started = std::find(names.begin(), names.end(), "scan-started");
    const auto finished = std::find(started, names.end(), "scan-finished");
    const auto scanned = std::find(finished, names.end(), "root-scanned");
    const auto changed = std::find(scanned, names.end(), "index-changed");
    ASSERT_NE(changed, names.end()) << fmt::format("{}", fmt::join(names, ", "));
    EXPECT_TRUE(after[static_cast<std::size_t>(started - names.begin())].data.is_null());

    const Json stats = after[static_cast<std::size_t>(finished - names.begin())].data;
    EXPECT_EQ(keys_of(stats), (std::vector<std::string>{"projects", "sessions", "pruned", "offline", "millis"}));
    EXPECT_EQ(stats["projects"], sample.projects);
    EXPECT_EQ(stats["sessions"], sample.sessions.size());
    EXPECT_EQ(stats["pruned"], 0);
    EXPECT_EQ(stats["offline"], false);
    EXPECT_TRUE(stats["millis"].is_number_unsigned());

    const Json report = after[static_cast<std::size_t>(scanned - names.begin())].data;
    EXPECT_EQ(keys_of(report), (std::vector<std::string>{"path", "kind", "loose"}));
    EXPECT_EQ(report["path"], lib.root().string());
    EXPECT_EQ(report["kind"], "library");
    EXPECT_TRUE(report["loose"].is_number_unsigned());

    const auto rows = indexed();
    const auto projects = project_ids();
    EXPECT_EQ(rows.size(), sample.sessions.size());
    EXPECT_EQ(projects.size(), sample.projects);
    EXPECT_EQ(projects.at((lib / "Client A/Album").string()), sample.album_id);
    for (const auto& [relative, expected] : sample.sessions) {
        SCOPED_TRACE(relative);
        auto row = rows.find((lib / relative).string());
        ASSERT_NE(row, rows.end());
        std::optional<std::string> id;
        if (expected.project_id) id = projects.at((lib / *expected.project_id).string());
        EXPECT_EQ(row->second.project_id, id);
        EXPECT_EQ(row->second.unit_folder, expected.unit_folder);
    }
    for (const auto& relative : sample.not_indexed) EXPECT_FALSE(rows.contains((lib / relative).string()));
    EXPECT_NE(projects.at((lib / "Client B/Single").string()), projects.at((lib / sample.copy_folder).string()));
}

TEST_F(ScanE2e, TheWatcherFollowsSavesRenamesAndDeletions) {
    lib.session("Loose/first.rpp");
    lib.session("Other/keep.rpp");
    const BrowserAddress at = start();
    EventStream events(at);
    ASSERT_TRUE(events.connected());
    add_library(at, events);

    const fs::path song = lib / "Loose/new.rpp";
    const std::string renamed = (lib / "Loose/new_v002.rpp").string();
    // Each change shows in the index and is announced.
    auto step = [&](const std::function<void()>& change,
                    const std::function<bool(const std::map<std::string, SessionRow>&)>& done) {
        const std::size_t first = events.size();
        change();
        EXPECT_TRUE(index_becomes(done));
        EXPECT_TRUE(events.wait_for("index-changed", first));
    };
    step([&] { lib.session("Loose/new.rpp"); }, [&](const auto& rows) { return rows.contains(song.string()); });
    step([&] { std::ofstream(song, std::ios::app) << "  SAMPLERATE 96000\n"; },
         [&](const auto& rows) { return rows.at(song.string()).size == fs::file_size(song); });
    step([&] { fs::rename(song, renamed); },
         [&](const auto& rows) { return !rows.contains(song.string()) && rows.contains(renamed); });
    EXPECT_EQ(indexed().at(renamed).version, 2u);
    step([&] { fs::remove(renamed); }, [&](const auto& rows) { return !rows.contains(renamed); });
}

// The library is where the fstab mounts a drive, and no drive is mounted
// there: emptied, it is the mount point of an unplugged drive.
std::string fstab_line(const fs::path& mount_point) {
    return "/dev/sdz1 " + mount_point.string() + " ext4 noauto 0 0\n";
}

void ScanE2e::emptied_root_keeps_its_rows(const BrowserAddress& at) {
    EventStream events(at);
    ASSERT_TRUE(events.connected());
    add_library(at, events);
    const auto before = indexed();
    ASSERT_EQ(before.size(), 2u);

    for (const auto& entry : fs::directory_iterator(lib.root())) fs::remove_all(entry.path());
    std::this_thread::sleep_for(2s);  // past the watcher's batch window
    EXPECT_EQ(indexed(), before);

    const std::size_t first = events.size();
    ok(at, "rescan");
    auto finished = events.wait_for("scan-finished", first);
    ASSERT_TRUE(finished);
    EXPECT_EQ(events.since(*finished).front().data["pruned"], 0);
    EXPECT_EQ(indexed(), before);
}

TEST_F(ScanE2e, ARootWhoseFolderIsEmptiedKeepsItsRows) {
    lib.session("A/one.rpp");
    lib.session("B/two.rpp");
    testing::ProcessOptions with_fstab = options();
    with_fstab.env[std::string(kTestFstabVariable)] = home.write_file("fstab", fstab_line(lib.root())).string();
    emptied_root_keeps_its_rows(start_with(with_fstab));
}

TEST_F(ScanE2e, ARootWhoseFolderIsEmptiedKeepsItsRowsByTheMachinesFstab) {
    lib.session("A/one.rpp");
    lib.session("B/two.rpp");
    home.write_file("user/fstab", fstab_line(lib.root()));
    const auto started = start_in_namespaces("mount --bind \"$HOME/fstab\" /etc/fstab");
    if (!started) GTEST_SKIP() << "this machine allows no user and mount namespaces";
    emptied_root_keeps_its_rows(*started);
}

TEST_F(ScanE2e, AnEmptiedRootAnywhereElseIsPrunedLikeAnyOther) {
    lib.session("A/one.rpp");
    lib.session("B/two.rpp");
    const BrowserAddress at = start();
    EventStream events(at);
    ASSERT_TRUE(events.connected());
    add_library(at, events);
    ASSERT_EQ(indexed().size(), 2u);

    // The last projects of a library folder deleted: nothing of them stays.
    for (const auto& entry : fs::directory_iterator(lib.root())) fs::remove_all(entry.path());
    EXPECT_TRUE(index_becomes([](const auto& rows) { return rows.empty(); }));
    const std::size_t first = events.size();
    ok(at, "rescan");
    ASSERT_TRUE(events.wait_for("scan-finished", first));
    EXPECT_TRUE(indexed().empty());
    EXPECT_TRUE(searched(at).empty());
}

TEST_F(ScanE2e, AStoredRootThatCannotBeWalkedIsOfflineAndTheProgramStaysResponsive) {
    // Stored by an older build: a root whose path holds a NUL character.
    // The system reads such a path only up to the NUL, so walking or
    // watching it lists the folder above it at every level, without end.
    lib.session("In/a.rpp");
    lib.session("In/Deeper/b.rpp");
    {
        Database db = open_index_db(index_file());
        const std::string cut = lib.root().string() + std::string(1, '\0') + "/In";
        db.prepare("INSERT INTO roots(path, kind) VALUES (?1, 'library')").bind(1, std::string_view(cut)).run();
    }
    const BrowserAddress at = start();
    EventStream events(at);
    ASSERT_TRUE(events.connected());
    EXPECT_EQ(ok(at, "list_roots").size(), 1u);
    const std::size_t first = events.size();
    ok(at, "rescan");
    const auto finished = events.wait_for("scan-finished", first);
    ASSERT_TRUE(finished) << process->stderr_text();
    EXPECT_EQ(events.since(*finished).front().data["sessions"], 0);
    EXPECT_TRUE(indexed().empty());
    EXPECT_NE(process->stderr_text().find("cannot watch " + lib.root().string() + "\\0/In"), std::string::npos)
        << process->stderr_text();

    // A stop request ends it at once.
    process->signal(SIGTERM);
    EXPECT_EQ(process->wait_exit(std::chrono::seconds(10)), 0);
}

TEST_F(ScanE2e, OneFolderIsOneRootHoweverItIsSpelled) {
    lib.session("Songs/a.rpp");
    lib.session("Songs/Sub/b.rpp");
    lib.session("Other/c.rpp");
    const BrowserAddress at = start();
    EventStream events(at);
    ASSERT_TRUE(events.connected());
    const std::string plain = (lib / "Songs").string();
    for (const std::string& spelling : {plain, plain + "/", lib.root().string() + "/./Songs",
                                        lib.root().string() + "/Other/../Songs", plain + "//"}) {
        const std::size_t first = events.size();
        const Json root = ok(at, "add_root", {{"path", spelling}, {"kind", "library"}});
        EXPECT_EQ(root["path"], plain) << spelling;
        ASSERT_TRUE(events.wait_for("root-scanned", first));
    }
    const Json roots = ok(at, "list_roots");
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(searched(at), (std::set<std::string>{plain + "/a.rpp", plain + "/Sub/b.rpp"}));

    // Removing it leaves nothing of it behind.
    const std::size_t first = events.size();
    ok(at, "remove_root", {{"id", roots[0]["id"]}});
    ASSERT_TRUE(events.wait_for("index-changed", first));
    EXPECT_TRUE(searched(at).empty());
    EXPECT_TRUE(indexed().empty());
    EXPECT_TRUE(project_ids().empty());
}

TEST_F(ScanE2e, RootsStoredUnderOtherSpellingsByAnOlderBuildBecomeOneAtStart) {
    lib.session("Songs/a.rpp");
    const std::string plain = (lib / "Songs").string();
    const std::string dotted = lib.root().string() + "/./Songs";
    {
        Database db = open_index_db(index_file());
        db.exec(
            fmt::format("INSERT INTO roots(path, kind) VALUES ('{0}', 'index'), ('{0}/', 'library'), "
                        "('{1}', 'index')",
                        plain, dotted));
        db.exec(
            fmt::format("INSERT INTO sessions(path, daw, name, base_name, dir, modified, seen) VALUES "
                        "('{0}/a.rpp', 'reaper', 'a.rpp', 'a', '{0}', 1, 1)",
                        dotted));
        db.exec(
            fmt::format("INSERT INTO notes(session_path, body, created_at) VALUES ('{}/a.rpp', 'mix it "
                        "warmer', '2025-01-01T00:00:00+00:00')",
                        dotted));
    }
    const BrowserAddress at = start();
    const Json roots = ok(at, "list_roots");
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0]["path"], plain);
    EXPECT_EQ(roots[0]["kind"], "library");
    EXPECT_TRUE(index_becomes([&](const auto& rows) { return rows.size() == 1 && rows.contains(plain + "/a.rpp"); }));
    // The note written on the other spelling is the session's note now.
    const Json notes = ok(at, "session_notes", {{"paths", {plain + "/a.rpp"}}});
    EXPECT_NE(json_compact(notes).find("mix it warmer"), std::string::npos) << json_compact(notes);
}

TEST_F(ScanE2e, RescansInQuickSuccessionRunOneAtATimeAndLoseNoRow) {
    constexpr int kSessions = 3000;
    for (int i = 0; i < kSessions; ++i) lib.session(fmt::format("Folder {:02}/song {:04}.rpp", i / 100, i));
    const BrowserAddress at = start();
    EventStream events(at);
    ASSERT_TRUE(events.connected());
    add_library(at, events);
    ASSERT_EQ(indexed().size(), static_cast<std::size_t>(kSessions));

    const std::size_t first = events.size();
    for (int i = 0; i < 6; ++i) ok(at, "rescan");
    // Scans run in the order they were asked for: once a root added after
    // the rescans is reported, every rescan before it has ended.
    LibraryBuilder last(library / "Last");
    last.session("x.rpp");
    ok(at, "add_root", {{"path", last.root().string()}, {"kind", "index"}});
    // Up to three whole scans come first (the one under way, the rescans
    // joined into one, the new root's), each allowed what one scan is.
    ASSERT_TRUE(events.wait_for("root-scanned", first, 3 * kEventWait)) << process->stderr_text();

    // One at a time: each scan finishes before the next starts. How many
    // of the six ran as one depends on how fast they were asked for.
    std::size_t started = 0;
    std::size_t finished = 0;
    for (const auto& event : events.since(first)) {
        if (event.name == "scan-started") {
            EXPECT_EQ(started, finished) << "a scan started while another ran";
            ++started;
        }
        if (event.name == "scan-finished") {
            ++finished;
            EXPECT_EQ(event.data["pruned"], 0);
        }
    }
    EXPECT_GE(started, 2u);
    EXPECT_LE(started, 7u);
    EXPECT_EQ(indexed().size(), static_cast<std::size_t>(kSessions + 1));
}

void ScanE2e::full_disk_stops_the_scan(const BrowserAddress& at) {
    EventStream events(at);
    ASSERT_TRUE(events.connected());
    add_library(at, events);
    const std::set<std::string> kept = searched(at);
    ASSERT_EQ(kept.size(), 20u);

    // Far more than fits, and one kept session gone: a complete walk would
    // prune its row, but a walk that cannot write must not.
    for (int i = 0; i < 8000; ++i) {
        lib.session(fmt::format("More/{:02}/a rather long name for a session file {:04}.rpp", i / 200, i));
    }
    fs::remove(lib / "Kept/song 00.rpp");
    const std::size_t first = events.size();
    ok(at, "add_root", {{"path", lib.root().string()}, {"kind", "library"}});  // its scan runs again
    ASSERT_TRUE(events.wait_for("root-scanned", first));
    const std::string said = process->stderr_text();
    const std::string index_path = index_file().string();
    EXPECT_NE(said.find("tolvane: scanning " + lib.root().string() + ": writing index " + index_path +
                        ": database or disk is full"),
              std::string::npos)
        << said;
    const std::set<std::string> after = searched(at);
    for (const auto& path : kept) EXPECT_TRUE(after.contains(path)) << path;
    EXPECT_LT(after.size(), 8020u);
    ok(at, "app_info");  // still answering
}

TEST_F(ScanE2e, AFullDiskStopsTheScanSaysWhyAndPrunesNothing) {
    // An index that may grow no further than this, as on a full disk.
    for (int i = 0; i < 20; ++i) lib.session(fmt::format("Kept/song {:02}.rpp", i));
    testing::ProcessOptions small_index = options();
    small_index.env[std::string(kTestIndexBytesVariable)] = std::to_string(kSmallIndexBytes);
    full_disk_stops_the_scan(start_with(small_index));
}

TEST_F(ScanE2e, AFullDiskStopsTheScanSaysWhyAndPrunesNothingOnASmallFileSystem) {
    // The data folder on a small file system of its own, that the scan fills.
    const fs::path data = home / "app.tolvane.desktop";
    fs::create_directories(data);
    const std::string setup = "mount -t tmpfs -o size=2m tmpfs \"" + data.string() + "\"";
    for (int i = 0; i < 20; ++i) lib.session(fmt::format("Kept/song {:02}.rpp", i));
    const auto started = start_in_namespaces(setup);
    if (!started) GTEST_SKIP() << "this machine allows no user and mount namespaces";
    full_disk_stops_the_scan(*started);
}

// A user whose budget of file watches is small: the small root fits, the
// large one does not.
void ScanE2e::watch_budget_runs_out(const BrowserAddress& at, LibraryBuilder& small, LibraryBuilder& large) {
    EventStream events(at);
    ASSERT_TRUE(events.connected());
    for (const auto* root : {&small, &large}) {
        const std::size_t first = events.size();
        ok(at, "add_root", {{"path", root->root().string()}, {"kind", "library"}});
        ASSERT_TRUE(events.wait_for("root-scanned", first));
    }
    ASSERT_EQ(indexed().size(), 2u);

    // The small root keeps its watches; the large one is found by rescans.
    const fs::path in_small = small.session("A/new.rpp");
    const fs::path in_large = large.session("Folder 119/new.rpp");
    EXPECT_TRUE(index_becomes([&](const auto& rows) { return rows.contains(in_small.string()); }));
    EXPECT_TRUE(index_becomes([&](const auto& rows) { return rows.contains(in_large.string()); }));

    // Said once, however often the watches are rebuilt.
    const std::size_t first = events.size();
    ok(at, "add_root", {{"path", small.root().string()}, {"kind", "index"}});
    ASSERT_TRUE(events.wait_for("root-scanned", first));
    const std::string said = process->stderr_text();
    const std::string line = "fs.inotify.max_user_watches) is reached: changes in " + large.root().string();
    const auto at_line = said.find(line);
    EXPECT_NE(at_line, std::string::npos) << said;
    EXPECT_EQ(said.find(line, at_line + 1), std::string::npos) << said;
    EXPECT_EQ(said.find("changes in " + small.root().string()), std::string::npos) << said;
}

TEST_F(ScanE2e, ARootBeyondTheWatchBudgetIsSaidOnceAndRescannedInstead) {
    LibraryBuilder small(library / "Small");
    LibraryBuilder large(library / "Large");
    make_watch_budget_roots(small, large);
    testing::ProcessOptions small_budget = options();
    small_budget.env[std::string(kTestWatchBudgetVariable)] = std::to_string(kSmallWatchBudget);
    watch_budget_runs_out(start_with(small_budget), small, large);
}

TEST_F(ScanE2e, ARootBeyondTheSystemsWatchBudgetIsSaidOnceAndRescannedInstead) {
    LibraryBuilder small(library / "Small");
    LibraryBuilder large(library / "Large");
    make_watch_budget_roots(small, large);
    const auto started =
        start_in_namespaces("echo " + std::to_string(kSmallWatchBudget) + " > /proc/sys/user/max_inotify_watches");
    if (!started) GTEST_SKIP() << "this machine allows no user namespaces with their own watch budget";
    watch_budget_runs_out(*started, small, large);
}

TEST_F(ScanE2e, DiscoverReportsProgressAndCanBeCancelled) {
    // Three chosen folders; the first is large enough that the cancel sent on
    // its first progress report lands while it is still being walked.
    for (int i = 0; i < 30000; ++i) {
        lib.file(fmt::format("First/batch {:02}/f{:05}.{}", i / 500, i, i % 4 == 0 ? "rpp" : "wav"),
                 i % 4 == 0 ? "<REAPER_PROJECT\n>\n" : "");
    }
    lib.session("Second/s.rpp");
    lib.session("Third/t.rpp");
    const BrowserAddress at = start();
    EventStream events(at);
    ASSERT_TRUE(events.connected());

    const std::size_t first = events.size();
    const Json paths = {(lib / "First").string(), (lib / "Second").string(), (lib / "Third").string()};
    auto answer = std::async(std::launch::async, [&] { return call_ipc(at, "discover", {{"paths", paths}}); });
    const auto progress = events.wait_for("discover-progress", first);
    ASSERT_TRUE(progress) << process->stderr_text();
    ok(at, "cancel_scan");
    const HttpAnswer done = answer.get();
    ASSERT_EQ(done.status, 200) << done.body;
    ASSERT_TRUE(events.wait_for("index-changed", first));

    std::vector<Json> reports;
    for (const auto& e : events.since(first)) {
        if (e.name == "discover-progress") reports.push_back(e.data);
    }
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(keys_of(reports.front()),
              (std::vector<std::string>{"location", "visited", "sessions", "current", "done"}));
    EXPECT_EQ(reports.front()["location"], (lib / "First").string());
    EXPECT_EQ(reports.front()["done"], false);
    EXPECT_GT(reports.front()["visited"].get<std::uint64_t>(), 0u);

    // The walk stopped: the third folder was never walked, and the answer
    // counts what was found before the stop.
    std::uint64_t found = 0;
    for (const auto& report : reports) {
        if (!report["done"].get<bool>()) continue;
        EXPECT_EQ(report["visited"], 0);
        EXPECT_EQ(report["current"], "");
        EXPECT_NE(report["location"], (lib / "Third").string());
        found += report["sessions"].get<std::uint64_t>();
    }
    EXPECT_EQ(done.json(), found);
    EXPECT_LT(found, 7502u);

    // Every chosen folder became a root of kind "index".
    const Json roots = ok(at, "list_roots");
    ASSERT_EQ(roots.size(), 3u);
    for (const auto& root : roots) EXPECT_EQ(root["kind"], "index");
}

}  // namespace
}  // namespace tolvane
