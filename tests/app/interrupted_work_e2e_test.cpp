// Work killed half-way, as a producer meets it: the real executable through
// its browser host is killed with SIGKILL in the middle of a change, then
// started again on the same data folder, and every file must end whole,
// exactly once and where it belongs.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "tests/app/event_stream.h"
#include "tests/app/ipc_expect.h"
#include "tests/app/test_host.h"
#include "tests/fixtures/library_builder.h"
#include "tests/fixtures/session_files.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/build_paths.h"
#include "tests/support/tolvane_process.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::BrowserAddress;
using testing::EventStream;
using testing::TempDir;

// How long a held or killed program may take on a loaded machine, and how
// often the test looks meanwhile.
constexpr std::chrono::seconds kInterruptedHeldWait{60};
constexpr std::chrono::milliseconds kInterruptedLookStep{1};
constexpr std::chrono::seconds kInterruptedExitWait{20};

// Every file below `root` with its bytes; folders by name alone.
std::map<std::string, std::string> tree_contents(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = it->path().lexically_relative(root).string();
        out[rel] = it->is_directory() ? std::string("<folder>") : TempDir::read_file(it->path());
    }
    return out;
}

class InterruptedWorkE2e : public ::testing::Test {
protected:
    // The program on `home`'s data folder; its error stream in a file of
    // its own per start. It reads the process table the test keeps, so a
    // DAW running on the machine never changes what organizing may do.
    BrowserAddress start(const testing::TestHost::Env& env = {}) {
        auto options = testing::browser_host_options(testing::tolvane_exe(), home.path(),
                                                     home / fmt::format("stderr-{}.txt", ++starts));
        options.env["TOLVANE_TEST_COMMANDS"] = "1";
        for (const auto& [name, value] : env) options.env[name] = value;
        process = std::make_unique<testing::TolvaneProcess>(options);
        at_now = testing::read_host_address(*process);
        return at_now;
    }

    void kill_program() {
        process->signal(SIGKILL);
        EXPECT_EQ(process->wait_exit(kInterruptedExitWait), 128 + SIGKILL);
        // The program itself is gone once its listening port closes.
        const auto until = std::chrono::steady_clock::now() + kInterruptedExitWait;
        while (testing::call_ipc(at_now, "journal_list").status != 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(kInterruptedLookStep);
        }
    }

    // Waits until the error stream holds `fragment`.
    bool errors_show(std::string_view fragment) {
        const auto until = std::chrono::steady_clock::now() + kInterruptedHeldWait;
        while (std::chrono::steady_clock::now() < until) {
            if (process->stderr_text().find(fragment) != std::string::npos) return true;
            std::this_thread::sleep_for(kInterruptedLookStep);
        }
        return false;
    }

    static void add_root(const BrowserAddress& at, EventStream& events, const fs::path& path, const char* kind) {
        const std::size_t first = events.size();
        testing::ipc_ok(at, "add_root", {{"path", path.string()}, {"kind", kind}});
        EXPECT_TRUE(events.wait_for("root-scanned", first));
    }

    static Json batch_summary(const BrowserAddress& at, const Json& id) {
        for (const auto& batch : testing::ipc_ok(at, "journal_list")) {
            if (batch["id"] == id) return batch;
        }
        return Json();
    }

    TempDir home{"interrupted-e2e"};
    TempDir disk{"interrupted-e2e-disk"};
    std::unique_ptr<testing::TolvaneProcess> process;
    BrowserAddress at_now;
    int starts = 0;
};

