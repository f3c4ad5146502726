/*
 * Makes, moves and deletes real files under a watched folder and reads what the watcher reports
 * through a channel. The watcher puts messages carrying paths into the channel; the fixture takes
 * them out and collects the paths. Reports arrive some time after the change, so the tests wait
 * for expected paths up to a deadline, and show that something is not reported by waiting for a
 * quiet spell. The last tests use a watcher or a channel alone.
 */
#include "platform/file_watcher.h"

#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "base/error.h"
#include "tests/fixtures/library_builder.h"
#include "tests/fixtures/temp_dir.h"

using namespace tolvane;
using namespace tolvane::platform;
using tolvane::testing::LibraryBuilder;
using tolvane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

constexpr auto kPatience = std::chrono::seconds(3);
// As deep as the walk goes: entries 14 levels below the root are seen,
// folders at that depth are not watched.
constexpr int kDepth = 14;

// The order of the members matters: the folder, the library and the channel must exist before the
// watcher is created in the initializer list. Destruction runs the other way, so the watcher goes
// before the folder it watches is removed.
class Watched : public ::testing::Test {
protected:
    Watched() : lib(dir / "root"), watcher(create_file_watcher(channel)) {
        watcher->watch_recursive(lib.root(), kDepth);
    }

    // Reads changes until every path in `wanted` was reported; false on time-out.
    bool saw(std::set<fs::path> wanted) {
        const auto until = std::chrono::steady_clock::now() + kPatience;
        while (!wanted.empty() && std::chrono::steady_clock::now() < until) {
            WatchMessage message;
            // The short wait brings the loop back to its deadline even when no message comes.
            if (channel->receive_for(std::chrono::milliseconds(100), message) != WatchChannel::Receive::Message) {
                continue;
            }
            for (const auto& path : message.paths) {
                wanted.erase(path);
                seen.insert(path);
            }
        }
        return wanted.empty();
    }
    // Everything reported within `quiet`.
    void drain(std::chrono::milliseconds quiet = std::chrono::milliseconds(300)) {
        WatchMessage message;
        // The wait starts afresh after each message, so this returns only once nothing has come
        // for the whole of `quiet`: two messages 200 ms apart are both read with the default of
        // 300 ms.
        while (channel->receive_for(quiet, message) == WatchChannel::Receive::Message) {
            for (const auto& path : message.paths) seen.insert(path);
        }
    }

    TempDir dir{"watch"};
    LibraryBuilder lib;
    std::shared_ptr<WatchChannel> channel = std::make_shared<WatchChannel>();
    std::unique_ptr<FileWatcher> watcher;
    std::set<fs::path> seen;
};

TEST_F(Watched, CreatingRenamingAndDeletingAreReported) {
    const fs::path song = lib.session("Sub/song.rpp");
    ASSERT_TRUE(saw({lib / "Sub", song}));
    fs::rename(song, lib / "Sub/renamed.rpp");
    ASSERT_TRUE(saw({song, lib / "Sub/renamed.rpp"}));
    fs::remove(lib / "Sub/renamed.rpp");
    ASSERT_TRUE(saw({lib / "Sub/renamed.rpp"}));
}

TEST_F(Watched, AFolderMovedInIsListedAndWatched) {
    LibraryBuilder outside(dir / "outside");
    outside.session("Tree/a/b.rpp");
    // The folder arrives by a single rename, with its contents already inside. The watcher has to
    // list them itself to report a and b.rpp.
    fs::rename(dir / "outside/Tree", lib / "Tree");
    ASSERT_TRUE(saw({lib / "Tree", lib / "Tree/a", lib / "Tree/a/b.rpp"}));
    // A new file two folders down shows that the moved folders are watched too, not just listed
    // once.
    lib.session("Tree/a/c.rpp");
    ASSERT_TRUE(saw({lib / "Tree/a/c.rpp"}));
}

// Builds a relative chain of folders: levels(3) is level0/level1/level2.
fs::path levels(int count) {
    fs::path deep;
    for (int i = 0; i < count; ++i) deep /= "level" + std::to_string(i);
    return deep;
}

