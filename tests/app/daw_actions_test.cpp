// Live actions on the DAWs reached over the links the connections monitor
// keeps: a fake Ardour OSC server, a fake Audacity scripting pipe that keeps
// the project's labels, and our Resolve helper under the stub of Resolve's
// scripting module.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "app/live/daw_actions.h"
#include "base/clock.h"
#include "core/connect/ardour_probe.h"
#include "core/connect/audacity/audacity_pipe.h"
#include "core/connect/audacity/audacity_probe.h"
#include "core/connect/resolve/resolve_probe.h"
#include "core/index/settings.h"
#include "platform/python.h"
#include "tests/app/app_fixture.h"
#include "tests/support/fake_ardour.h"
#include "tests/support/fake_audacity.h"
#include "tests/support/fake_resolve.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeArdour;
using testing::FakeAudacity;
using testing::FakeAudacityLabel;
using testing::FakeAudacityReply;
using testing::FakeResolve;

// Runs live actions against fake DAWs and compares the outcome with what the fakes received. The
// constructor gives the app its state and registers three probes that lead to the fakes. link()
// runs one probe pass for the DAWs named as running, and run() then performs an action over the
// resulting link and turns its outcome into one line of text. The links are kept in the app
// state's connections, which both methods share, so link() has to come first unless a test wants
// the refusal for a DAW that isn't connected.
class DawActions : public ::testing::Test {
protected:
    FakeArdour ardour;
    testing::AppFixture fx{false};
    std::optional<FakeAudacity> audacity;
    // Built from fx.home(), so fx has to be declared before it. The Audacity fake needs that
    // folder too and is created in the constructor.
    FakeResolve resolve{fx.home() / "resolve"};

    DawActions() {
        Database db = open_index_db(fx.home() / "index.sqlite");
        fx.app()->manage(std::make_unique<AppState>(AppPaths::in(fx.home().path()), std::move(db), "127.0.0.1:1"));
        ardour.answer_strip_list_with({testing::osc_strip("AT", "Kick"), testing::osc_end_route_list()});
        // The Ardour probe below is given only timings, so the fake's port reaches it through this
        // setting, which must be stored before the first pass.
        state().db.with([&](Database& d) { put_setting(d, kSettingArdourOscPort, std::to_string(ardour.port())); });
        // Commands that start with "GetInfo:" are answered with a list of one wave track, the
        // others with a default reply.
        audacity.emplace(fx.home() / "pipes", [](const std::string& command) {
            return command.starts_with("GetInfo:") ? FakeAudacity::tracks({"wave"}) : FakeAudacityReply{};
        });
        // The application's own probes, with the fakes' places and a patient answer time.
        state().connections.add_probe(std::make_unique<ArdourProbe>(ArdourTimings{5'000ms, 60'000ms}));
        state().connections.add_probe(std::make_unique<AudacityProbe>(
            platform::ScriptPipePaths{audacity->commands_path(), audacity->replies_path()}));
        // Resolve is linked at the first pass that sees it run; Python may be slow to start.
        state().connections.add_probe(std::make_unique<ResolveProbe>(
            [this] {
                // Worked out when the probe calls the lambda, so registering the probe does not
                // itself look for Python.
                return ResolveLaunch{platform::find_python(), {resolve.api(), fx.home() / "fusionscript.so"}};
            },
            0s, 20s));
    }

    AppState& state() { return fx.app()->state(); }

    // The context holds a reference to the database, so the whole pass runs inside with(). The
    // start times are filled from `running` before that list is moved into the context; the other
    // way round the loop would find nothing. A link that fails is recorded as a test failure, but
    // the test goes on.
    void link(std::vector<std::string> running) {
        state().db.with([&](Database& db) {
            std::map<std::string, std::int64_t> started;
            for (const auto& daw : running) started[daw] = unix_seconds();
            ProbeContext context{db,
                                 state().data_dir,
                                 HomeEnv{fx.home() / "user", {}, {}},
                                 std::move(running),
                                 std::move(started),
                                 SteadyTime{}};
            const ProbeResults results = state().connections.probe_connections(context);
            for (const auto& [daw, error] : results.connect_errors) ADD_FAILURE() << daw << ": " << error;
        });
    }

