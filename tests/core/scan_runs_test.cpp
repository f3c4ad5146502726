/*
 * Runs root scans, root removal, the reachability monitor and discover against an index on disk
 * and a fake host that records events, watcher restarts and requested root scans. A test lays out
 * files in a temporary library, registers roots, runs an operation on the host, then compares the
 * recorded events with the rows left in the index. Host and fixture meet at the index file: the
 * host is given its path, while the checks read through the fixture's own connection. Several
 * tests act from inside a progress callback or an emitted event, so that an overlap or a cancel
 * happens at a known point of the walk.
 */
#include "core/scan/scan_runs.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/diagnostics.h"
#include "core/scan/discover.h"
#include "platform/random.h"
#include "tests/core/scan_fake_host.h"
#include "tests/core/scan_test_support.h"
#include "tests/fixtures/unplugged_drive.h"

using namespace tolvane;
using namespace tolvane::testing;
namespace fs = std::filesystem;

namespace {

// A new object is built for each test, so events and restart counts start from nothing. Within one
// test they add up until clear_events is called.
class ScanRuns : public ::testing::Test {
protected:
    std::vector<std::string> names() { return host.event_names(); }
    // The first event of that name wins. A missing event yields a string rather than null, so that
    // the is_null check on "scan-started" cannot pass when nothing was emitted.
    Json payload_of(std::string_view name) {
        for (const auto& e : host.events()) {
            if (e.name == name) return e.payload;
        }
        return "(none)";
    }

