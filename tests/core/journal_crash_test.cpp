// A journalled batch in a child process is killed with SIGKILL part-way; the
// next start's recovery commits what was done, and undoing the batch brings
// the library back byte for byte.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/journal/file_ops.h"
#include "core/journal/journal_rows.h"
#include "core/journal/pending_file.h"
#include "core/journal/recovery.h"
#include "core/journal/undo.h"
#include "tests/core/journal_test_support.h"
#include "tests/fixtures/fresh_process.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr const char* kDirEnv = "TOLVANE_JOURNAL_CRASH_DIR";
constexpr const char* kReportFdEnv = "TOLVANE_JOURNAL_CRASH_REPORT_FD";
constexpr const char* kGoFdEnv = "TOLVANE_JOURNAL_CRASH_GO_FD";
constexpr int kSteps = 8;

// The child's side: one journalled operation per step; after each it reports
// the step and waits for the parent's go-ahead, so the parent kills it at a
// known point. It never reaches its commit.
TEST(JournalCrashChild, DISABLED_RunsABatchUntilKilled) {
    const char* root_env = std::getenv(kDirEnv);
    ASSERT_NE(root_env, nullptr);
    const fs::path root(root_env);
    const fs::path lib = root / "lib";
    const int report_fd = std::atoi(std::getenv(kReportFdEnv));
    const int go_fd = std::atoi(std::getenv(kGoFdEnv));
    auto journal = journal_begin("Organize 3 items", journal_backups_dir(root / "data"));
    auto step = [&](int n) {
        const char byte = static_cast<char>('0' + n);
        ASSERT_EQ(::write(report_fd, &byte, 1), 1);
        char go = 0;
        ASSERT_EQ(::read(go_fd, &go, 1), 1);
    };
    journal_create_dirs(journal, lib / "Client/Proj");
    step(1);
    journal_move(journal, lib / "loose/song.rpp", lib / "Client/Proj/song.rpp");
    step(2);
    journal_copy(journal, lib / "loose/Audio", lib / "Client/Proj/Audio");
    step(3);
    journal_write_file(journal, lib / "Client/Proj/song.rpp", "<REAPER_PROJECT rewritten>\n");
    step(4);
    journal_move(journal, lib / "loose/other.rpp", lib / "Client/Proj/Sessions/other.rpp");
    step(5);
    journal_write_file(journal, lib / "mix.rpp", "mix rewritten\n");
    step(6);
    journal_move(journal, lib / "loose", lib / "Archive/loose");
    step(7);
    journal_write_file(journal, lib / "Archive/loose/Audio/k.wav", "kick changed");
    step(8);
    FAIL() << "the parent should have killed this process";
}

