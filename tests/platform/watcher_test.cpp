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

class Watched : public ::testing::Test {
protected:
    Watched() : lib(dir / "root"), watcher(create_file_watcher(channel)) { watcher->watch_recursive(lib.root()); }

    // Reads changes until every path in `wanted` was reported; false on time-out.
    bool saw(std::set<fs::path> wanted) {
        const auto until = std::chrono::steady_clock::now() + kPatience;
        while (!wanted.empty() && std::chrono::steady_clock::now() < until) {
            WatchMessage message;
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
    fs::rename(dir / "outside/Tree", lib / "Tree");
    ASSERT_TRUE(saw({lib / "Tree", lib / "Tree/a", lib / "Tree/a/b.rpp"}));
    lib.session("Tree/a/c.rpp");
    ASSERT_TRUE(saw({lib / "Tree/a/c.rpp"}));
}

TEST_F(Watched, DeepNewFoldersAreWatchedAsTheyAppear) {
    fs::path deep;
    for (int i = 0; i < 20; ++i) deep /= "level" + std::to_string(i);
    fs::create_directories(lib / deep);
    drain();
    lib.session(deep / "deep.rpp");
    ASSERT_TRUE(saw({lib / deep / "deep.rpp"}));
}

TEST_F(Watched, LinksBelowTheRootAreNotFollowed) {
    LibraryBuilder outside(dir / "outside");
    outside.folder("Target");
    lib.link("to-target", dir / "outside/Target");
    drain();
    seen.clear();
    outside.session("Target/x.rpp");
    drain();
    EXPECT_TRUE(seen.empty());
}

TEST_F(Watched, DroppingTheWatcherDeliversWhatWasQueuedThenCloses) {
    lib.session("late.rpp");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    watcher.reset();
    WatchMessage message;
    bool got_late = false;
    WatchChannel::Receive r;
    while ((r = channel->receive_for(std::chrono::seconds(1), message)) == WatchChannel::Receive::Message) {
        for (const auto& path : message.paths) got_late = got_late || path == lib / "late.rpp";
    }
    EXPECT_TRUE(got_late);
    EXPECT_EQ(r, WatchChannel::Receive::Closed);
}

TEST(FileWatcher, AMissingFolderCannotBeWatched) {
    TempDir dir("watch");
    auto watcher = create_file_watcher(std::make_shared<WatchChannel>());
    EXPECT_THROW(watcher->watch_recursive(dir / "missing"), Error);
}

}  // namespace
