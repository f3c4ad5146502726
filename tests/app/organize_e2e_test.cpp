// Organizing and gathering media as the front end meets them: the real
// executable through its browser host, on a generated library on disk.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include <fmt/format.h>

#include "core/parse/rpp_file_lines.h"
#include "tests/app/event_stream.h"
#include "tests/app/ipc_expect.h"
#include "tests/app/test_host.h"
#include "tests/support/tolvane_process.h"
#include "tests/fixtures/library_builder.h"
#include "tests/fixtures/session_files.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/build_paths.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::BrowserAddress;
using testing::call_ipc;
using testing::EventStream;
using testing::HttpAnswer;
using testing::TempDir;

// Each test gets its own copy of the real program, started on an empty home folder and reached
// through `at`, the address read back from the process. A test writes files under `disk`, sends
// commands over that address, and checks the outcome in the command's answer, in the event stream
// and on disk.
class OrganizeE2e : public ::testing::Test {
protected:
    void SetUp() override {
        process = std::make_unique<testing::TolvaneProcess>(
            testing::browser_host_options(testing::tolvane_exe(), home.path(), home / "stderr.txt"));
        at = testing::read_host_address(*process);
        // Any expectation that failed while starting up becomes fatal here. GoogleTest then skips
        // the test body, so no command is sent to a host without an address.
        ASSERT_FALSE(HasFailure());
    }

    Json ok(const std::string& command, const Json& args = Json::object()) {
        return testing::ipc_ok(at, command, args);
    }

    // Adds a root and waits for its "root-scanned" report.
    Json add_root(EventStream& events, const fs::path& path, const std::string& kind) {
        // The count is taken before the command, so the wait starts at events still to come.
        // Without it, the second root added in a test could be satisfied by the first root's
        // report.
        const std::size_t first = events.size();
        ok("add_root", {{"path", path.string()}, {"kind", kind}});
        const auto at_event = events.wait_for("root-scanned", first);
        EXPECT_TRUE(at_event) << process->stderr_text();
        return at_event ? events.since(*at_event).front().data : Json();
    }

    // The result points into `candidates`, so the caller has to keep that Json alive and unchanged
    // while using it. Null means no entry has both this path and this kind.
    static const Json* candidate_at(const Json& candidates, const fs::path& folder, const std::string& kind) {
        for (const auto& c : candidates) {
            if (c["path"] == folder.string() && c["kind"] == kind) return &c;
        }
        return nullptr;
    }

    // Members are destroyed in reverse order, so `process` goes before the two folders it works
    // in.
    TempDir home{"organize-e2e"};
    TempDir disk{"organize-e2e-disk"};
    std::unique_ptr<testing::TolvaneProcess> process;
    BrowserAddress at;
};

