// The connection pool and the busy count of the application state.
#include <gtest/gtest.h>

#include <barrier>
#include <stdexcept>
#include <thread>

#include "app/app_state.h"
#include "base/error.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

class StateTest : public ::testing::Test {
protected:
    testing::TempDir dir{"state"};
    AppState state{AppPaths::in(dir.path()), open_index_db(dir / "index.sqlite"), "127.0.0.1:31416"};
};

TEST_F(StateTest, FiveConcurrentLeasesLeaveFourIdle) {
    std::barrier all_open(5);
    std::vector<std::thread> tasks;
    for (int i = 0; i < 5; ++i) {
        tasks.emplace_back([&] {
            PooledConnection db = take_pooled_connection(state);
            db->prepare("SELECT count(*) FROM roots").step();
            all_open.arrive_and_wait();  // five connections open at once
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
    EXPECT_NE(first, second);
}

TEST_F(StateTest, AFailingQueryStillReturnsItsConnection) {
    EXPECT_THROW(
        {
            PooledConnection db = take_pooled_connection(state);
            db->prepare("SELECT no_such_column FROM roots").step();
        },
        Error);
    EXPECT_EQ(state.idle_connections(), 1u);
}

TEST(StatePool, AnUnopenableIndexLeavesThePoolUnchanged) {
    testing::TempDir dir{"state"};
    dir.write_file("blocker", "a file where a folder should be");
    AppPaths paths = AppPaths::in(dir.path());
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
        EXPECT_THROW(operation(true), Error);
        EXPECT_EQ(state.busy(), 2u);
    }
    EXPECT_EQ(state.busy(), 0u);
    operation(false);
    EXPECT_EQ(state.busy(), 0u);
}

}  // namespace
}  // namespace tolvane
