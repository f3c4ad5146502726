/*
 * Exercises the folder watcher against real files on disk, with a fake host that records the
 * events and calls it receives. The fixture indexes a small library first, so whatever arrives
 * after start() comes from a change the test makes. Tests then wait for a host event or poll the
 * index, because batches are processed on another thread. The test of the consumer runs it
 * directly on the test's own thread over a channel filled in advance, and the name filter is
 * tested as a plain function.
 */
#include "core/scan/watcher.h"

#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "core/journal/snapshots.h"
#include "core/scan/root_walk.h"
#include "platform/random.h"
#include "tests/core/scan_fake_host.h"
#include "tests/core/scan_test_support.h"
#include "tests/fixtures/unplugged_drive.h"

using namespace tolvane;
using namespace tolvane::testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class WatcherTest : public ::testing::Test {
protected:
    // Runs before any watcher exists, so the initial rows are in the index without an event having
    // been announced. Subclasses pass other timings to decide when a batch may end.
    explicit WatcherTest(BatchTiming timing = kQuickBatches) : slot(timing) {
        f.lib.project("Album", sample_project_meta(album_id, "Album"));
        f.lib.session("Album/Sessions/01 Intro/a.rpp");
        f.lib.session("Loose/keep.rpp");
        f.add_root(f.root());
        index_root(f.db, f.root(), unix_seconds(), walk_always_continues);
    }
    ~WatcherTest() override {
        // Dropping the watcher lets its consumer finish the open batch; wait
        // for it, so that it does not write into the folder being removed.
        slot.clear();
        // The host is shared with the consumer, so a use count above one means that somebody
        // besides this fixture still holds it. The deadline keeps a stuck consumer from hanging
        // the test run.
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (host.use_count() > 1 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    }

    // A second call on the same slot replaces the running watcher, which is how the rebuild test
    // uses it.
    void start() { restart_watcher(host, slot); }
    bool indexed(const fs::path& relative) { return f.sessions().contains(f.text(relative)); }
    // Waits for the next "index-changed" after those seen so far.
    bool next_index_changed() { return host->wait_for(kEventIndexChanged, ++index_changes_seen); }

    // Declared first because the host is built from its paths, and so destroyed last, after the
    // slot and the fixture's hold on the host are gone.
    ScanFixture f;
    std::shared_ptr<FakeScanHost> host = std::make_shared<FakeScanHost>(f.index_path, f.dir / "history");
    WatcherSlot slot;
    const std::string album_id = uuid_v4_hyphenated();
    // Only next_index_changed() advances this count; waiting on the host directly leaves it as it
    // is.
    std::size_t index_changes_seen = 0;
};

TEST_F(WatcherTest, CreatingSavingRenamingAndDeletingSessionsKeepTheIndexCurrent) {
    start();
    const fs::path song = f.root() / "Album/Sessions/02 Verse/song.rpp";
    const fs::path renamed = f.root() / "Album/Sessions/02 Verse/song_v002.rpp";
    // Each change shows in the index and is announced.
    auto step = [&](const std::function<void()>& change, const std::function<bool()>& done) {
        // Read before the change is made, so an event that arrives while the index is still being
        // polled counts towards the wait below.
        const std::size_t before = host->count(kEventIndexChanged);
        change();
        EXPECT_TRUE(eventually(done));
        EXPECT_TRUE(host->wait_for(kEventIndexChanged, before + 1));
    };
    // The folder "02 Verse" does not exist when the watcher starts, so this step also covers a
    // session saved into a brand new folder.
    step([&] { f.lib.session("Album/Sessions/02 Verse/song.rpp"); },
         [&] { return f.sessions().contains(song.string()); });
    EXPECT_EQ(f.sessions().at(song.string()).project_id, album_id);
    EXPECT_EQ(f.sessions().at(song.string()).unit_folder, "02 Verse");
    // The save left a snapshot in the project's history.
    EXPECT_TRUE(eventually([&] { return list_snapshots(song, f.dir / "history").size() == 1; }));

    step([&] { std::ofstream(song, std::ios::app) << "  SAMPLERATE 48000\n"; },
         [&] { return f.sessions().at(song.string()).size == fs::file_size(song); });
    // Both halves matter: a rename has to drop the old row as well as add the new one.
    step([&] { fs::rename(song, renamed); },
         [&] { return !f.sessions().contains(song.string()) && f.sessions().contains(renamed.string()); });
    // The version comes from the file name, where the suffix _v002 reads as 2.
    EXPECT_EQ(f.sessions().at(renamed.string()).version, 2u);
    step([&] { fs::remove(renamed); }, [&] { return !f.sessions().contains(renamed.string()); });
}

class BurstWatcherTest : public WatcherTest {
protected:
    // A quiet time far above the gaps between the saves.
    BurstWatcherTest()
        : WatcherTest(
              {std::chrono::milliseconds(500), std::chrono::milliseconds(3000), std::chrono::milliseconds(20000)}) {}
};

TEST_F(BurstWatcherTest, ABurstOfSavesIsOneBatchAndTemporaryNamesAreIgnored) {
    start();
    const fs::path song = f.root() / "Loose/burst.rpp";
    // Five saves 20 ms apart span about 100 ms, well inside the 500 ms quiet time, so no gap is
    // long enough to end the batch early.
    for (int i = 0; i < 5; ++i) {
        std::ofstream(song, std::ios::trunc) << "save " << i;
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(next_index_changed());
    // Twice the quiet time, enough for a wrongly split second batch to announce itself before the
    // count is checked.
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(host->count(kEventIndexChanged), 1u);
    EXPECT_TRUE(indexed("Loose/burst.rpp"));

    f.lib.file("Loose/burst.rpp-bak", "x");
    f.lib.file("Loose/take.TMP", "x");
    f.lib.file("Loose/.DS_Store", "x");
    // Nothing is expected to happen, so there is no event to wait for; the sleep outlasts the
    // quiet time instead.
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(host->count(kEventIndexChanged), 1u);
}

TEST_F(WatcherTest, NewFoldersAndTheirContentsAreIndexed) {
    start();
    LibraryBuilder outside(f.dir / "outside");
    outside.project("Copied", sample_project_meta(uuid_v4_hyphenated(), "Copied"));
    outside.session("Copied/Sessions/01 A/x.rpp");
    // One rename brings in the whole tree at once, so the session inside has to be found by
    // looking into the new folder.
    fs::rename(f.dir / "outside/Copied", f.root() / "Copied");
    EXPECT_TRUE(eventually([&] { return indexed("Copied/Sessions/01 A/x.rpp"); }));
    EXPECT_TRUE(f.project_id_at(f.root() / "Copied"));
    EXPECT_TRUE(host->wait_for(kEventIndexChanged));

    f.lib.session("Copied/Sessions/01 A/y.rpp");  // the moved-in folder is watched too
    EXPECT_TRUE(eventually([&] { return indexed("Copied/Sessions/01 A/y.rpp"); }));
}

TEST_F(WatcherTest, ARootWhoseFolderIsEmptiedKeepsItsRows) {
    ScopedUnpluggedDrive drive(f.root());  // where a drive is mounted, but none is now
    start();
    // The comparison below covers whole rows, so a row that was kept but altered would fail too.
    const auto before = f.sessions();
    fs::remove_all(f.root() / "Album");
    fs::remove_all(f.root() / "Loose");
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(f.sessions(), before);
}

TEST_F(WatcherTest, AnEmptiedRootAnywhereElseLosesItsRows) {
    // The same deletions as in the test above, but without the simulated mount point: here an
    // empty root means the sessions are really gone.
    start();
    fs::remove_all(f.root() / "Album");
    fs::remove_all(f.root() / "Loose");
    EXPECT_TRUE(eventually([&] { return f.sessions().empty(); }));
}

TEST_F(WatcherTest, InboxFoldersOutsideTheRootsAreWatchedToo) {
    // Set before start(), since the watcher is built from what the host reports.
    host->inbox = {f.dir / "Downloads"};
    fs::create_directories(f.dir / "Downloads/.partial");
    start();
    f.lib.file("../Downloads/.partial/chunk", "x");  // hidden: no re-index, but the inbox changed
    ASSERT_TRUE(host->wait_for(kEventInboxChanged));
    EXPECT_EQ(host->count(kEventIndexChanged), 0u);

    LibraryBuilder(f.dir / "Downloads").session("sent.rpp");
    // The number is a total since the host was made: the hidden file gave the first event, this
    // session gives the second.
    ASSERT_TRUE(host->wait_for(kEventInboxChanged, 2));
    ASSERT_TRUE(host->wait_for(kEventIndexChanged));
    EXPECT_TRUE(f.sessions().contains((f.dir / "Downloads/sent.rpp").string()));
}

TEST_F(WatcherTest, SavedProjectSessionsAreQueuedForBackupAndDueBackupsStart) {
    host->backup_targets = true;
    host->due = {"due-project"};
    start();
    f.lib.session("Album/Sessions/01 Intro/b.rpp");
    ASSERT_TRUE(next_index_changed());
    const std::vector<std::string> queued = host->queued;
    ASSERT_FALSE(queued.empty());
    // One save may queue its project more than once, so the test asks for at least one entry and
    // for no other project.
    for (const auto& id : queued) EXPECT_EQ(id, album_id);
    EXPECT_EQ(host->started, std::vector<std::string>{"due-project"});
}

// With 20 second timings no batch ends by itself within the test, so an index change can only come
// from closing the channel.
class SlowWatcherTest : public WatcherTest {
protected:
    SlowWatcherTest()
        : WatcherTest(
              {std::chrono::milliseconds(20000), std::chrono::milliseconds(20000), std::chrono::milliseconds(20000)}) {}
};

TEST_F(SlowWatcherTest, ARebuildProcessesTheOpenBatchInsteadOfDroppingIt) {
    start();
    f.lib.session("Loose/just-saved.rpp");
    std::this_thread::sleep_for(300ms);  // the change waits in the open batch
    EXPECT_FALSE(indexed("Loose/just-saved.rpp"));
    start();  // the rebuild closes the old consumer's channel
    // The 3 second limit is far below the batch timings, so a consumer that merely waited them out
    // would fail here.
    ASSERT_TRUE(host->wait_for(kEventIndexChanged, 1, std::chrono::milliseconds(3000)));
    EXPECT_TRUE(indexed("Loose/just-saved.rpp"));
}

TEST(WatchConsumer, AnOverflowRescansTheRootsAndAClosedChannelStillProcessesItsBatch) {
    ScanFixture f;
    // The root is registered but not indexed, so the row checked at the end must come from the
    // consumer's own work.
    f.add_root(f.root());
    auto host = std::make_shared<FakeScanHost>(f.index_path, f.dir / "history");
    auto channel = std::make_shared<platform::WatchChannel>();
    const fs::path song = f.lib.session("Loose/late.rpp");
    // All messages are queued and the channel is closed before the consumer starts, so the call
    // below drains them and returns without a second thread.
    channel->send({platform::WatchMessage::Kind::Overflow, {}, {}});
    channel->send({platform::WatchMessage::Kind::Error, {}, "queue trouble"});
    // The same path twice in one message, as a repeated notification would give.
    channel->send({platform::WatchMessage::Kind::Change, {song, song}, {}});
    channel->close();
    // Long timings: only the closing of the channel ends this batch.
    watch_events(
        channel, host, {},
        {std::chrono::milliseconds(60000), std::chrono::milliseconds(60000), std::chrono::milliseconds(60000)});
    EXPECT_EQ(host->full_scans, 1);
    EXPECT_TRUE(f.sessions().contains(song.string()));
    // The overflow, the error and the change together end in a single announcement.
    EXPECT_EQ(host->event_names(), std::vector<std::string>{"index-changed"});
}

TEST(IgnoredChanges, NamesAreComparedLowerCased) {
    for (const char* name :
         {"Mix.RPP-BAK", "peaks.REAPEAKS", "take.TMP", "a.rpp-undo", "x.tolvane-partial", ".DS_Store"}) {
        EXPECT_TRUE(is_ignored_change(fs::path("/lib") / name)) << name;
    }
    // The near misses: ".DS_Store" counts only as the whole name, not as an ending, and "tmp"
    // without a dot is not an extension.
    for (const char* name : {"notes.ds_store", "song.rpp", "tmp"}) {
        EXPECT_FALSE(is_ignored_change(fs::path("/lib") / name)) << name;
    }
}

}  // namespace
