// Live actions on the DAWs reached over the links the connections monitor
// keeps: a fake Ardour OSC server, a fake Audacity scripting pipe, and
// Resolve with no link at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/live/daw_actions.h"
#include "core/connect/ardour_probe.h"
#include "core/connect/audacity/audacity_pipe.h"
#include "core/connect/audacity/audacity_probe.h"
#include "core/index/settings.h"
#include "tests/app/app_fixture.h"
#include "tests/support/fake_ardour.h"
#include "tests/support/fake_audacity.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeArdour;
using testing::FakeAudacity;
using testing::FakeAudacityReply;

class DawActions : public ::testing::Test {
protected:
    FakeArdour ardour;
    testing::AppFixture fx{false};
    std::optional<FakeAudacity> audacity;

    DawActions() {
        Database db = open_index_db(fx.home() / "index.sqlite");
        fx.app()->manage(std::make_unique<AppState>(AppPaths::in(fx.home().path()), std::move(db), "127.0.0.1:1"));
        ardour.answer_strip_list_with({testing::osc_strip("AT", "Kick"), testing::osc_end_route_list()});
        state().db.with([&](Database& d) { put_setting(d, kSettingArdourOscPort, std::to_string(ardour.port())); });
        audacity.emplace(fx.home() / "pipes", [](const std::string& command) {
            return command.starts_with("GetInfo:") ? FakeAudacity::tracks({"wave"}) : FakeAudacityReply{};
        });
        // The application's own probes, with the fakes' places and a patient answer time.
        state().connections.add_probe(std::make_unique<ArdourProbe>(ArdourTimings{5'000ms, 60'000ms}));
        state().connections.add_probe(std::make_unique<AudacityProbe>(
            platform::ScriptPipePaths{audacity->commands_path(), audacity->replies_path()}));
    }

    AppState& state() { return fx.app()->state(); }

    void link(std::vector<std::string> running) {
        state().db.with([&](Database& db) {
            ProbeContext context{db, state().data_dir, HomeEnv{fx.home() / "user", {}, {}}, std::move(running), {},
                                 SteadyTime{}};
            const ProbeResults results = state().connections.probe_connections(context);
            for (const auto& [daw, error] : results.connect_errors) ADD_FAILURE() << daw << ": " << error;
        });
    }

    // The message, or the refusal's text after "refused: ".
    std::string run(const std::string& daw, const std::string& session, const std::string& action,
                    const ActionArgs& args = {}) {
        try {
            const ActionResult result = run_daw_action(fx.app(), DawTarget{daw, session}, action, args);
            return (result.ok ? "" : "failed: ") + result.message + (result.path ? " at " + *result.path : "");
        } catch (const Error& e) {
            return "refused: " + e.message();
        }
    }
};

TEST_F(DawActions, EachLinkedDawTakesItsActionsAndRefusesTheRest) {
    // Before any pass nothing is linked.
    EXPECT_EQ(run("ardour", "", "save"), "refused: Ardour isn't connected over OSC");
    EXPECT_EQ(run("audacity", "", "save"), "refused: Audacity's scripting pipe isn't connected");
    link({"ardour", "audacity"});

    const fs::path song = fx.home().write_file("a/Song_v001.aup3", "x");
    const fs::path wav = fx.home() / "a" / "kick.wav";
    struct Row {
        std::string daw;
        std::string session;
        std::string action;
        ActionArgs args;
        std::string outcome;
        std::string sent;  // what the peer receives; empty: nothing to check
    };
    const Row rows[] = {
        {"ardour", "", "save", {}, "Saved", "/save_state"},
        {"ardour", "", "add_marker", {{"name", "Drop"}}, "Marker added at the playhead", "/add_marker"},
        {"ardour", "", "insert_media", {}, "refused: Ardour can't do that over OSC.", ""},
        {"audacity", song.string(), "save", {}, "Saved", "Save:"},
        {"audacity", song.string(), "insert_media", {{"path", wav.string()}}, "Imported to a new track",
         audacity_import_command(wav.string())},
        {"audacity", song.string(), "save_version", {},
         "Saved v002 at " + (fx.home() / "a" / "Song_v002.aup3").string(),
         audacity_save_project_command((fx.home() / "a" / "Song_v002.aup3").string())},
        {"audacity", "", "save_version", {}, "refused: Save the project once in Audacity first.", ""},
        {"audacity", song.string(), "ping", {}, "refused: Audacity can't do that.", ""},
        {"resolve", "", "save", {}, "refused: Resolve isn't connected", ""},
        {"cubase", "", "save", {}, "refused: cubase has no live connection", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.daw + " " + row.action);
        EXPECT_EQ(run(row.daw, row.session, row.action, row.args), row.outcome);
        if (row.sent.empty()) continue;
        if (row.daw == "ardour") {
            EXPECT_TRUE(ardour.wait_for_received(row.sent, 1));
        } else {
            EXPECT_EQ(audacity->command_count(row.sent), 1u) << ::testing::PrintToString(audacity->commands());
        }
    }

    EXPECT_EQ(run("audacity", song.string(), "add_marker", {{"name", "  "}}), "Label added");
    EXPECT_EQ(audacity->command_count("AddLabel:"), 1u);
}

}  // namespace
}  // namespace tolvane
