// The delivery archive as Python's zipfile reads it, its name beside earlier
// archives, and what a failure leaves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "core/deliver/delivery_archive.h"
#include "tests/fixtures/failure_text.h"
#include "tests/fixtures/run_tool.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/zip_inspect.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Sets up a delivery folder with two audio files and two sheets. The archive goes beside that
// folder, in Deliverables, so tests can look there for whatever a write leaves behind.
class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip also leaves SetUp, so the members stay empty, and the test body is not run.
        if (!testing::tool_exists("python3")) GTEST_SKIP() << "python3 is needed";
        folder = dir.make_dir("Deliverables/2026-03-14 Stems r1");
        // The second name has a letter outside ASCII, which brings out the UTF-8 name flag in the
        // entry checks.
        for (const auto& [name, content] : std::vector<std::pair<std::string, std::string>>{
                 {"01 Song (Mix).wav", std::string(70000, 'a')}, {"01 Song - B\u00e4ss (Stem).wav", "bass bytes"}}) {
            dir.write_file(folder / name, content);
            FileResult f;
            f.name = name;
            f.path = (folder / name).string();
            files.push_back(f);
        }
        sheets = SheetPaths{dir.write_file(folder / "Delivery sheet.txt", "text sheet\n"),
                            dir.write_file(folder / "Delivery sheet.csv", "file,item\n")};
    }

    fs::path write(std::string_view base = "Night Drive - Stems r1") {
        return write_delivery_archive(folder.parent_path(), base, folder, files, sheets);
    }

    TempDir dir{"archive"};
    fs::path folder;
    std::vector<FileResult> files;
    SheetPaths sheets;
};

TEST_F(ArchiveTest, EntriesInOrderStoredAndDeflatedWithFixedMetadata) {
    const fs::path zip = write();
    EXPECT_EQ(zip, dir / "Deliverables/Night Drive - Stems r1.zip");
    const Json entries = testing::inspect_zip(zip);
    ASSERT_EQ(entries.size(), 4u) << entries.dump();
    // Audio files come first in the order given, then the text sheet and the CSV sheet.
    const std::vector<std::string> names = {"01 Song (Mix).wav", "01 Song - B\u00e4ss (Stem).wav", "Delivery sheet.txt",
                                            "Delivery sheet.csv"};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i]);
        const Json& e = entries[i];
        EXPECT_EQ(e["name"], names[i]);
        // In the ZIP format 0 means stored and 8 means deflated: audio goes in as it is, while the
        // sheets are compressed.
        EXPECT_EQ(e["method"], i < 2 ? 0 : 8);
        // The audio entries carry the ZIP64 field whatever their size; 70000 bytes alone would not
        // call for it.
        EXPECT_EQ(e["local_zip64"], i < 2);
        // The earliest date a ZIP entry can hold. Being fixed, it does not depend on when the
        // files were written.
        EXPECT_EQ(e["date"], Json::array({1980, 1, 1, 0, 0, 0}));
        EXPECT_EQ(e["system"], 3);
        EXPECT_EQ(e["version"], 45);
        EXPECT_EQ(e["mode"], 0100644);
        // Set for the one name that is not plain ASCII.
        EXPECT_EQ(e["utf8"], i == 1);
    }
    EXPECT_EQ(entries[0]["size"], 70000);
    EXPECT_EQ(entries[1]["data"], "bass bytes");
    EXPECT_EQ(entries[2]["data"], "text sheet\n");
    EXPECT_EQ(entries[3]["data"], "file,item\n");
}

// An archive of the same name from an earlier delivery is never touched:
// the new one takes the next free counter.
TEST_F(ArchiveTest, AnEarlierArchiveKeepsItsName) {
    const fs::path first = dir.write_file("Deliverables/Night Drive - Stems r1.zip", "earlier delivery");
    // A folder blocks a name just as a file does. With the plain name and (2) both taken, the new
    // archive becomes (3).
    dir.make_dir("Deliverables/Night Drive - Stems r1 (2).zip");
    const fs::path zip = write();
    EXPECT_EQ(zip, dir / "Deliverables/Night Drive - Stems r1 (3).zip");
    EXPECT_EQ(TempDir::read_file(first), "earlier delivery");
    EXPECT_EQ(testing::inspect_zip(zip).size(), 4u);
}

TEST_F(ArchiveTest, AFailureRemovesOnlyItsOwnHalfArchive) {
    const fs::path earlier = dir.write_file("Deliverables/Night Drive - Stems r1.zip", "earlier delivery");
    // Takes away the second audio file and leaves the first readable, so the write fails on a
    // later entry.
    fs::remove(folder / files[1].name);
    const std::string text = testing::failure_text([&] { write(); });
    EXPECT_EQ(text, "reading " + (folder / files[1].name).string() + ": No such file or directory (os error 2)");
    EXPECT_EQ(TempDir::read_file(earlier), "earlier delivery");
    // The plain name is taken, so (2) is what the failed archive would have been called.
    EXPECT_FALSE(fs::exists(dir / "Deliverables/Night Drive - Stems r1 (2).zip"));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir / "Deliverables")) left.push_back(e.path().filename().string());
    // Directory order is not fixed, so the names are sorted before they are compared. The full
    // list would also show a leftover temporary file.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"2026-03-14 Stems r1", "Night Drive - Stems r1.zip"}));
}