// Organize "extract" of a loose REAPER session with its media, then undo;
// the program is killed once the session's text is back and a third of the
// media too. After the restart the same undo finishes the job.
TEST_F(InterruptedWorkE2e, AnUndoKilledHalfWayIsFinishedAfterARestart) {
    constexpr int kMedia = 30;
    constexpr int kHoldAfter = 1 + kMedia / 3;  // the session's text, then a third of the files
    const fs::path index_root = disk / "Index";
    std::vector<std::string> references;
    for (int i = 0; i < kMedia; ++i) {
        disk.write_file(fmt::format("Index/Demos/Audio/take{}.wav", i), fmt::format("take {}", i));
        references.push_back(testing::quoted_media(fmt::format("Audio/take{}.wav", i)));
    }
    disk.write_file("Index/Demos/alpha.rpp", testing::reaper_project_with_media(references));
    // A second song beside it makes alpha a loose session of a shared folder.
    disk.write_file("Index/Demos/beta.rpp", testing::reaper_project_with_media({}));
    const fs::path library = disk.make_dir("Library");
    const auto before = tree_contents(index_root);

    Json batch_id;
    {
        const BrowserAddress at = start({{"TOLVANE_TEST_UNDO_HOLD_AFTER", std::to_string(kHoldAfter)}});
        ASSERT_FALSE(HasFailure());
        EventStream events(at);
        ASSERT_TRUE(events.connected());
        add_root(at, events, library, "library");
        add_root(at, events, index_root, "index");
        const Json plan = testing::ipc_ok(at, "organize_candidates");
        Json alpha;
        for (const auto& c : plan["candidates"]) {
            if (c["kind"] == "loose" && c["sessions"][0]["name"] == "alpha.rpp") alpha = c;
        }
        ASSERT_TRUE(alpha.is_object()) << plan;
        const Json applied = testing::ipc_ok(
            at, "organize_apply",
            {{"under", nullptr},
             {"decisions",
              Json::array({{{"id", alpha["id"]}, {"action", "extract"}, {"name", "Alpha"}, {"client", "Acme"}}})}});
        ASSERT_EQ(applied["outcomes"][0]["ok"], true) << applied;
        EXPECT_EQ(applied["outcomes"][0]["message"],
                  fmt::format("Own project now; media gathered ({} moved, 0 copied)", kMedia));
        batch_id = applied["batchId"];
        ASSERT_TRUE(batch_id.is_string());

        std::thread undo([&] { testing::call_ipc(at, "undo_batch", {{"id", batch_id}}); });
        const bool held = errors_show(fmt::format("undo held after {} steps", kHoldAfter));
        kill_program();
        undo.join();
        ASSERT_TRUE(held) << process->stderr_text();
    }
    // Split between two places: the session's text and some files back.
    EXPECT_NE(tree_contents(index_root), before);

    const BrowserAddress at = start();
    ASSERT_FALSE(HasFailure());
    EXPECT_NE(process->stderr_text().find("recorded 1 interrupted undo(s)"), std::string::npos)
        << process->stderr_text();
    const Json left = batch_summary(at, batch_id);
    EXPECT_EQ(left["undone"], false) << left;
    EXPECT_LT(left["ops"].get<int>(), kMedia) << left;

    testing::ipc_ok(at, "undo_batch", {{"id", batch_id}});
    EXPECT_EQ(tree_contents(index_root), before);
    EXPECT_FALSE(fs::exists(library / "Acme/Alpha"));
    EXPECT_EQ(batch_summary(at, batch_id)["undone"], true);
}

// The entries of `folder` (none when it is not there).
std::vector<fs::path> entries_of(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) found.push_back(e.path());
    return found;
}

// Gathering by copying is killed while the first file is copied. No half
// file may stay under a real name, the journal knows what was made, the
// temporary file goes at the next start, undo takes everything back, and a
// new gathering writes the same names again.
TEST_F(InterruptedWorkE2e, AGatherKilledMidCopyLeavesNoHalfFile) {
    constexpr std::size_t kBigBytes = 160u << 20;  // still copying when the test looks
    const fs::path take0 = disk / "Takes/take0.wav";
    fs::create_directories(take0.parent_path());
    {
        std::ofstream big(take0, std::ios::binary | std::ios::trunc);
        const std::string block(1 << 20, 't');
        for (std::size_t written = 0; written < kBigBytes; written += block.size()) big << block;
    }
    const fs::path take1 = disk.write_file("Takes/take1.wav", "second take");
    const fs::path session = disk.write_file(
        "Project/song.rpp", testing::reaper_project_with_media(
                                {testing::quoted_media(take0.string()), testing::quoted_media(take1.string())}));
    const fs::path media = disk / "Project/Media";
    const Json gather_args = {{"path", session.string()}, {"mode", "copy"}, {"allVersions", false}};

    {
        const BrowserAddress at = start();
        ASSERT_FALSE(HasFailure());
        std::thread gather([&] { testing::call_ipc(at, "media_gather", gather_args); });
        bool copying = false;
        const auto until = std::chrono::steady_clock::now() + kInterruptedHeldWait;
        while (!copying && std::chrono::steady_clock::now() < until) {
            for (const auto& entry : entries_of(media)) {
                std::error_code ec;
                const auto size = fs::file_size(entry, ec);
                if (!ec && size > 0 && size < kBigBytes) copying = true;
            }
            if (!copying) std::this_thread::sleep_for(kInterruptedLookStep);
        }
        kill_program();
        gather.join();
        ASSERT_TRUE(copying) << "the copy was not seen under way";
    }
    for (const auto& entry : entries_of(media)) {
        const std::string name = entry.filename().string();
        if (name.front() == '.') continue;  // a temporary file, for the next start
        EXPECT_EQ(fs::file_size(entry), name == "take0.wav" ? kBigBytes : fs::file_size(take1)) << name;
    }

    const BrowserAddress at = start();
    ASSERT_FALSE(HasFailure());
    EXPECT_NE(process->stderr_text().find("recovered 1 interrupted change(s)"), std::string::npos)
        << process->stderr_text();
    for (const auto& entry : entries_of(media)) EXPECT_NE(entry.filename().string().front(), '.') << entry;
    const Json batches = testing::ipc_ok(at, "journal_list");
    ASSERT_EQ(batches.size(), 1u) << batches;
    EXPECT_EQ(batches[0]["label"], "Gather media (interrupted)");
    testing::ipc_ok(at, "undo_batch", {{"id", batches[0]["id"]}});
    EXPECT_FALSE(fs::exists(media));

    const Json gathered = testing::ipc_ok(at, "media_gather", gather_args);
    EXPECT_EQ(gathered["result"]["copied"], 2) << gathered;
    EXPECT_EQ(fs::file_size(media / "take0.wav"), kBigBytes);
    EXPECT_EQ(TempDir::read_file(media / "take1.wav"), "second take");
    EXPECT_EQ(entries_of(media).size(), 2u);
}