    // The message, or the refusal's text after "refused: ".
    std::string run(const std::string& daw, const std::string& session, const std::string& action,
                    const ActionArgs& args = {}) {
        // A result whose ok is false and a thrown Error are different outcomes: the first reads
        // "failed: " and its message, the second "refused: ". A path follows after " at ", as in
        // "Saved v002 at" and the new file. Other exceptions are not caught and fail the test.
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

    // The v001 file on disk is why the save_version row expects v002. kick.wav is not written,
    // because its row checks the command that is sent and not the audio.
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
    // link() named two DAWs only. Resolve has a probe but no link and cubase has no probe at all,
    // so the last two rows expect different refusals.
    const Row rows[] = {
        {"ardour", "", "save", {}, "Saved", "/save_state"},
        {"ardour", "", "add_marker", {{"name", "Drop"}}, "Marker added at the playhead", "/add_marker"},
        {"ardour", "", "insert_media", {}, "refused: Ardour can't do that over OSC.", ""},
        {"audacity", song.string(), "save", {}, "Saved", "Save:"},
        {"audacity",
         song.string(),
         "insert_media",
         {{"path", wav.string()}},
         "Imported to a new track",
         audacity_import_command(wav.string())},
        {"audacity",
         song.string(),
         "save_version",
         {},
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
        // An OSC message may still be on its way when run() returns, so Ardour's is waited for.
        // Audacity's commands are counted at once, and exactly one is expected, so a command sent
        // twice would fail.
        if (row.daw == "ardour") {
            EXPECT_TRUE(ardour.wait_for_received(row.sent, 1));
        } else {
            EXPECT_EQ(audacity->command_count(row.sent), 1u) << ::testing::PrintToString(audacity->commands());
        }
    }
}

TEST_F(DawActions, AudacityNamesTheLabelItAddedWithTheMarkersName) {
    link({"audacity"});
    // An unnamed label at the cursor already: only the one added is named.
    audacity->hold_labels({{1.0, ""}, {4.0, "Chorus"}}, 1.0);
    // The list starts as an empty label at 1.0 and Chorus at 4.0. The three calls add Note, "
    // Verse 2" and Note at 1.0, after the labels already there and before Chorus. A name of only
    // blanks counts as no name, while leading spaces in a real name are kept.
    EXPECT_EQ(run("audacity", "", "add_marker", {{"name", " \t "}}), "Label added");
    EXPECT_EQ(run("audacity", "", "add_marker", {{"name", "  Verse 2"}}), "Label added");
    EXPECT_EQ(run("audacity", "", "add_marker"), "Label added");
    EXPECT_EQ(audacity->labels(), (std::vector<FakeAudacityLabel>{
                                      {1.0, ""}, {1.0, "Note"}, {1.0, "  Verse 2"}, {1.0, "Note"}, {4.0, "Chorus"}}));
}

TEST_F(DawActions, ResolveTakesItsActionsThroughTheHelper) {
    // The playhead at 01:00:10:00 is 3610 seconds, which at 25 fps is frame 90250. Less the
    // timeline's start at 90000 that leaves 250, the frame AddMarker has to receive below.
    const Json film = FakeResolve::project_scene(
        "Film", {{"name", "Main"}, {"audioTracks", 2}, {"fps", "25"}, {"timecode", "01:00:10:00"}, {"start", 90000}});
    // The scene is in place before link(), since the helper may be started and may ask for the
    // project during that pass.
    resolve.set_scene(film);
    link({"resolve"});

    // With v001 on disk the first export gives v002. The later row with the refused export uses
    // the same path, so a file left by it would be v003, which is checked at the end.
    const fs::path versioned = fx.home().write_file("r/Film_v001.drp", "drp");
    // A project whose folder is not there yet: it is made for the export.
    const fs::path fresh = fx.home() / "r" / "New" / "Film.drp";
    const fs::path clip = fx.home() / "r" / "take 1.wav";
    struct Row {
        const char* what;
        std::string session;
        std::string action;
        ActionArgs args;
        Json scene_change;  // merged into the scene for this action
        std::string outcome;
    };
    const Row rows[] = {
        {"save", "", "save", {}, {}, "Saved."},
        {"save refused by Resolve", "", "save", {}, {{"saveOk", false}}, "failed: Resolve couldn't save the project."},
        {"a blank marker name", "", "add_marker", {{"name", "  "}}, {}, "Marker added."},
        {"a named marker", "", "add_marker", {{"name", " Hit"}}, {}, "Marker added."},
        {"media", "", "insert_media", {{"path", clip.string()}}, {}, "Imported to the media pool."},
        {"a new version",
         versioned.string(),
         "save_version",
         {},
         {},
         "Exported v002 at " + (fx.home() / "r" / "Film_v002.drp").string()},
        {"a new version in a new folder",
         fresh.string(),
         "save_version",
         {},
         {},
         "Exported v001 at " + (fresh.parent_path() / "Film_v001.drp").string()},
        {"no .drp known",
         "",
         "save_version",
         {},
         {},
         "refused: Tolvane doesn't know where this Resolve project's files go."},
        {"the export refused",
         versioned.string(),
         "save_version",
         {},
         {{"exportOk", false}},
         "failed: Resolve couldn't export the project file."},
        {"no such action", "", "ping", {}, {}, "refused: Resolve can't do that."},
    };
    for (const Row& row : rows) {
        // Each row starts from the unchanged film, so a refusal set for one action does not carry
        // over to the next.
        Json scene = film;
        // A row without a change holds null JSON, and update() would throw on that.
        if (!row.scene_change.is_null()) scene.update(row.scene_change);
        resolve.set_scene(scene);
        EXPECT_EQ(run("resolve", row.session, row.action, row.args), row.outcome) << row.what;
    }
    EXPECT_TRUE(fs::is_regular_file(fx.home() / "r" / "Film_v002.drp"));
    EXPECT_TRUE(fs::is_regular_file(fresh.parent_path() / "Film_v001.drp"));
    std::vector<std::string> markers;
    for (const Json& call : resolve.calls_of("AddMarker")) {
        EXPECT_EQ(call["args"][0], 250) << "ten seconds at 25 fps, from the timeline's start";
        markers.push_back(call["args"][2].get<std::string>());
    }
    // The blank name became Note, and the space before Hit was kept.
    EXPECT_EQ(markers, (std::vector<std::string>{"Note", " Hit"}));
    const auto imports = resolve.calls_of("ImportMedia");
    ASSERT_EQ(imports.size(), 1u);
    EXPECT_EQ(imports[0]["args"][0], Json::array({clip.string()}));
    // A refused export leaves no version behind.
    EXPECT_FALSE(fs::exists(fx.home() / "r" / "Film_v003.drp"));
}

}  // namespace
}  // namespace tolvane
