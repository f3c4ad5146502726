#include "core/scan/scan_service.h"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "base/diagnostics.h"
#include "core/events.h"
#include "tests/core/scan_fake_host.h"
#include "tests/core/scan_test_support.h"

using namespace tolvane;
using namespace tolvane::testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kPatience = 10s;

ScanServiceTiming quick_timing() {
    ScanServiceTiming timing;
    timing.batch = kQuickBatches;
    timing.unwatched_rescan_interval = std::chrono::milliseconds(100);
    return timing;
}

// Whether `body` returns within the patience; a body that hangs is left
// running and counts as a failure.
bool returns_in_time(std::function<void()> body) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    std::thread([body = std::move(body), done] {
        body();
        done->set_value();
    }).detach();
    return finished.wait_for(kPatience) == std::future_status::ready;
}

// A host whose scans hold at "scan-started" until the test opens the gate.
class HeldScansHost : public FakeScanHost {
public:
    using FakeScanHost::FakeScanHost;
    void emit(std::string_view event, const Json& payload) override {
        FakeScanHost::emit(event, payload);
        if (event == events::kScanStarted) gate.wait();
    }
    Gate gate;
};

// A host whose watcher rebuilds hold while reading the inbox folders.
class HeldRebuildHost : public FakeScanHost {
public:
    using FakeScanHost::FakeScanHost;
    std::vector<fs::path> inbox_folders() override {
        rebuilding = true;
        gate.wait();
        return FakeScanHost::inbox_folders();
    }
    Gate gate;
    std::atomic<bool> rebuilding{false};
};

TEST(ScanService, OneScanAtATimeAndRescansAskedForMeanwhileRunOnceAfterIt) {
    ScanFixture f;
    f.lib.session("A/a.rpp");
    f.add_root(f.root());
    auto host = std::make_shared<HeldScansHost>(f.index_path, f.dir / "history");
    ScanService service(host, quick_timing());

    service.request_full_scan();
    ASSERT_TRUE(host->wait_for(events::kScanStarted));
    // While it runs: five more rescans, the monitor's scans of a root back
    // online, and the scan of a root just added (which reports itself).
    for (int i = 0; i < 5; ++i) service.request_full_scan();
    for (int i = 0; i < 3; ++i) service.request_root_scan(f.root(), std::nullopt);
    service.request_root_scan(f.root(), std::string("library"));
    service.request_root_scan(f.root() / ".", std::string("library"));
    EXPECT_EQ(host->count(events::kScanStarted), 1u);

    host->gate.open();
    ASSERT_TRUE(service.wait_until_idle(kPatience));
    EXPECT_EQ(host->count(events::kScanStarted), 3u);
    EXPECT_EQ(host->count(events::kScanFinished), 3u);
    EXPECT_EQ(host->count(events::kRootScanned), 1u);
    EXPECT_EQ(f.sessions().size(), 1u);
}

TEST(ScanService, AWatcherRebuildDoesNotHoldTheCallerAndAScanWaitsForIt) {
    ScanFixture f;
    f.add_root(f.root());
    auto host = std::make_shared<HeldRebuildHost>(f.index_path, f.dir / "history");
    ScanService service(host, quick_timing());

    // A rebuild of a large library takes seconds; the caller (a command on
    // the event loop) only asks for it.
    EXPECT_TRUE(returns_in_time([&] {
        service.request_watcher_rebuild();
        service.request_root_scan(f.root(), std::string("library"));
    }));
    ASSERT_TRUE(eventually([&] { return host->rebuilding.load(); }));
    // The scan waits for the watches, so that a change made after it ends
    // is seen by the watcher.
    EXPECT_EQ(host->count(events::kScanStarted), 0u);
    host->gate.open();
    ASSERT_TRUE(service.wait_until_idle(kPatience));
    EXPECT_EQ(host->count(events::kRootScanned), 1u);

    const std::size_t changes = host->count(events::kIndexChanged);
    f.lib.session("After/new.rpp");
    EXPECT_TRUE(host->wait_for(events::kIndexChanged, changes + 1, kPatience));
    EXPECT_TRUE(f.sessions().contains(f.text("After/new.rpp")));
}

// The system's watcher, except that its budget of watches runs out for one
// folder tree, as it does on a machine with a low fs.inotify.max_user_watches.
class BudgetWatcher final : public platform::FileWatcher {
public:
    BudgetWatcher(std::unique_ptr<platform::FileWatcher> real, fs::path beyond_budget)
        : real_(std::move(real)), beyond_budget_(std::move(beyond_budget)) {}
    Outcome watch_recursive(const fs::path& folder, int max_depth) override {
        if (folder == beyond_budget_) return Outcome::BudgetExhausted;
        return real_->watch_recursive(folder, max_depth);
    }

private:
    std::unique_ptr<platform::FileWatcher> real_;
    fs::path beyond_budget_;
};