TEST_F(Watched, DeepNewFoldersAreWatchedAsTheyAppear) {
    // Thirteen folders put the file at level 14, the deepest at which entries are still seen.
    const fs::path deep = levels(kDepth - 1);
    fs::create_directories(lib / deep);
    // Gives the watcher time to catch up with the new folders before the file is made.
    drain();
    lib.session(deep / "deep.rpp");
    ASSERT_TRUE(saw({lib / deep / "deep.rpp"}));
}

TEST_F(Watched, NothingDeeperThanTheDepthIsWatched) {
    // A folder at the depth is seen appearing but gets no watch of its own:
    // what is made inside it is never reported, what is made beside it is.
    const fs::path at_depth = levels(kDepth);
    fs::create_directories(lib / at_depth);
    ASSERT_TRUE(saw({lib / at_depth}));
    lib.session(at_depth / "too-deep.rpp");
    // Made after the file that is too deep, so once this one has been reported the watcher has had
    // its chance to report the other.
    lib.session(levels(kDepth - 1) / "deep-enough.rpp");
    ASSERT_TRUE(saw({lib / levels(kDepth - 1) / "deep-enough.rpp"}));
    drain();
    EXPECT_FALSE(seen.contains(lib / at_depth / "too-deep.rpp"));
}

TEST_F(Watched, LinksBelowTheRootAreNotFollowed) {
    LibraryBuilder outside(dir / "outside");
    outside.folder("Target");
    lib.link("to-target", dir / "outside/Target");
    // The link itself may be reported when it is made; that is read and cleared first, so that
    // anything seen later would come from inside the target.
    drain();
    seen.clear();
    outside.session("Target/x.rpp");
    drain();
    EXPECT_TRUE(seen.empty());
}

TEST_F(Watched, DroppingTheWatcherDeliversWhatWasQueuedThenCloses) {
    lib.session("late.rpp");
    // Leaves time for the change to reach the queue before the watcher goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    watcher.reset();
    WatchMessage message;
    bool got_late = false;
    WatchChannel::Receive r;
    // The fixture still holds the channel, so it can be read after the watcher is gone: first the
    // queued messages, then Closed in place of a time-out.
    while ((r = channel->receive_for(std::chrono::seconds(1), message)) == WatchChannel::Receive::Message) {
        for (const auto& path : message.paths) got_late = got_late || path == lib / "late.rpp";
    }
    EXPECT_TRUE(got_late);
    EXPECT_EQ(r, WatchChannel::Receive::Closed);
}

TEST(FileWatcher, AMissingFolderCannotBeWatched) {
    TempDir dir("watch");
    auto watcher = create_file_watcher(std::make_shared<WatchChannel>());
    EXPECT_THROW(watcher->watch_recursive(dir / "missing", kDepth), Error);
}

TEST(FileWatcher, APathWithANulCharacterIsRefusedAtOnce) {
    // The system would read it only up to the NUL: every folder below it
    // would name the same folder again, without end.
    TempDir dir("watch");
    LibraryBuilder lib(dir / "root");
    lib.folder("a/b");
    auto watcher = create_file_watcher(std::make_shared<WatchChannel>());
    // The string is built with its length, so the NUL stays in the middle of the path and "/x"
    // follows it.
    const fs::path cut(lib.root().string() + std::string(1, '\0') + "/x");
    EXPECT_THROW(watcher->watch_recursive(cut, kDepth), Error);
}

TEST(FileWatcher, AStopEndsAWaitForTheNextMessage) {
    WatchChannel channel;
    std::stop_source stop;
    // Declared after the stop source it uses, so it is joined before that source is destroyed.
    std::jthread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop.request_stop();
    });
    WatchMessage message;
    // The hour is far beyond the 50 ms of the stopper, so a stop that went unnoticed would show as
    // a hanging test.
    EXPECT_EQ(channel.receive_for(std::chrono::hours(1), message, stop.get_token()), WatchChannel::Receive::Stopped);
}

}  // namespace