    ScanFixture f;
    // Must stay below f: its initializer reads f's paths, and it is destroyed before the temporary
    // folder is.
    FakeScanHost host{f.index_path, f.dir / "history"};
};

TEST_F(ScanRuns, AddingARootReportsItsScanInOrder) {
    f.lib.session("Loose/a.rpp");
    f.lib.session("Loose/b.rpp");
    // Differs from the two sessions on disk, which shows that the reported "loose" comes from the
    // host and not from the walk's own count.
    host.loose = 1;
    scan_root(host, f.root(), std::string("library"));
    EXPECT_EQ(names(), (std::vector<std::string>{"scan-started", "scan-finished", "root-scanned", "index-changed"}));
    EXPECT_TRUE(payload_of("scan-started").is_null());
    EXPECT_EQ(payload_of("scan-finished")["sessions"], 2);
    EXPECT_EQ(json_compact(payload_of("root-scanned")),
              json_compact(Json{{"path", f.root().string()}, {"kind", "library"}, {"loose", 1}}));
    EXPECT_EQ(f.sessions().size(), 2u);

    // Without a kind (a root back online) there is no report.
    host.clear_events();
    scan_root(host, f.root(), std::nullopt);
    EXPECT_EQ(names(), (std::vector<std::string>{"scan-started", "scan-finished", "index-changed"}));
}

TEST_F(ScanRuns, AFullScanSumsTheRootsItReachedAndSaysOfflineFalse) {
    f.lib.session("On/a.rpp");
    f.add_root(f.root() / "On");
    // This folder is not created, so the root is offline. It adds nothing to the sums and does not
    // turn the total's "offline" to true.
    f.add_root(f.dir / "gone");
    scan_all_roots(host);
    EXPECT_EQ(names(), (std::vector<std::string>{"scan-started", "scan-finished", "index-changed"}));
    const Json stats = payload_of("scan-finished");
    EXPECT_EQ(stats["sessions"], 1);
    EXPECT_EQ(stats["offline"], false);

    ScanFixture empty("scan-empty");
    FakeScanHost nothing(empty.index_path, empty.dir / "history");
    scan_all_roots(nothing);
    // Event 0 is "scan-started", event 1 "scan-finished". Comparing the whole text also fixes the
    // key names and their order.
    EXPECT_EQ(json_compact(nothing.events().at(1).payload),
              R"({"projects":0,"sessions":0,"pruned":0,"offline":false,"millis":0})");
}

TEST_F(ScanRuns, RemovingARootKeepsRowsAnotherRootStillCovers) {
    f.lib.session("Music/a.rpp");
    f.lib.session("Music/Stems/b.rpp");
    f.lib.session("Music2/c.rpp");
    f.lib.project("Music", sample_project_meta(uuid_v4_hyphenated(), "Root project"));
    const Root music =
        upsert_root(f.db, f.root().string() + "/Music/", kRootKindLibrary);  // stored with a trailing separator
    f.add_root(f.root() / "Music/Stems", kRootKindIndex);
    f.add_root(f.root() / "Music2");
    index_every_root(f.db, 1000);
    ASSERT_EQ(f.sessions().size(), 3u);

    remove_root(host, music.id);
    auto rows = f.sessions();
    EXPECT_FALSE(rows.contains(f.text("Music/a.rpp")));
    EXPECT_TRUE(rows.contains(f.text("Music/Stems/b.rpp")));  // still under the nested root
    EXPECT_TRUE(rows.contains(f.text("Music2/c.rpp")));       // only shares a leading text
    EXPECT_EQ(f.projects().size(), 1u);                       // the root folder's own project stays
    EXPECT_EQ(host.watcher_restarts, 1);
    EXPECT_EQ(names(), std::vector<std::string>{"index-changed"});

    // A root inside another root that stays takes nothing with it.
    const Root outer = f.add_root(f.root());
    const Root inner = f.add_root(f.root() / "Music2");
    remove_root(host, inner.id);
    EXPECT_TRUE(f.sessions().contains(f.text("Music2/c.rpp")));
    // Music2 stopped being a root with the removal of inner, so without outer nothing covers
    // c.rpp. Of the two rows left, b.rpp stays because of Music/Stems.
    remove_root(host, outer.id);
    EXPECT_EQ(f.sessions().size(), 1u);  // only the nested root's row is left

    remove_root(host, 12345);  // no such root: nothing but the rebuild and the event
    // One restart per call: music, inner, outer and the unknown id.
    EXPECT_EQ(host.watcher_restarts, 4);
}

TEST_F(ScanRuns, TheMonitorReactsOnlyToChangesOfReachability) {
    // Makes this path count as a place where a drive is mounted. Elsewhere an empty folder is an
    // ordinary emptied root, and the empty mount point below would be taken for reachable.
    ScopedUnpluggedDrive drive(f.root() / "Drive");
    f.lib.session("Drive/a.rpp");
    f.add_root(f.root() / "Drive");
    index_every_root(f.db, 1000);
    // The monitor compares with what it saw at its previous check, so the same object has to serve
    // the whole test.
    RootsMonitor monitor;

    monitor.check(host);  // first sighting: remembered only
    EXPECT_EQ(host.watcher_restarts, 0);
    EXPECT_TRUE(host.events().empty());

    fs::rename(f.root() / "Drive", f.dir / "unplugged");
    monitor.check(host);
    EXPECT_EQ(host.watcher_restarts, 1);
    EXPECT_EQ(names(), std::vector<std::string>{"index-changed"});
    // Going offline rebuilds the watches and announces a change, but asks for no scan and keeps
    // the row for the drive's return.
    EXPECT_TRUE(host.root_scans.empty());
    EXPECT_EQ(f.sessions().size(), 1u);

    fs::create_directories(f.root() / "Drive");  // an empty mount point is still offline
    monitor.check(host);
    EXPECT_EQ(host.watcher_restarts, 1);

    fs::remove(f.root() / "Drive");
    fs::rename(f.dir / "unplugged", f.root() / "Drive");
    monitor.check(host);
    EXPECT_EQ(host.watcher_restarts, 2);
    ASSERT_EQ(host.root_scans.size(), 1u);
    EXPECT_EQ(host.root_scans[0].first, f.root() / "Drive");
    // No kind is passed for a root that came back, which is what keeps scan_root from emitting
    // "root-scanned".
    EXPECT_FALSE(host.root_scans[0].second);

    monitor.check(host);
    EXPECT_EQ(host.watcher_restarts, 2);
}

TEST_F(ScanRuns, AScanThatCannotWriteTheIndexSaysSoAndPrunesNothing) {
    f.lib.session("A/one.rpp");
    f.lib.session("B/two.rpp");
    f.add_root(f.root());
    index_every_root(f.db, 1000);
    fs::remove(f.root() / "B/two.rpp");  // a complete walk would prune its row
    f.lib.session("C/three.rpp");
    // Every write of a session row fails as it does on a full disk.
    f.db.exec(
        "CREATE TRIGGER disk_full BEFORE INSERT ON sessions BEGIN "
        "SELECT RAISE(FAIL, 'database or disk is full'); END");

    ScopedDiagnosticsCapture diagnostics;
    scan_root(host, f.root(), std::string("library"));
    // The failed walk has no "scan-finished", yet the closing events still go out, so a listener
    // learns that the scan is over.
    EXPECT_EQ(names(), (std::vector<std::string>{"scan-started", "root-scanned", "index-changed"}));
    scan_all_roots(host);
    const std::string line = "scanning " + f.root().string() + ": database or disk is full";
    // One line from scan_root and one from scan_all_roots.
    EXPECT_EQ(diagnostics.lines(), (std::vector<std::string>{line, line}));
    // The rows are one.rpp and two.rpp from the first indexing; three.rpp could not be stored.
    EXPECT_EQ(f.sessions().size(), 2u);
    EXPECT_TRUE(f.sessions().contains(f.text("B/two.rpp")));
}

TEST_F(ScanRuns, ANewerScanKeepsTheRowsAnOlderScanStampedMeanwhile) {
    // Two scans of one root overlap: the newer one (stamp 300) has passed
    // its first entries when the older, slower one (stamp 200) writes them
    // again. The newer scan's pruning must not take them for unseen.
    for (int i = 0; i < 1000; ++i) f.lib.session(fmt::format("S/{:02}/{:04}.rpp", i / 100, i));
    f.add_root(f.root());
    index_every_root(f.db, 100);
    // The older scan gets a connection of its own because it runs while f.db is in the middle of
    // the newer walk.
    Database older = open_index_db(f.index_path);
    bool overlapped = false;
    const ScanStats newer = index_root(f.db, f.root(), 300, [&](std::uint64_t, std::uint32_t, const fs::path&) {
        // The whole older walk runs inside the newer one's first report. The flag keeps later
        // reports from starting it again.
        if (!overlapped) index_root(older, f.root(), 200, walk_always_continues);
        overlapped = true;
        return true;
    });
    // Without a report there would be no overlap, and the checks below would pass without testing
    // anything.
    ASSERT_TRUE(overlapped);
    EXPECT_EQ(newer.pruned, 0u);
    EXPECT_EQ(f.sessions().size(), 1000u);
}

TEST_F(ScanRuns, ARootRemovedDuringItsScanLeavesNoRows) {
    // More than the 400 entries that bring the first report, so about 200 files are still to come
    // when the root is removed.
    for (int i = 0; i < 600; ++i) f.lib.session(fmt::format("S/{:04}.rpp", i));
    const Root root = f.add_root(f.root());
    bool removed = false;
    scan_root(host, f.root(), std::nullopt, [&](std::uint64_t, std::uint32_t, const fs::path&) {
        if (!removed) remove_root(host, root.id);  // the walk goes on writing rows below it
        removed = true;
        return true;
    });
    ASSERT_TRUE(removed);
    // remove_root has returned before the rest is walked, so rows written after it have to be
    // dealt with by the scan itself.
    EXPECT_TRUE(f.sessions().empty());
    EXPECT_TRUE(load_roots(f.db).empty());
}

TEST_F(ScanRuns, RootsWhosePathsCannotBeWalkedAreOfflineEverywhere) {
    // A NUL cuts the path short for the system; an older build stored such
    // roots. They are neither walked nor watched, and nothing hangs.
    f.lib.session("In/a.rpp");
    // The NUL is added as a counted string, since a literal would end at it.
    const std::string cut = f.root().string() + std::string(1, '\0') + "/In";
    f.db.prepare("INSERT INTO roots(path, kind) VALUES (?1, 'library')").bind(1, std::string_view(cut)).run();
    scan_all_roots(host);
    // A walk of the path cut at the NUL would list the library itself and count In/a.rpp, giving
    // 1.
    EXPECT_EQ(payload_of("scan-finished")["sessions"], 0);
    EXPECT_TRUE(f.sessions().empty());

    RootsMonitor monitor;
    monitor.check(host);
    // The first check only remembers; it takes a second one to show that the root's state does not
    // flip.
    monitor.check(host);
    EXPECT_EQ(host.watcher_restarts, 0);
}

TEST_F(ScanRuns, DiscoverAddsIndexRootsAndWalksEveryChosenFolder) {
    f.lib.session("Lib/In/a.rpp");
    f.lib.session("Other/b.rpp");
    f.lib.session("Other/c.rpp");
    f.add_root(f.root() / "Lib");
    const std::vector<std::string> paths = {f.text("Lib/In"), f.text("Other"), f.text("Missing")};
    host.cancel = true;  // a cancel meant for an earlier discover
    // Lib/In gives 1, Other 2 and Missing 0. A leftover cancel would have cut this short.
    EXPECT_EQ(discover(host, paths), 3u);

    std::vector<std::string> roots;
    for (const auto& root : load_roots(f.db)) roots.push_back(root.path + ":" + root.kind);
    // Lib/In gets no root because Lib already covers it, while Missing gets one although the
    // folder does not exist.
    EXPECT_EQ(roots, (std::vector<std::string>{f.text("Missing") + ":index", f.text("Other") + ":index",
                                               f.text("Lib") + ":library"}));
    EXPECT_EQ(host.watcher_restarts, 1);

    std::vector<std::string> done;
    for (const auto& e : host.events()) {
        // A walk slowed down (a loaded machine, an instrumented build) may
        // report on its way too; each location's closing report is the one.
        if (e.name != "discover-progress" || e.payload["done"] != true) continue;
        EXPECT_EQ(e.payload["visited"], 0);
        EXPECT_EQ(e.payload["current"], "");
        done.push_back(e.payload["location"].get<std::string>() + "=" +
                       std::to_string(e.payload["sessions"].get<int>()));
    }
    // Lib/In is walked even though no root was added for it, and the reports follow the order of
    // the request.
    EXPECT_EQ(done,
              (std::vector<std::string>{f.text("Lib/In") + "=1", f.text("Other") + "=2", f.text("Missing") + "=0"}));
    EXPECT_EQ(host.event_names().back(), "index-changed");

    host.clear_events();
    EXPECT_EQ(discover(host, {}), 0u);
    EXPECT_EQ(host.event_names(), std::vector<std::string>{"index-changed"});
    EXPECT_EQ(host.watcher_restarts, 2);
}

TEST_F(ScanRuns, ACancelledDiscoverStopsAtTheNextProgressCall) {
    // Even numbers become sessions, so First holds 500 of them, and a count below 500 proves that
    // the walk stopped early.
    for (int i = 0; i < 1000; ++i) f.lib.file("First/f" + std::to_string(i) + (i % 2 ? ".wav" : ".rpp"));
    f.lib.session("Second/s.rpp");
    struct CancellingHost : FakeScanHost {
        using FakeScanHost::FakeScanHost;
        // Cancels from within the report itself, after recording it, so the stop falls at the same
        // entry in each run.
        void emit(std::string_view event, const Json& payload) override {
            FakeScanHost::emit(event, payload);
            if (event == "discover-progress" && !payload["done"].get<bool>()) cancel = true;
        }
    } cancelling(f.index_path, f.dir / "history");
    // A zero interval removes the wait between reports, leaving the entry count to decide when
    // they come.
    const std::uint32_t found = discover(cancelling, {f.text("First"), f.text("Second")}, std::chrono::milliseconds(0));

    std::vector<Json> reports;
    for (const auto& e : cancelling.events()) {
        if (e.name == "discover-progress") reports.push_back(e.payload);
    }
    ASSERT_EQ(reports.size(), 3u);  // one progress, the stop's closing call, the folder's "done"
    EXPECT_EQ(reports[0]["visited"], 400);
    EXPECT_EQ(reports[1]["current"], f.text("First"));
    EXPECT_EQ(reports[2]["done"], true);
    EXPECT_EQ(reports[2]["location"], f.text("First"));
    // The total equals First's count alone: Second was not walked after the cancel.
    EXPECT_EQ(found, reports[2]["sessions"].get<std::uint32_t>());
    EXPECT_LT(found, 500u);
    EXPECT_EQ(cancelling.event_names().back(), "index-changed");
}

TEST(ScanLocations, ExistingUserFoldersInAFixedOrder) {
    TempDir home("home");
    for (const char* name : {"Music", "Documents", "Downloads", "Desktop"}) fs::create_directories(home / name);
    const char* old_home = std::getenv("HOME");
    // Copied because setenv may invalidate the pointer getenv returned.
    const std::string saved = old_home ? old_home : "";
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    // The second root differs from the Documents folder only in case, and must not mark it as
    // already added.
    const std::vector<Root> roots = {{1, (home / "Music").string(), "library"},
                                     {2, (home / "documents").string(), "index"}};
    // The result is taken and HOME put back before the checks, as a failing ASSERT leaves the test
    // at once.
    const auto locations = scan_locations(roots);
    ::setenv("HOME", saved.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");

    ASSERT_EQ(locations.size(), 4u);
    // The folders were created in another order, so this one comes from scan_locations and not
    // from the disk.
    const std::vector<std::pair<std::string, bool>> expected = {
        {"Documents", false}, {"Music", true}, {"Desktop", false}, {"Downloads", false}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(locations[i].label, expected[i].first);
        EXPECT_EQ(locations[i].path, (home / expected[i].first).string());
        EXPECT_EQ(locations[i].already, expected[i].second);
    }
    EXPECT_EQ(json_compact(Json(locations[1])),
              json_compact(
                  Json{{"label", "Music"}, {"path", (home / "Music").string()}, {"kind", "home"}, {"already", true}}));
}

}  // namespace
