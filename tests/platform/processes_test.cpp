// The process table as /proc shows it: names, argv[0] and start times; and
// the tests' own table, read in its place.
#include "platform/processes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/daw_process.h"
#include "tests/support/named_process.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// Searches a fresh listing on each call, so the result reflects the table at that moment; a
// process that is not listed gives nullopt.
std::optional<platform::ProcessInfo> listed(int pid) {
    const auto all = platform::list_processes();
    const auto found = std::find_if(all.begin(), all.end(), [&](const auto& p) { return p.pid == pid; });
    if (found == all.end()) return std::nullopt;
    return *found;
}

// The bounds on the start time catch a wrong unit or epoch: it may not lie in the future nor more
// than a day back. The last check holds the single read and the listing to the same result, field
// for field.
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
    testing::NamedProcess reaper(dir / "bin", "reaper");
    // The executable and argv[0] differ here, so both names are reported. The Windows path is cut
    // at its backslashes, leaving REAPER.exe, although the test runs on Linux.
    testing::NamedProcess wine(dir / "wine", "wine64-preloader", "C:\\Program Files\\REAPER\\REAPER.exe");
    const auto plain = listed(reaper.pid());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->name, "reaper");
    EXPECT_FALSE(plain->argv0_name);
    const auto windows = platform::read_process(wine.pid());
    ASSERT_TRUE(windows);
    EXPECT_EQ(windows->name, "wine64-preloader");
    EXPECT_EQ(windows->argv0_name, "REAPER.exe");
    // The second process starts after the first; the one second of slack absorbs rounding in the
    // start times.
    EXPECT_GE(windows->start_secs, plain->start_secs - 1);
}

TEST(Processes, DeletedExecutableKeepsItsName) {
    testing::TempDir dir("processes-deleted");
    testing::NamedProcess audacity(dir / "bin", "audacity");
    // Linux keeps the process running after its file is unlinked, but then adds " (deleted)" to
    // the target of /proc's exe link. That suffix must not end up in the name.
    fs::remove(dir / "bin" / "audacity");
    const auto found = platform::read_process(audacity.pid());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "audacity");
}

TEST(Processes, EndedProcessIsGone) {
    testing::TempDir dir("processes-ended");
    testing::NamedProcess ended(dir / "bin", "ardour8");
    const int pid = ended.pid();
    ended.stop();
    EXPECT_FALSE(platform::read_process(pid));
    EXPECT_FALSE(listed(pid));
    // Zero and negative numbers are no process ids and must give an empty result like an ended
    // process does.
    EXPECT_FALSE(platform::read_process(0));
    EXPECT_FALSE(platform::read_process(-5));
}

TEST(Processes, TheTestsOwnTableReadsLikeTheMachines) {
    testing::TempDir dir("processes-table");
    // The same programs, once real and once as entries of the table.
    struct Program {
        std::string name;
        std::optional<std::string> argv0;
    };
    const std::vector<Program> programs = {
        {"reaper", std::nullopt},
        {"Pro Tools", std::nullopt},
        {"wine64-preloader", "C:\\Program Files\\REAPER\\REAPER.exe"},
        {"a-name-longer-than-fifteen-bytes", std::nullopt},
    };
    // Each real process lives for one turn of the loop only, so what was read from it is kept here
    // for the comparison further down.
    std::vector<std::optional<platform::ProcessInfo>> real;
    for (const auto& program : programs) {
        testing::NamedProcess process(dir / "bin", program.name, program.argv0);
        real.push_back(platform::read_process(process.pid()));
        ASSERT_TRUE(real.back()) << program.name;
    }
    const fs::path table = testing::process_table(dir.path());
    // The entries must outlive the checks, as a DawProcess takes its folder out of the table when
    // destroyed. It cannot be copied, hence the pointers.
    std::vector<std::unique_ptr<testing::DawProcess>> entries;
    for (const auto& program : programs) {
        entries.push_back(std::make_unique<testing::DawProcess>(table, program.name, program.argv0));
    }

    // From here to the end of the test, listing and reading use the test's table; the real
    // processes therefore had to be read before this line.
    const platform::ScopedProcessTableOverride own_table(table);
    auto listed_now = platform::list_processes();
    ASSERT_EQ(listed_now.size(), programs.size()) << "the table's entries, and no process of the machine";
    // Ids are handed out in rising order, so sorting by id brings the listing back to the order of
    // `programs`, and index i means the same program in all three vectors.
    std::sort(listed_now.begin(), listed_now.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const auto& entry = listed_now[i];
        EXPECT_EQ(entry.pid, entries[i]->pid());
        // The stat line of an entry holds only the first fifteen bytes, "a-name-longer-t" for the
        // last program, so this also checks that long names read the same from both tables.
        EXPECT_EQ(entry.name, real[i]->name);
        EXPECT_EQ(entry.argv0_name, real[i]->argv0_name) << programs[i].name;
        // An entry is written later than its real counterpart was started, and in whole seconds,
        // so the two may differ slightly.
        EXPECT_LE(std::abs(entry.start_secs - real[i]->start_secs), 2) << programs[i].name;
        EXPECT_EQ(platform::read_process(entry.pid), entry);
    }
    EXPECT_FALSE(platform::read_process(platform::own_process_id())) << "this process is not in the table";

    // A program that quits leaves the table.
    const int quit = entries[1]->pid();
    // The id is copied before stop(), which resets the entry's own id to -1.
    entries[1]->stop();
    EXPECT_FALSE(platform::read_process(quit));
    EXPECT_EQ(platform::list_processes().size(), programs.size() - 1);
}

TEST(Processes, TheMachinesTableIsBackOnceTheTestsGoes) {
    testing::TempDir dir("processes-table-back");
    {
        const platform::ScopedProcessTableOverride own_table(testing::process_table(dir.path()));
        // A new table holds only its stat file and no process folders, so the listing is empty
        // although the machine has processes.
        EXPECT_TRUE(platform::list_processes().empty());
    }
    EXPECT_TRUE(listed(platform::own_process_id()));
}

}  // namespace
}  // namespace tolvane
