// Renders for delivery asked of REAPER in a running application: which
// project REAPER must have open, where the render goes and under which name,
// and what the answer becomes. REAPER itself is stood in for by the render
// request the application hands to its bridge.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/clock.h"
#include "core/deliver/daw_render.h"
#include "core/events.h"
#include "core/files/paths.h"
#include "core/index/projects.h"
#include "tests/app/app_fixture.h"
#include "tests/fixtures/library_builder.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// The fixture indexes the project under this id and render() asks for the same one, so the lookup
// succeeds in every test that goes through render().
constexpr const char* kProjectId = "33333333-3333-4333-8333-333333333333";

struct RenderRequest {
    fs::path bridge_dir;
    ReaperRenderArgs args;
};

class ReaperRenderApp : public ::testing::Test {
protected:
    testing::AppFixture fx{false};
    // Built from fx.home(), so it has to stay declared after fx.
    fs::path project = fx.home() / "Night Drive";
    std::vector<RenderRequest> requests;
    ReaperRenderReply reply{true, "", std::nullopt};

    ReaperRenderApp() {
        fs::create_directories(project / "Sessions");
        Database db = open_index_db(fx.home() / "index.sqlite");
        // The project must be in the index before the next statement moves the database into the
        // application state.
        upsert_project(db, path_to_text(project), testing::sample_project_meta(kProjectId, "Night Drive"), 1);
        fx.app()->manage(std::make_unique<AppState>(AppPaths::in(fx.home().path()), std::move(db), ""));
        // Takes the place of the real bridge call. It records first and answers second, so
        // requests.size() also tells whether a refusal came before or after REAPER was asked.
        fx.app()->services().reaper_render = [this](const fs::path& bridge_dir, const ReaperRenderArgs& args) {
            requests.push_back({bridge_dir, args});
            return reply;
        };
    }

    // Writes the live state as a bridge report stamped with the current time. Only the path and
    // the dirty flag vary between tests; the name follows from the path.
    void open_in_reaper(const fs::path& file, bool dirty) {
        fx.state().live.with([&](LiveState& live) {
            ReaperProject p;
            p.name = file.filename().string();
            p.path = file.string();
            p.dirty = dirty;
            live.reaper = BridgeStatus{"reaper", unix_seconds(), p, false};
        });
    }

    platform::CommandAnswer render(bool stems) {
        return fx.call("deliver_render", Json{{"projectId", kProjectId}, {"stems", stems}});
    }

    // Counts over the whole life of the fixture, since nothing here clears the events.
    std::size_t index_changes() {
        std::size_t n = 0;
        for (const auto& e : fx.shell().events()) n += e.event == events::kIndexChanged ? 1 : 0;
        return n;
    }
};

TEST_F(ReaperRenderApp, TheMixGoesIntoTheBounceFolderUnderAFreeName) {
    const std::string date = today_local_date();
    fs::create_directories(project / "Bounces");
    // Differs from the wanted name in letter case and in the case of its extension, yet it must
    // block that name. "Song mix <date>" is therefore taken and the render becomes "Song mix
    // <date> 2", also on a file system that tells cases apart.
    std::ofstream(project / "Bounces" / fmt::format("song mix {}.WAV", date)) << "earlier";
    // The version ending does not reach the render's name: "Song_v003.rpp" gives "Song".
    open_in_reaper(project / "Sessions" / "Song_v003.rpp", false);
    // One line ends in CR LF and the other in LF. Both ends must be stripped, and the final line
    // break must not add an empty third entry to the answer.
    reply.files = fmt::format("{0}/Song mix {1} 2.wav\r\n{0}/other.wav\n", (project / "Bounces").string(), date);

    const auto answer = render(false);
    ASSERT_TRUE(answer.ok) << answer.error;
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].bridge_dir, fx.state().reaper_bridge_dir);
    // The arguments are compared as an ordered list of pairs, so their order counts too. The name
    // goes out without an extension, while the paths in the reply carry ".wav".
    EXPECT_EQ(requests[0].args, (ReaperRenderArgs{{"dir", (project / "Bounces").string()},
                                                  {"name", fmt::format("Song mix {} 2", date)},
                                                  {"bits", "24"},
                                                  {"rate", "0"},
                                                  {"stems", "no"}}));
    EXPECT_EQ(answer.value, Json::array({fmt::format("{}/Song mix {} 2.wav", (project / "Bounces").string(), date),
                                         (project / "Bounces" / "other.wav").string()}));
    // One event for the whole render, although two files came back.
    EXPECT_EQ(index_changes(), 1u);
}

