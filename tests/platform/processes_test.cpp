// The process table as /proc shows it: names, argv[0] and start times.
#include "platform/processes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/clock.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/daw_process.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

std::optional<platform::ProcessInfo> listed(int pid) {
    const auto all = platform::list_processes();
    const auto found = std::find_if(all.begin(), all.end(), [&](const auto& p) { return p.pid == pid; });
    if (found == all.end()) return std::nullopt;
    return *found;
}

TEST(Processes, OwnProcessWithItsStartTime) {
    const int own = platform::own_process_id();
    const auto me = listed(own);
    ASSERT_TRUE(me);
    EXPECT_EQ(me->name, "platform_tests");
    EXPECT_FALSE(me->argv0_name) << "argv[0] names the same file";
    EXPECT_LE(me->start_secs, unix_seconds());
    EXPECT_GT(me->start_secs, unix_seconds() - 24 * 3600) << "started by this test run";
    EXPECT_EQ(platform::read_process(own), me);
}

TEST(Processes, NamesByExecutableAndByArgv0) {
    testing::TempDir dir("processes");
    testing::DawProcess reaper(dir / "bin", "reaper");
    testing::DawProcess wine(dir / "wine", "wine64-preloader", "C:\\Program Files\\REAPER\\REAPER.exe");
    const auto plain = listed(reaper.pid());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->name, "reaper");
    EXPECT_FALSE(plain->argv0_name);
    const auto windows = platform::read_process(wine.pid());
    ASSERT_TRUE(windows);
    EXPECT_EQ(windows->name, "wine64-preloader");
    EXPECT_EQ(windows->argv0_name, "REAPER.exe");
    EXPECT_GE(windows->start_secs, plain->start_secs - 1);
}

TEST(Processes, DeletedExecutableKeepsItsName) {
    testing::TempDir dir("processes-deleted");
    testing::DawProcess audacity(dir / "bin", "audacity");
    fs::remove(dir / "bin" / "audacity");
    const auto found = platform::read_process(audacity.pid());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "audacity");
}

TEST(Processes, EndedProcessIsGone) {
    testing::TempDir dir("processes-ended");
    testing::DawProcess ended(dir / "bin", "ardour8");
    const int pid = ended.pid();
    ended.stop();
    EXPECT_FALSE(platform::read_process(pid));
    EXPECT_FALSE(listed(pid));
    EXPECT_FALSE(platform::read_process(0));
    EXPECT_FALSE(platform::read_process(-5));
}

}  // namespace
}  // namespace tolvane
