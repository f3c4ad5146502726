// DaVinci Resolve as the front end meets it: the real executable's browser
// host starts our helper against the stub of Resolve's scripting module,
// installed in the test's folder that stands in for /opt, while a program
// named resolve runs; the live status shows the project's .drp from the
// index, a new version Resolve exports is indexed with its note, and
// Resolve makes a new session. Where the machine allows user and mount
// namespaces, the program also finds the module in /opt/resolve itself,
// with the test's folder mounted on /opt.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/events.h"
#include "tests/app/event_stream.h"
#include "tests/app/test_host.h"
#include "tests/fixtures/library_builder.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/daw_process.h"
#include "tests/support/fake_resolve.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using events::kLiveChanged;
using testing::connected_entry;
using testing::EventStream;
using testing::FakeResolve;

class ResolveE2e : public ::testing::Test {
protected:
    testing::TempDir home{"resolve-e2e"};
    // Resolve's scripting folder is /opt/resolve/Developer/Scripting.
    fs::path fake_opt = home / "opt";
    FakeResolve resolve{fake_opt / "resolve" / "Developer"};
    testing::LibraryBuilder lib{home / "Library"};
    std::unique_ptr<testing::TestHost> host;

    // The host that looks for Resolve in the fake's folder.
    void start() { host = std::make_unique<testing::TestHost>(home.path()); }

    // The host where /opt is the fake's folder; false where this machine
    // forbids the namespaces that takes.
    bool start_in_namespaces() {
        host = testing::TestHost::in_namespaces(home.path(), "mount --bind '" + fake_opt.string() + "' /opt\n");
        return host != nullptr;
    }
};

TEST_F(ResolveE2e, NewVersionsAndNewSessionsExportedByResolveAreIndexed) {
    const std::string film_id = "7e1f2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b";
    lib.project("Film", testing::sample_project_meta(film_id, "Film"));
    const fs::path cut = lib.file("Film/Sessions/Film_v001.drp", "drp");
    resolve.set_scene(FakeResolve::project_scene(
        "Film", {{"name", "Main"}, {"audioTracks", 4}, {"fps", "24"}, {"timecode", "01:00:00:00"}, {"start", 86400}}));
    start();
    EventStream events(host->at());
    ASSERT_TRUE(events.connected());
    ASSERT_TRUE(host->add_library(events, lib.root())) << host->errors();

    const std::size_t before = events.size();
    testing::DawProcess resolve_program(testing::process_table(home.path()), "resolve");
    const auto linked = events.wait_for_data(kLiveChanged, before, [&](const Json& state) {
        const Json entry = connected_entry(state, "resolve");
        return entry.is_object() && entry["path"] == cut.string();
    });
    ASSERT_TRUE(linked) << host->errors();
    EXPECT_EQ(connected_entry(linked->first, "resolve")["detail"], "Main \u00b7 Edit page");

    const Json saved = host->ok("live_action", {{"action", "save_version"}, {"args", {{"note", "picture lock "}}}});
    const fs::path version = cut.parent_path() / "Film_v002.drp";
    EXPECT_EQ(saved, (Json{{"ok", true}, {"message", "Exported v002"}, {"path", version.string()}}));
    EXPECT_EQ(testing::TempDir::read_file(version), "drp of Film");
    EXPECT_TRUE(host->indexed(version));
    EXPECT_EQ(host->notes_of(version), std::vector<std::string>{"picture lock"});

    // Resolve refusing the export: its words, and no version.
    Json scene = FakeResolve::project_scene("Film", {{"name", "Main"}, {"audioTracks", 4}});
    scene["exportOk"] = false;
    resolve.set_scene(scene);
    EXPECT_EQ(host->ok("live_action", {{"action", "save_version"}, {"args", {{"note", "again"}}}}),
              (Json{{"ok", false}, {"message", "Resolve couldn't export the project file."}, {"path", nullptr}}));
    EXPECT_FALSE(host->indexed(cut.parent_path() / "Film_v003.drp"));

    // A new session in the project: Resolve creates a project of the
    // project's name and exports it as the next version.
    const Json request{
        {"projectId", film_id}, {"unitFolder", nullptr}, {"daw", "resolve"}, {"template", nullptr}, {"open", true}};
    const fs::path made = cut.parent_path() / "Film_v003.drp";
    resolve.set_scene(FakeResolve::project_scene("Film", nullptr));
    EXPECT_EQ(host->ok("new_session", request), (Json{{"path", made.string()},
                                                      {"how", "resolve"},
                                                      {"message", "Created \u201cFilm\u201d in Resolve"},
                                                      {"folder", cut.parent_path().string()},
                                                      {"opened", true}}));
    const auto created = resolve.calls_of("CreateProject");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0]["args"], Json::array({"Film"}));
    EXPECT_EQ(testing::TempDir::read_file(made), "drp of Film");
    EXPECT_TRUE(host->indexed(made));
    // Resolve refusing: the helper's words.
    resolve.set_scene({{"project", nullptr}, {"createOk", false}});
    EXPECT_EQ(testing::ipc_refused(host->at(), "new_session", request),
              "Resolve couldn't create a project called Film (is the name taken?).");
}

TEST_F(ResolveE2e, TheModuleIsFoundInOptWhereResolveInstallsIt) {
    const std::string film_id = "7e1f2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b";
    lib.project("Film", testing::sample_project_meta(film_id, "Film"));
    const fs::path cut = lib.file("Film/Sessions/Film_v001.drp", "drp");
    resolve.set_scene(FakeResolve::project_scene("Film", {{"name", "Main"}, {"audioTracks", 4}}));
    if (!start_in_namespaces()) GTEST_SKIP() << "this machine does not allow user and mount namespaces";
    EventStream events(host->at());
    ASSERT_TRUE(events.connected());
    ASSERT_TRUE(host->add_library(events, lib.root())) << host->errors();

    const std::size_t before = events.size();
    testing::DawProcess resolve_program(testing::process_table(home.path()), "resolve");
    const auto linked = events.wait_for_data(kLiveChanged, before, [&](const Json& state) {
        const Json entry = connected_entry(state, "resolve");
        return entry.is_object() && entry["path"] == cut.string();
    });
    ASSERT_TRUE(linked) << host->errors();
    EXPECT_FALSE(resolve.calls().empty());
}

}  // namespace
}  // namespace tolvane