TEST(ScanService, ARootBeyondTheWatchBudgetIsSaidOnceAndRescannedPeriodically) {
    ScanFixture f;
    f.lib.session("Small/a.rpp");
    f.lib.session("Large/b.rpp");
    f.add_root(f.root() / "Small");
    f.add_root(f.root() / "Large");
    auto host = std::make_shared<FakeScanHost>(f.index_path, f.dir / "history");
    const fs::path large = f.root() / "Large";
    ScopedDiagnosticsCapture diagnostics;
    ScanService service(host, quick_timing(), [large](std::shared_ptr<platform::WatchChannel> channel) {
        return std::make_unique<BudgetWatcher>(platform::create_file_watcher(std::move(channel)), large);
    });
    service.request_watcher_rebuild();
    service.request_full_scan();
    ASSERT_TRUE(service.wait_until_idle(kPatience));
    EXPECT_EQ(service.watcher_slot().unwatched().list(), std::vector<fs::path>{large});

    // The other root keeps its watches; the large one is found by rescans.
    f.lib.session("Small/new.rpp");
    f.lib.session("Large/new.rpp");
    EXPECT_TRUE(eventually([&] { return f.sessions().contains(f.text("Small/new.rpp")); }));
    EXPECT_TRUE(eventually([&] { return f.sessions().contains(f.text("Large/new.rpp")); }));
    fs::remove(f.root() / "Large/b.rpp");
    EXPECT_TRUE(eventually([&] { return !f.sessions().contains(f.text("Large/b.rpp")); }));

    // Said once, however often the watcher is rebuilt.
    service.request_watcher_rebuild();
    ASSERT_TRUE(service.wait_until_idle(kPatience));
    std::size_t said = 0;
    for (const auto& line : diagnostics.lines()) {
        if (line.find("rescanning") != std::string::npos) {
            ++said;
            EXPECT_NE(line.find(large.string()), std::string::npos) << line;
            EXPECT_NE(line.find("fs.inotify.max_user_watches"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(said, 1u);
}

TEST(ScanService, ATreeThatLostPartOfItsWatchLaterIsRescannedToo) {
    ScanFixture f;
    f.add_root(f.root());
    auto host = std::make_shared<FakeScanHost>(f.index_path, f.dir / "history");
    auto unwatched = std::make_shared<UnwatchedRoots>();
    auto channel = std::make_shared<platform::WatchChannel>();
    const fs::path inbox = f.dir / "Downloads";
    ScopedDiagnosticsCapture diagnostics;
    channel->send({platform::WatchMessage::Kind::Incomplete, {f.root(), inbox}, {}});
    channel->send({platform::WatchMessage::Kind::Incomplete, {f.root()}, {}});
    channel->close();
    watch_events(channel, host, {inbox}, kQuickBatches, unwatched);
    EXPECT_EQ(unwatched->list(), std::vector<fs::path>{f.root()});
    EXPECT_EQ(diagnostics.lines().size(), 1u);
}

TEST(ScanService, ARootWhosePathCannotBeWalkedIsNotWatchedAndNothingHangs) {
    ScanFixture f;
    f.lib.session("In/a.rpp");
    const std::string cut = f.root().string() + std::string(1, '\0') + "/In";
    f.db.prepare("INSERT INTO roots(path, kind) VALUES (?1, 'library')").bind(1, std::string_view(cut)).run();
    auto host = std::make_shared<FakeScanHost>(f.index_path, f.dir / "history");
    ScopedDiagnosticsCapture diagnostics;
    WatcherSlot slot(kQuickBatches);
    ASSERT_TRUE(returns_in_time([&] { restart_watcher(host, slot); }));
    ASSERT_EQ(diagnostics.lines().size(), 1u);
    EXPECT_EQ(diagnostics.lines()[0],
              "cannot watch " + f.root().string() + "\\0/In: the path does not name one folder");
}

TEST(ScanService, StoppingEndsEveryThreadAndAWalkUnderWay) {
    ScanFixture f;
    for (int i = 0; i < 2000; ++i) f.lib.file("Many/f" + std::to_string(i) + ".wav");
    f.add_root(f.root());
    auto host = std::make_shared<FakeScanHost>(f.index_path, f.dir / "history");
    auto service = std::make_unique<ScanService>(host, quick_timing());
    service->start_monitor();
    service->request_watcher_rebuild();
    service->request_full_scan();
    EXPECT_TRUE(returns_in_time([&] { service.reset(); }));
    EXPECT_EQ(host.use_count(), 1);
}

// What holds the service can wait for it to let the host go without
// dropping it (the application holds the service its host holds).
TEST(ScanService, StopAndJoinLeavesNoThreadHoldingTheHostAndStartsNoMore) {
    ScanFixture f;
    f.lib.session("A/a.rpp");
    f.add_root(f.root());
    auto host = std::make_shared<FakeScanHost>(f.index_path, f.dir / "history");
    ScanService service(host, quick_timing());
    service.start_monitor();
    service.request_watcher_rebuild();
    service.request_full_scan();
    ASSERT_TRUE(host->wait_for(events::kScanStarted));
    ASSERT_TRUE(returns_in_time([&] { service.stop_and_join(); }));
    EXPECT_EQ(host.use_count(), 2);  // the test's and the service's own
    service.start_monitor();
    service.request_watcher_rebuild();
    service.request_full_scan();
    EXPECT_EQ(host.use_count(), 2);
}

}  // namespace
