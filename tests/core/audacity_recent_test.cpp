// Audacity's most recent project from its configuration files: the
// [RecentFiles] section's rules, and the newest of Audacity's places.
#include <gtest/gtest.h>

#include "core/connect/audacity/audacity_recent.h"
#include "tests/fixtures/file_stamps.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

TEST(AudacityRecentFiles, TakesTheLowestNumberedEntryOfTheSection) {
    struct Case {
        std::string what;
        std::string text;
        std::optional<std::string> path;
    };
    // The number decides, not the position. `file+2` and `file02` both mean 2, so the earlier line
    // stands. 4294967295 is the largest 32-bit number and is taken; 4294967296 does not fit and
    // its line is dropped instead of wrapping to 0. An empty value such as `file1=` leaves the
    // choice to the next number.
    const std::vector<Case> cases = {
        {"file1 wins, in any order", "[RecentFiles]\nfile2=/b.aup3\nfile1=/a.aup3\n", "/a.aup3"},
        {"doubled backslashes", "[RecentFiles]\r\nfile1 = C:\\\\Users\\\\me\\\\Song.aup3 \r\n",
         "C:\\Users\\me\\Song.aup3"},
        {"section and key case", "[recentfiles]\nFILE3=/c.aup3\nFile7=/g.aup3\n", "/c.aup3"},
        {"a plus sign and the first of equal numbers", "[RecentFiles]\nfile+2=/p.aup3\nfile02=/q.aup3\n", "/p.aup3"},
        {"keys of other forms and empty values",
         "[RecentFiles]\nfile=/x\nfiles1=/y\nfile1=\nfile-1=/z\nno equals\n"
         "file4294967296=/big\nfile4294967295=/max\n",
         "/max"},
        {"other sections and lines before any",
         "file1=/none\n[Recent]\nfile1=/other\n[RecentFiles]\n"
         "  file5=/five  \n[Next]\nfile1=/after\n",
         "/five"},
        {"an empty section", "[RecentFiles]\n[Other]\nfile1=/x\n", std::nullopt},
        {"no section", "", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = recent_files_first(c.text);
        // Compared as strings, with nullopt standing for no entry, so a mismatch prints readable
        // text.
        EXPECT_EQ(got ? std::optional<std::string>(got->string()) : std::nullopt, c.path) << c.what;
    }
}

class AudacityRecent : public ::testing::Test {
protected:
    testing::TempDir dir{"audacity-recent"};
    HomeEnv home{dir / "home", dir / "roaming", std::nullopt};

    // `place` has to lie below `dir`, since write_file is given a path relative to it. A second
    // call for the same place overwrites the file.
    fs::path config(const fs::path& place, const fs::path& project, std::int64_t time) {
        const fs::path file = dir.write_file(fs::relative(place, dir.path()) / "audacity.cfg",
                                             "[RecentFiles]\nfile1=" + project.string() + "\n");
        testing::set_modified_secs(file, time);
        return file;
    }
};

TEST_F(AudacityRecent, ReadsTheNewestConfigurationAndChecksTheProjectIsThere) {
    const fs::path song = dir.write_file("Song.aup3", "");
    const fs::path older = dir.write_file("Older.aup3", "");
    EXPECT_EQ(find_audacity_recent(home), std::nullopt);

    config(home.home / ".config" / "audacity", older, 1'700'000'000);
    config(home.home / ".audacity-data", song, 1'700'000'100);
    // Both files exist; the one stamped 100 s later decides.
    EXPECT_EQ(find_audacity_recent(home), (RecentProject{song, 1'700'000'100}));
    // On equal times the later place wins; the roaming folder comes last.
    config(*home.app_data / "audacity", older, 1'700'000'100);
    EXPECT_EQ(find_audacity_recent(home), (RecentProject{older, 1'700'000'100}));
    // A project that is gone gives none; a folder counts as there.
    config(*home.app_data / "audacity", dir / "Gone.aup3", 1'700'000'200);
    // The newest configuration decides alone: the older ones still name projects that exist, but
    // they are not fallen back on.
    EXPECT_EQ(find_audacity_recent(home), std::nullopt);
    config(*home.app_data / "audacity", dir.path(), 1'700'000'300);
    EXPECT_EQ(find_audacity_recent(home), (RecentProject{dir.path(), 1'700'000'300}));
    // A folder named like the file is no configuration.
    fs::create_directories(home.home / "Library" / "Application Support" / "audacity" / "audacity.cfg");
    // The new folder's own time is the present, so it would win over the stamped files if it
    // counted.
    EXPECT_EQ(find_audacity_recent(home), (RecentProject{dir.path(), 1'700'000'300}));
    // Text that is not UTF-8 does not read.
    const fs::path bad = config(*home.app_data / "audacity", song, 1'700'000'400);
    dir.write_file(fs::relative(bad, dir.path()), "[RecentFiles]\nfile1=\xff\xfe\n");
    // The rewrite changed the file's time, so it is stamped again to stay the newest.
    testing::set_modified_secs(bad, 1'700'000'400);
    // Unreadable text in the newest file gives nothing, again without turning to an older one.
    EXPECT_EQ(find_audacity_recent(home), std::nullopt);
}

}  // namespace
}  // namespace tolvane