// An import is killed while it copies a large file into a project. The
// hidden temporary file it leaves goes when the next import writes into
// that folder; the user's files that only look like one stay, and so does
// what a link of that name points to.
TEST_F(InterruptedWorkE2e, AnImportKilledMidCopyLeavesNothingOnceTheNextImportWritesThere) {
    constexpr std::size_t kBigBytes = 160u << 20;  // still copying when the test looks
    const std::string id = "55555555-5555-4555-8555-555555555555";
    const fs::path library = disk / "Library";
    const fs::path project = testing::LibraryBuilder(library).project("Song", testing::sample_project_meta(id, "Song"));
    const fs::path media = project / "Media";
    const fs::path big = disk / "Drops/take0.wav";
    fs::create_directories(big.parent_path());
    {
        std::ofstream out(big, std::ios::binary | std::ios::trunc);
        const std::string block(1 << 20, 't');
        for (std::size_t written = 0; written < kBigBytes; written += block.size()) out << block;
    }
    const fs::path small = disk.write_file("Drops/take1.wav", "second take");
    const fs::path outside = disk.write_file("Elsewhere/kept.wav", "not Tolvane's");
    // Names near the temporary ones, which are the user's.
    const std::vector<std::string> users = {".take0.wav.tmp", "take0.wav.0123456789abcdef.tmp",
                                            ".take0.wav.0123456789ABCDEF.tmp", ".take0.wav.0123456789abcde.tmp",
                                            ".take0.wav.0123456789abcdef.tmp.wav"};

    fs::path leftover;
    {
        const BrowserAddress at = start();
        ASSERT_FALSE(HasFailure());
        EventStream events(at);
        ASSERT_TRUE(events.connected());
        add_root(at, events, library, "library");
        std::thread import([&] {
            testing::call_ipc(at, "import_to_project", {{"id", id}, {"paths", {big.string()}}});
        });
        const auto until = std::chrono::steady_clock::now() + kInterruptedHeldWait;
        while (leftover.empty() && std::chrono::steady_clock::now() < until) {
            for (const auto& entry : entries_of(media)) {
                std::error_code ec;
                const auto size = fs::file_size(entry, ec);
                if (!ec && size > 0 && size < kBigBytes) leftover = entry;
            }
            if (leftover.empty()) std::this_thread::sleep_for(kInterruptedLookStep);
        }
        kill_program();
        import.join();
        ASSERT_FALSE(leftover.empty()) << "the copy was not seen under way";
    }
    ASSERT_TRUE(fs::exists(leftover));
    EXPECT_EQ(leftover.filename().string().front(), '.') << leftover;
    EXPECT_FALSE(fs::exists(media / "take0.wav"));
    for (const auto& name : users) disk.write_file(fs::relative(media / name, disk.path()), name);
    const std::string leftover_name = leftover.filename().string();
    const std::string linked_name = ".take9.wav.fedcba9876543210.tmp";
    fs::create_symlink(outside, media / linked_name);
    fs::create_directory(media / ".take8.wav.fedcba9876543210.tmp");

    const BrowserAddress at = start();
    ASSERT_FALSE(HasFailure());
    const Json copies = testing::ipc_ok(at, "import_to_project", {{"id", id}, {"paths", {small.string()}}});
    EXPECT_EQ(copies, Json::array({(media / "take1.wav").string()}));
    EXPECT_FALSE(fs::exists(fs::symlink_status(leftover))) << leftover_name;
    for (const auto& name : users) EXPECT_EQ(TempDir::read_file(media / name), name) << name;
    EXPECT_TRUE(fs::is_symlink(media / linked_name));
    EXPECT_EQ(TempDir::read_file(outside), "not Tolvane's");
    EXPECT_TRUE(fs::is_directory(media / ".take8.wav.fedcba9876543210.tmp"));
    EXPECT_EQ(TempDir::read_file(media / "take1.wav"), "second take");
}

}  // namespace
}  // namespace tolvane
