// Starting backups in a running application: a request for a project whose
// backup runs is absorbed, and the running entry and the busy count are let
// go once the backup has ended.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/scan/app_scan_host.h"
#include "core/backup/backup_targets.h"
#include "core/index/projects.h"
#include "tests/app/app_fixture.h"
#include "tests/fixtures/library_builder.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Drives backups in an in-process application, once through the command a user calls and once
// through the scan host. The fixture writes one project and stores both it and a backup target in
// the database, so a request finds everything it needs. A started backup goes on after the call
// has returned, so the tests wait in settled() before they count events or look at the drive.
constexpr auto kBackupWait = 20s;

class BackupCommands : public ::testing::Test {
protected:
    BackupCommands() {
        meta = testing::sample_project_meta("p1", "Song");
        project = lib.project("Client/Song", meta);
        lib.file("Client/Song/take.wav", "take");
        fx.state().db.with([&](Database& db) {
            upsert_project(db, project.string(), meta, 1);
            store_backup_targets(db, {drive.path().string()});
        });
    }

    std::size_t done_events() {
        std::size_t n = 0;
        // Each comparison adds 0 or 1. The payload is looked at only for backup-progress events,
        // and progress reports that are not the final one add nothing.
        for (const auto& e : fx.shell().events()) n += e.event == "backup-progress" && e.payload["done"] == true;
        return n;
    }
    bool running(const std::string& id) {
        return fx.state().backups_running.with([&](std::set<std::string>& ids) { return ids.count(id) > 0; });
    }
    // Waits until the backup has let go of everything it held.
    bool settled() {
        const auto until = std::chrono::steady_clock::now() + kBackupWait;
        while (std::chrono::steady_clock::now() < until) {
            // Both must hold in the same poll. The wait tells something only if a start claims its
            // entry or count before it returns; otherwise the first poll would succeed at once.
            if (fx.state().busy() == 0 && !running("p1")) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    testing::AppFixture fx;
    testing::TempDir libdir{"backup-commands-lib"};
    // Takes its root from libdir, so libdir has to stay declared above it.
    testing::LibraryBuilder lib{libdir.path()};
    testing::TempDir drive{"backup-commands-drive"};
    ProjectMeta meta;
    fs::path project;
};

TEST_F(BackupCommands, ARequestWhileTheProjectsBackupRunsIsAbsorbed) {
    // The entry is put in by hand, so no real backup has to be caught while it runs. No backup
    // will take it out either, hence the erase further down.
    fx.state().backups_running.with([](std::set<std::string>& ids) { ids.insert("p1"); });
    const auto absorbed = fx.call("backup_project", Json{{"id", "p1"}});
    ASSERT_TRUE(absorbed.ok) << absorbed.error;
    EXPECT_EQ(absorbed.value, nullptr);
    EXPECT_EQ(fx.state().busy(), 0u);
    EXPECT_EQ(done_events(), 0u);
    EXPECT_FALSE(fs::exists(drive / "Tolvane Backups"));

    fx.state().backups_running.with([](std::set<std::string>& ids) { ids.erase("p1"); });
    const auto started = fx.call("backup_project", Json{{"id", "p1"}});
    ASSERT_TRUE(started.ok) << started.error;
    ASSERT_TRUE(settled());
    EXPECT_EQ(done_events(), 1u);
    EXPECT_TRUE(fs::exists(drive / "Tolvane Backups/Client/Song/take.wav"));

    // The watcher's automatic backups come through the scan host, and a
    // failing target lets go just the same.
    fs::remove_all(drive.path());
    // The target folder is gone by now, yet this backup also sends its final event, which brings
    // the count to two.
    scan_host_of(fx.app())->start_backup("p1");
    ASSERT_TRUE(settled());
    EXPECT_EQ(done_events(), 2u);
    EXPECT_EQ(fx.shell().events().back().event, "index-changed");
}

TEST_F(BackupCommands, RefusalsLeaveNothingClaimed) {
    const auto unknown = fx.call("backup_project", Json{{"id", "nobody"}});
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.error, "Project not found");
    // The project stays in the index, so the refusal that follows can only come from the empty
    // target list.
    fx.state().db.with([](Database& db) { store_backup_targets(db, {}); });
    const auto no_target = fx.call("backup_project", Json{{"id", "p1"}});
    EXPECT_EQ(no_target.error, "Add a backup drive or folder in Settings first.");
    EXPECT_EQ(fx.call("backup_get_targets").value, Json::array());
    EXPECT_FALSE(running("p1"));
    EXPECT_FALSE(running("nobody"));
    EXPECT_EQ(fx.state().busy(), 0u);
}

}  // namespace
}  // namespace tolvane