// Tells the child where the parent's temporary directory is, since it starts as a fresh process
// and shares no variables.
constexpr const char* kKillDirEnv = "TOLVANE_ARCHIVE_KILL_DIR";
// Big enough that the child is still writing when it is seen to begin.
constexpr std::size_t kBigFileBytes = 160u << 20;
// The longest the parent waits for the archive to appear. The step below is kept short so that the
// kill lands early in the write.
constexpr std::chrono::seconds kChildWait{60};
constexpr std::chrono::milliseconds kLookStep{1};

// The child's side: one archive of a big file, written until killed.
TEST(ArchiveKillChild, DISABLED_WritesAnArchive) {
    // Being disabled, this test stays out of a normal run, and the parent asks for it by name.
    // Started without the variable, it fails here before it writes.
    const char* root_env = std::getenv(kKillDirEnv);
    ASSERT_NE(root_env, nullptr);
    const fs::path folder = fs::path(root_env) / "Deliverables/2026-03-14 Stems r1";
    FileResult big;
    // Must be the name of the fixture's first file, which the parent has enlarged before starting
    // the child.
    big.name = "01 Song (Mix).wav";
    big.path = (folder / big.name).string();
    write_delivery_archive(folder.parent_path(), "Night Drive - Stems r1", folder, {big},
                           SheetPaths{folder / "Delivery sheet.txt", folder / "Delivery sheet.csv"});
}

// The entries of `folder` other than `except`.
std::vector<fs::path> new_entries(const fs::path& folder, const fs::path& except) {
    std::vector<fs::path> found;
    // With an error code, a folder that cannot be opened gives an empty list and no exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        if (e.path() != except) found.push_back(e.path());
    }
    return found;
}

// A delivery killed while it writes its archive leaves nothing under the
// archive's name: no reader meets a broken archive, and the next run takes
// the name the killed one would have had.
TEST_F(ArchiveTest, AKilledWriteLeavesNoBrokenArchiveUnderItsName) {
    {
        std::ofstream big(folder / files[0].name, std::ios::binary | std::ios::trunc);
        const std::string block(1 << 20, 'k');
        // Writes 160 blocks of 1 MiB over the old content.
        for (std::size_t written = 0; written < kBigFileBytes; written += block.size()) big << block;
    }
    const fs::path deliverables = folder.parent_path();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child starts the test program again instead of going on inside the forked copy. If that
    // fails it leaves through _exit, so no destructor runs and the parent's temporary directory is
    // not removed.
    if (pid == 0) {
        ::setenv(kKillDirEnv, dir.path().c_str(), 1);
        const int null_fd = ::open("/dev/null", O_WRONLY);
        ::dup2(null_fd, 1);
        ::execl("/proc/self/exe", "core_tests", "--gtest_also_run_disabled_tests",
                "--gtest_filter=ArchiveKillChild.DISABLED_WritesAnArchive", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Killed as soon as the archive has begun to grow.
    bool begun = false;
    // Without a deadline, a child that did not start or stopped early would keep the loop going
    // for ever.
    const auto until = std::chrono::steady_clock::now() + kChildWait;
    while (!begun && std::chrono::steady_clock::now() < until) {
        for (const auto& entry : new_entries(deliverables, folder)) {
            std::error_code ec;
            // The entry can be renamed or disappear between listing and measuring; the error code
            // turns that into another look.
            const auto size = fs::file_size(entry, ec);
            if (!ec && size > 0) begun = true;
        }
        if (!begun) std::this_thread::sleep_for(kLookStep);
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    // Waits for the child before the other checks, so a failed one does not leave it behind as a
    // zombie.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(begun);
    // A child that ended by itself would have finished its archive, and the checks below would
    // then prove nothing about a broken one.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the archive was finished before the kill";

    // A leftover is allowed, but under a hidden name that starts with a dot, not under the
    // archive's own.
    for (const auto& entry : new_entries(deliverables, folder)) {
        EXPECT_EQ(entry.filename().native().front(), '.') << entry;
    }
    // Cuts the big file back so that the second write is quick. It must get the plain name with no
    // counter, which shows that the killed run did not use it up.
    fs::resize_file(folder / files[0].name, 70000);
    EXPECT_EQ(write(), deliverables / "Night Drive - Stems r1.zip");
}

TEST(ArchiveName, MadeSafeAsAFileName) {
    EXPECT_EQ(archive_base_name("Night Drive", "Stems", 3), "Night Drive - Stems r3");
    // The slash, the colon and the question mark each become a hyphen, and the spaces stay: "Mix:
    // Final?" gives "Mix- Final-".
    EXPECT_EQ(archive_base_name("A/B", "Mix: Final?", 1), "A-B - Mix- Final- r1");
}

}  // namespace
}  // namespace tolvane