TEST_F(ReaperRenderApp, StemsGoIntoTheirOwnFolderAndAnEmptyReplyIsNoFiles) {
    // The existing "Mix Bounces" folder must be picked up as the bounce folder, and its "Stems"
    // folder used, with no new "Bounces" beside it.
    fs::create_directories(project / "Mix Bounces" / "Stems");
    // A stem of an earlier render holds the name "Song" although its own name goes on with " -
    // Bass", so the next set is called "Song 2". Stem names carry no date.
    std::ofstream(project / "Mix Bounces" / "Stems" / "Song - Bass.wav") << "earlier";
    open_in_reaper(project / "Sessions" / "Song.rpp", false);

    const auto answer = render(true);
    ASSERT_TRUE(answer.ok) << answer.error;
    ASSERT_EQ(requests.size(), 1u);
    // Arguments are read by position here: 0 is the folder, 1 the name and 4 the stems switch.
    EXPECT_EQ(requests[0].args[0].second, (project / "Mix Bounces" / "Stems").string());
    EXPECT_EQ(requests[0].args[1].second, "Song 2");
    EXPECT_EQ(requests[0].args[4].second, "yes");
    // The default reply has no file list, which must become an empty array and not an error. The
    // index change is announced all the same.
    EXPECT_EQ(answer.value, Json::array());
    EXPECT_EQ(index_changes(), 1u);
}

TEST_F(ReaperRenderApp, RefusalsRenderNothingAndChangeNoIndex) {
    struct Case {
        const char* what;
        fs::path open;  // the project REAPER has open; empty for none
        bool dirty;
        ReaperRenderReply reply;
        std::string error;
        // How often the bridge may have been asked: 0 where the application refuses by itself, 1
        // where the script does.
        std::size_t requests;
    } cases[] = {
        {"unsaved",
         project / "Sessions" / "Song.rpp",
         true,
         {true, "", std::nullopt},
         "Save the project in REAPER first, so the render matches what's on disk.",
         0},
        {"another project",
         fx.home() / "Elsewhere" / "Song.rpp",
         false,
         {true, "", std::nullopt},
         "Open one of this project's sessions in REAPER (with the Tolvane bridge) or Pro Tools, then render.",
         0},
        {"a sibling folder sharing the name's start",
         fx.home() / "Night Drive 2" / "Song.rpp",
         false,
         {true, "", std::nullopt},
         "Open one of this project's sessions in REAPER (with the Tolvane bridge) or Pro Tools, then render.",
         0},
        {"nothing open",
         {},
         false,
         {true, "", std::nullopt},
         "Open one of this project's sessions in REAPER (with the Tolvane bridge) or Pro Tools, then render.",
         0},
        {"the script refuses",
         project / "Song.rpp",
         false,
         {false, "Select the tracks to render as stems", "x"},
         "Select the tracks to render as stems",
         1},
    };
    // The cases share one application. Requests are cleared for each, but events are not, so the
    // zero index changes checked below hold for all cases up to that point.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        requests.clear();
        reply = c.reply;
        if (c.open.empty()) {
            // Removes the report that the preceding case left behind; otherwise that project would
            // still count as open.
            fx.state().live.with([](LiveState& live) { live.reaper.reset(); });
        } else {
            open_in_reaper(c.open, c.dirty);
        }
        const auto answer = render(false);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.error, c.error);
        EXPECT_EQ(requests.size(), c.requests);
        EXPECT_EQ(index_changes(), 0u);
        // A refused render must not leave the application counted as busy, whether it was stopped
        // early or by the script.
        EXPECT_EQ(fx.state().busy(), 0u);
    }
    // The bounce folder is made before REAPER is asked, and stays.
    EXPECT_TRUE(fs::is_directory(project / "Bounces"));
    // REAPER still has a session of the indexed project open from the last case, so this error can
    // only come from the unknown id.
    EXPECT_EQ(fx.call("deliver_render", Json{{"projectId", "nobody"}, {"stems", false}}).error, "Project not found");
}

}  // namespace
}  // namespace tolvane
