/*
 * Checks renaming without replacing, and appending to a file with syncing. The rename tests run
 * against two functions, the regular one and its fallback, which must behave alike; both report
 * through an error code, where false means success. The append and folder sync functions throw
 * Error instead. Results are read back from a temporary folder, and the test across volumes also
 * needs /dev/shm on another device.
 */
#include "platform/fs_ops.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "base/error.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

using RenameFn = std::function<std::error_code(const fs::path&, const fs::path&)>;

struct RenameCase {
    const char* name;
    RenameFn rename;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RenameCase. Failures then show the name of the form instead of raw bytes.
void PrintTo(const RenameCase& c, std::ostream* os) { *os << c.name; }

class RenameNoReplace : public ::testing::TestWithParam<RenameCase> {};

TEST_P(RenameNoReplace, MovesFilesFoldersAndLinksToFreeNames) {
    TempDir dir("rename");
    auto file = dir.write_file("a.txt", "alpha");
    auto folder = dir.make_dir("tree");
    dir.write_file("tree/inner/b.txt", "beta");
    // The link dangles until the first rename below creates a-moved.txt. From then on, a rename
    // that followed links would move that file instead of the link.
    fs::create_symlink("a-moved.txt", dir / "link");

    ASSERT_FALSE(GetParam().rename(file, dir / "a-moved.txt"));
    ASSERT_FALSE(GetParam().rename(folder, dir / "tree-moved"));
    ASSERT_FALSE(GetParam().rename(dir / "link", dir / "link-moved"));

    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(TempDir::read_file(dir / "a-moved.txt"), "alpha");
    EXPECT_EQ(TempDir::read_file(dir / "tree-moved/inner/b.txt"), "beta");
    EXPECT_TRUE(fs::is_symlink(dir / "link-moved"));
    EXPECT_EQ(fs::read_symlink(dir / "link-moved"), "a-moved.txt");
}

TEST_P(RenameNoReplace, NeverReplacesWhatIsAtTheTarget) {
    TempDir dir("rename");
    auto from = dir.write_file("from.txt", "new");
    auto file_target = dir.write_file("to.txt", "old");
    auto folder = dir.make_dir("folder");
    auto empty_target = dir.make_dir("empty");

    EXPECT_EQ(GetParam().rename(from, file_target), std::errc::file_exists);
    // An empty folder would be replaced by a plain rename of a folder.
    EXPECT_EQ(GetParam().rename(folder, empty_target), std::errc::file_exists);

    // A refused rename must leave both sides as they were, not just the target.
    EXPECT_EQ(TempDir::read_file(from), "new");
    EXPECT_EQ(TempDir::read_file(file_target), "old");
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(empty_target));
}

TEST_P(RenameNoReplace, ReportsAMissingSourceAndLeavesNoReservation) {
    TempDir dir("rename");
    // The target is free here, so the error can only be about the source. A form that first claims
    // the target name has to give it up again.
    EXPECT_EQ(GetParam().rename(dir / "missing", dir / "target"), std::errc::no_such_file_or_directory);
    EXPECT_FALSE(fs::exists(dir / "target"));
}

// The last argument turns the case name into the test's suffix, so names must be unique and hold
// only characters GoogleTest allows there.
INSTANTIATE_TEST_SUITE_P(BothForms, RenameNoReplace,
                         ::testing::Values(RenameCase{"system", platform::rename_no_replace},
                                           RenameCase{"fallback", platform::rename_no_replace_fallback}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(RenameNoReplaceAcrossVolumes, SaysSoAndLeavesBothSidesAlone) {
    if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no second volume here";
    struct stat tmp_st {
    }, shm_st{};
    TempDir dir("rename");
    // Equal device numbers mean one volume, where the rename would simply succeed and prove
    // nothing.
    if (::stat(dir.path().c_str(), &tmp_st) != 0 || ::stat("/dev/shm", &shm_st) != 0 ||
        tmp_st.st_dev == shm_st.st_dev) {
        GTEST_SKIP() << "/dev/shm is on the same volume";
    }
    auto from = dir.write_file("f.txt", "x");
    // The name is built from the temporary folder's own name, since /dev/shm is shared with other
    // programs.
    fs::path to = fs::path("/dev/shm") / (dir.path().filename().string() + "-target");
    for (const auto& rename : {RenameFn(platform::rename_no_replace), RenameFn(platform::rename_no_replace_fallback)}) {
        // Neither form may fall back to copying: the caller gets the error, the source stays and
        // no target appears.
        EXPECT_EQ(rename(from, to), std::errc::cross_device_link);
        EXPECT_TRUE(fs::exists(from));
        EXPECT_FALSE(fs::exists(to));
    }
}

TEST(DurableAppendFile, AppendsAfterWhatIsThereAndSyncs) {
    TempDir dir("append");
    auto file = dir.write_file("p.pending", "first\n");
    {
        platform::DurableAppendFile out(file);
        out.append("second\n");
        out.sync();
        out.append("");
        out.sync();
    }
    EXPECT_EQ(TempDir::read_file(file), "first\nsecond\n");
    platform::sync_folder(dir.path());
    // The file may be new, but its folder must exist: nothing creates missing parents.
    EXPECT_THROW(platform::DurableAppendFile(dir / "missing-folder/x"), Error);
    EXPECT_THROW(platform::sync_folder(dir / "missing-folder"), Error);
}

}  // namespace
}  // namespace tolvane