// Runs the child until it has reported `kill_after` steps, then kills it.
void run_child_and_kill(const fs::path& root, int kill_after) {
    int report[2], go[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(report[0]);
        ::close(go[1]);
        ::setenv(kDirEnv, root.c_str(), 1);
        ::setenv(kReportFdEnv, std::to_string(report[1]).c_str(), 1);
        ::setenv(kGoFdEnv, std::to_string(go[0]).c_str(), 1);
        const int null_fd = ::open("/dev/null", O_WRONLY);
        ::dup2(null_fd, 1);
        ::execl("/proc/self/exe", "core_tests", "--gtest_also_run_disabled_tests",
                "--gtest_filter=JournalCrashChild.DISABLED_RunsABatchUntilKilled", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(report[1]);
    ::close(go[0]);
    for (int n = 1; n <= kill_after; ++n) {
        char byte = 0;
        ASSERT_EQ(::read(report[0], &byte, 1), 1) << "the child stopped before step " << n;
        ASSERT_EQ(byte, '0' + n);
        if (n < kill_after) {
            ASSERT_EQ(::write(go[1], "g", 1), 1);
        }
    }
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ::close(report[0]);
    ::close(go[1]);
}

// The real desktop trash, kept inside a temporary folder for this process.
const fs::path& trash_home() {
    static TempDir home("journal-crash-trash");
    static const bool set = [] {
        ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
        return true;
    }();
    (void)set;
    return home.path();
}

class JournalCrash : public ::testing::TestWithParam<int> {};

TEST_P(JournalCrash, RecoveryCommitsWhatWasDoneAndUndoRestoresTheTree) {
    // GLib keeps the first trash folder it is shown for the whole process, and
    // an earlier test's may be gone by now: the desktop trash is this one's
    // only in a fresh process.
    const int kill_after = GetParam();
    testing::in_fresh_process([&] {
        RunningUndos running;
        const fs::path trash = trash_home();
        TempDir root("journal-crash");
        const fs::path lib = root / "lib";
        root.write_file("lib/loose/song.rpp", "<REAPER_PROJECT original>\n");
        root.write_file("lib/loose/other.rpp", "other session\n");
        root.write_file("lib/loose/Audio/k.wav", std::string(100000, 'k'));
        root.write_file("lib/loose/Audio/s.wav", "snare");
        fs::create_symlink("k.wav", lib / "loose/Audio/kick-link.wav");
        root.write_file("lib/mix.rpp", "mix original\n");
        fs::last_write_time(lib / "mix.rpp", fs::file_time_type(std::chrono::nanoseconds(1'650'000'000'987'654'321LL)));
        const auto before = testing::tree_fingerprint(lib);
        const auto mix_time = fs::last_write_time(lib / "mix.rpp");

        const fs::path data = root / "data";
        const fs::path db_path = data / "index.sqlite";
        Database db = open_index_db(db_path);
        testing::add_note(db, (lib / "loose/song.rpp").string(), "song note");
        testing::add_note(db, (lib / "loose/Audio/k.wav").string(), "kick note");

        run_child_and_kill(root.path(), kill_after);
        if (::testing::Test::HasFatalFailure()) return;

        // The next start.
        ::testing::internal::CaptureStderr();
        recover_pending_batches(db, data);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tolvane: recovered 1 interrupted change(s)\n");
        auto stmt = db.prepare("SELECT id, label, ops_json FROM journal");
        ASSERT_TRUE(stmt.step());
        const std::string id = stmt.column_text(0);
        EXPECT_EQ(stmt.column_text(1), "Organize 3 items (interrupted)");
        const auto ops = ops_from_json(stmt.column_text(2));
        EXPECT_FALSE(stmt.step());
        // Ops per step: 2 folders, move, the copied folder and its 3 entries,
        // rewrite, folder + move, rewrite, folder + move, rewrite.
        const int ops_per_step[kSteps] = {2, 1, 4, 1, 2, 1, 2, 1};
        int expected_ops = 0;
        for (int i = 0; i < kill_after; ++i) expected_ops += ops_per_step[i];
        EXPECT_EQ(static_cast<int>(ops.size()), expected_ops);
        for (const auto& entry : fs::directory_iterator(journal_backups_dir(data))) {
            EXPECT_NE(entry.path().extension(), ".pending") << entry.path();
        }
        if (kill_after >= 2) {
            EXPECT_EQ(testing::note_path(db, "song note"), (lib / "Client/Proj/song.rpp").string());
        }
        if (kill_after >= 7) {
            EXPECT_EQ(testing::note_path(db, "kick note"), (lib / "Archive/loose/Audio/k.wav").string());
        }

        undo_batch(running, db_path, journal_backups_dir(data), id, nullptr);

        EXPECT_EQ(testing::tree_fingerprint(lib), before);
        EXPECT_EQ(fs::last_write_time(lib / "mix.rpp"), mix_time);
        EXPECT_EQ(testing::note_path(db, "song note"), (lib / "loose/song.rpp").string());
        EXPECT_EQ(testing::note_path(db, "kick note"), (lib / "loose/Audio/k.wav").string());
        EXPECT_TRUE(read_journal_entry(db, id)->undone);
        if (kill_after >= 3) {
            // The copied files went to the desktop's trash, where the user can
            // still find them.
            EXPECT_EQ(testing::TempDir::read_file(trash / "Trash/files/s.wav"), "snare");
        }
    });
}

INSTANTIATE_TEST_SUITE_P(KilledAfterStep, JournalCrash, ::testing::Values(1, 3, 5, 8));

}  // namespace
}  // namespace tolvane
