// The connection pool and the busy count of the application state.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "app/app_state.h"
#include "base/error.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_helpers.h"

namespace tolvane {
namespace {

// Drives AppState through take_pooled_connection and BusyGuard and reads the outcome from
// idle_connections() and busy(). A lease takes an idle connection or opens one, and the end of its
// scope gives it back; a guard raises the busy count for its scope. StateTest cases share this
// fixture, whose folder is declared before the state so that it exists first and is removed last.
// StatePool cases build their own state, because they need a db_path that is locked or cannot be
// opened.
class StateTest : public ::testing::Test {
protected:
    testing::TempDir dir{"state"};
    AppState state{AppPaths::in(dir.path()), open_index_db(dir / "index.sqlite"), "127.0.0.1:31416"};
};

TEST_F(StateTest, OneLeaseMoreThanTheBoundLeavesTheBoundIdle) {
    constexpr int kLeases = static_cast<int>(kMaxIdleConnections) + 1;
    std::barrier all_open(kLeases);
    std::vector<std::thread> tasks;
    for (int i = 0; i < kLeases; ++i) {
        tasks.emplace_back([&] {
            PooledConnection db = take_pooled_connection(state);
            db->prepare("SELECT count(*) FROM roots").step();
            // Without the barrier an early thread could return its connection for a later one to
            // reuse, and the pool would not be offered one more than it keeps.
            all_open.arrive_and_wait();  // every connection open at once
        });
    }
    for (auto& t : tasks) t.join();
    EXPECT_EQ(state.idle_connections(), kMaxIdleConnections);
}

TEST_F(StateTest, TheMostRecentlyReturnedConnectionIsReusedFirst) {
    sqlite3* first = nullptr;
    sqlite3* second = nullptr;
    {
        PooledConnection a = take_pooled_connection(state);
        PooledConnection b = take_pooled_connection(state);
        first = a->handle();
        second = b->handle();
    }  // b goes back first, then a
    PooledConnection again = take_pooled_connection(state);
    EXPECT_EQ(again->handle(), first);
    // Both leases were held at once, so the handles must differ; if they were equal, the check
    // above would say nothing about order.
    EXPECT_NE(first, second);
}

TEST_F(StateTest, AFailingQueryStillReturnsItsConnection) {
    // The throw unwinds the inner block, so db is destroyed and its connection returned before
    // EXPECT_THROW catches the Error.
    EXPECT_THROW(
        {
            PooledConnection db = take_pooled_connection(state);
            db->prepare("SELECT no_such_column FROM roots").step();
        },
        Error);
    EXPECT_EQ(state.idle_connections(), 1u);
}

// The descriptors of this process open on `file`.
int descriptors_on(const std::filesystem::path& file) {
    int count = 0;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        // A descriptor may be closed before its link is read; the failed read gives an empty path,
        // which does not match.
        std::error_code link_ec;
        if (std::filesystem::read_symlink(fd.path(), link_ec) == file) ++count;
    }
    return count;
}

TEST(StatePool, AConnectionBeingOpenedHoldsNoOneElseUp) {
    testing::TempDir dir{"state"};
    AppPaths paths = AppPaths::in(dir.path());
    // The links in /proc hold resolved paths, so db_path must be canonical for descriptors_on to
    // match it.
    paths.db_path = std::filesystem::canonical(dir.path()) / "locked.sqlite";
    AppState state(paths, open_index_db(dir / "index.sqlite"), "");
    // Another connection holds the file's exclusive lock, so an opening
    // waits for it (up to the busy time-out).
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(paths.db_path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
              SQLITE_OK);
    Database holder(raw);
    // In DELETE journal mode an exclusive transaction shuts out readers as well; in WAL mode they
    // would get through and the opening would not wait.
    holder.exec("PRAGMA journal_mode = DELETE; CREATE TABLE t(a); BEGIN EXCLUSIVE; INSERT INTO t VALUES (1);");

    std::atomic<bool> opened{false};
    std::string opening_error;
    std::thread opening([&] {
        opening_error = testing::error_of([&] {
            PooledConnection db = take_pooled_connection(state);
            db->prepare("SELECT count(*) FROM roots").step();
        });
        opened = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (descriptors_on(paths.db_path) < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_EQ(descriptors_on(paths.db_path), 2) << "the opening never started";

    // While the opening waits, the pool answers at once.
    EXPECT_EQ(state.idle_connections(), 0u);
    // Still false, so the count above was answered during the wait, not after it.
    EXPECT_FALSE(opened.load());
    holder.exec("COMMIT");
    opening.join();
    EXPECT_EQ(opening_error, testing::kNoError);
    EXPECT_EQ(state.idle_connections(), 1u);
}

TEST(StatePool, AnUnopenableIndexLeavesThePoolUnchanged) {
    testing::TempDir dir{"state"};
    dir.write_file("blocker", "a file where a folder should be");
    AppPaths paths = AppPaths::in(dir.path());
    // The parent of this path is a regular file, so opening it must fail, while the state itself
    // starts on a working database.
    paths.db_path = dir / "blocker" / "index.sqlite";
    AppState state(paths, open_index_db(dir / "index.sqlite"), "");
    EXPECT_THROW(take_pooled_connection(state), Error);
    EXPECT_EQ(state.idle_connections(), 0u);
}

TEST_F(StateTest, BusyFollowsEveryWayOutOfALongOperation) {
    auto operation = [&](bool fail) {
        BusyGuard busy(state);
        if (fail) throw Error("failed early");
    };
    {
        BusyGuard one(state);
        BusyGuard two(state);
        EXPECT_EQ(state.busy(), 2u);
        // The guard inside the call takes the count from 2 to 3, and unwinding brings it back to
        // 2.
        EXPECT_THROW(operation(true), Error);
        EXPECT_EQ(state.busy(), 2u);
    }
    EXPECT_EQ(state.busy(), 0u);
    operation(false);
    EXPECT_EQ(state.busy(), 0u);
}

}  // namespace
}  // namespace tolvane