TEST_F(OrganizeE2e, OrganizeTwoCandidatesThenGatherTheNewProjectsMedia) {
    // Three projects, and two idea sessions left over in a batch folder.
    const fs::path index_root = disk / "Index";
    // 300 files at 100 per project give the three projects. Of the 110 sessions, 108 lie in
    // projects and 2 are the loose ideas.
    testing::generate_library(index_root, {.files = 300, .sessions = 110, .files_per_project = 100});
    // A song that names its media relative to its folder, beside another one.
    disk.write_file("Index/Demos/Audio/alpha kick.wav", "alpha kick");
    disk.write_file("Index/Demos/alpha.rpp",
                    testing::reaper_project_with_media({testing::quoted_media("Audio/alpha kick.wav")}));
    disk.write_file("Index/Demos/beta.rpp", testing::reaper_project_with_media({}));
    const fs::path library = disk.make_dir("Library");

    EventStream events(at);
    ASSERT_TRUE(events.connected());
    EXPECT_EQ(add_root(events, library, "library")["loose"], 0);
    // The scan report counts candidates, not sessions: the batch folder is one, alpha and beta are
    // one each, making 3. The plan below counts the sessions themselves, 2 + 1 + 1 = 4.
    const Json scanned = add_root(events, index_root, "index");
    EXPECT_EQ(scanned["loose"], 3) << scanned;

    const Json plan = ok("organize_candidates");
    EXPECT_EQ(plan["loose"], 4);
    EXPECT_EQ(plan["organized"], 108);
    const Json* batch = candidate_at(plan["candidates"], index_root / "Loose/batch 000", "folder");
    ASSERT_NE(batch, nullptr) << plan;
    const Json* alpha = nullptr;
    for (const auto& c : plan["candidates"]) {
        // Only a loose candidate is looked up by its session's name; the kind is tested first, so
        // the session list of a folder candidate is not read here.
        if (c["kind"] == "loose" && c["sessions"][0]["name"] == "alpha.rpp") alpha = &c;
    }
    ASSERT_NE(alpha, nullptr) << plan;
    EXPECT_EQ((*alpha)["recommended"], "extract");

    const std::size_t before_apply = events.size();
    // Outcomes come back in the order of the decisions, so index 0 is the adopted batch and index
    // 1 the copied song. Copy is chosen although extract is recommended, which keeps the original
    // in place for the counts below.
    const Json applied =
        ok("organize_apply",
           {{"under", nullptr},
            {"decisions",
             Json::array({{{"id", (*batch)["id"]}, {"action", "adopt"}, {"name", "Ideas"}, {"client", "Me"}},
                          {{"id", (*alpha)["id"]}, {"action", "copy"}, {"name", "Alpha"}, {"client", "Acme"}}})}});
    ASSERT_EQ(applied["outcomes"].size(), 2u);
    EXPECT_EQ(applied["outcomes"][0]["ok"], true) << applied;
    EXPECT_EQ(applied["outcomes"][1]["ok"], true) << applied;
    EXPECT_EQ(applied["projectsCreated"], 2);
    EXPECT_TRUE(applied["batchId"].is_string());
    EXPECT_TRUE(events.wait_for("index-changed", before_apply));
    const fs::path project = applied["outcomes"][1]["projectPath"].get<std::string>();
    EXPECT_EQ(project, library / "Acme/Alpha");
    const fs::path copy = project / "Sessions/01 Alpha/alpha.rpp";
    ASSERT_TRUE(fs::exists(copy));
    // The organized sessions now belong to projects.
    const Json after = ok("organize_candidates");
    // Adopting the batch organizes its 2 sessions and the copy adds 1 new one, giving 111. The
    // original alpha stays loose beside beta, so 2 remain and the total grows from 112 to 113.
    EXPECT_EQ(after["organized"], 108 + 2 + 1);
    EXPECT_EQ(after["loose"], 2);

    // The copy still finds its kick where it was; gathering brings it in.
    const Json report = ok("media_report", {{"path", copy.string()}});
    EXPECT_EQ(report["outside"], 1) << report;
    EXPECT_EQ(report["files"][0]["resolved"], (index_root / "Demos/Audio/alpha kick.wav").string());
    const Json gathered = ok("media_gather", {{"path", copy.string()}, {"mode", "copy"}});
    EXPECT_EQ(gathered["result"]["copied"], 1) << gathered;
    EXPECT_EQ(gathered["result"]["rewrittenSessions"], 1);
    EXPECT_EQ(gathered["reopened"], false);
    // The rewritten reference is relative to the session's own folder, not to the project's top
    // folder.
    EXPECT_EQ(rpp_file_refs(TempDir::read_file(copy)), (std::vector<std::string>{"Media/alpha kick.wav"}));
    EXPECT_EQ(ok("media_report", {{"path", copy.string()}})["outside"], 0);

    // One undo takes the gathering back.
    ok("undo_batch", {{"id", gathered["batchId"]}});
    // Both halves must come back: the session points outside again, and the gathered copy is gone
    // from disk.
    EXPECT_EQ(ok("media_report", {{"path", copy.string()}})["outside"], 1);
    EXPECT_FALSE(fs::exists(copy.parent_path() / "Media/alpha kick.wav"));
}

}  // namespace
}  // namespace tolvane
