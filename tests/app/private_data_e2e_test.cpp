// The index and the folders DAWs talk through are the user's alone, as the
// real executable leaves them: other local users can neither read the
// library's paths and notes nor plant requests for a DAW.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/app/ipc_expect.h"
#include "tests/app/test_host.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

unsigned mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The usual umask, which leaves what a program creates readable by all,
// for as long as the test runs.
class OpenUmask : public ::testing::Test {
protected:
    void SetUp() override { before_ = ::umask(022); }
    void TearDown() override { ::umask(before_); }

    TempDir home{"private-data"};
    fs::path data = home / "app.tolvane.desktop";

private:
    mode_t before_ = 0;
};

TEST_F(OpenUmask, AFirstStartMakesTheDataFolderTheIndexAndTheBridgesTheUsersAlone) {
    const fs::path user_library = home.make_dir("User Library");
    const testing::TestHost host(home.path());
    ASSERT_TRUE(host.ok("app_info").is_object()) << host.errors();
    EXPECT_EQ(host.ok("install_ableton_script", {{"userLibrary", user_library.string()}}),
              (user_library / "Remote Scripts" / "Tolvane" / "__init__.py").string());

    EXPECT_EQ(mode_of(data), 0700u);
    EXPECT_EQ(mode_of(data / "index.sqlite"), 0600u);
    for (const char* side : {"index.sqlite-wal", "index.sqlite-shm"}) {
        if (fs::exists(data / side)) {
            EXPECT_EQ(mode_of(data / side), 0600u) << side;
        }
    }
    for (const char* folder : {"bridge", "bridge/reaper", "bridge/reaper/commands", "bridge/reaper/results",
                               "bridge/ableton", "bridge/ableton/commands", "bridge/ableton/results"}) {
        EXPECT_EQ(mode_of(data / folder), 0700u) << folder;
    }
}

TEST_F(OpenUmask, AStartClosesADataFolderAndIndexAnOlderBuildLeftOpen) {
    fs::create_directories(data);
    fs::permissions(data, fs::perms(0755), fs::perm_options::replace);
    { const testing::TestHost first(home.path()); }
    fs::permissions(data, fs::perms(0755), fs::perm_options::replace);
    fs::permissions(data / "index.sqlite", fs::perms(0644), fs::perm_options::replace);

    const testing::TestHost host(home.path());
    ASSERT_TRUE(host.ok("app_info").is_object()) << host.errors();
    EXPECT_EQ(mode_of(data), 0700u);
    EXPECT_EQ(mode_of(data / "index.sqlite"), 0600u);
}

}  // namespace
}  // namespace tolvane
