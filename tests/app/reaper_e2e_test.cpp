// REAPER as the front end meets it: the real executable's browser host
// installs the bridge into a REAPER resource folder, our bridge script runs
// under the fake REAPER through the installed start-up file, and a program
// named reaper runs in the process table. Driven over HTTP calls and the
// live-changed events.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/events.h"
#include "tests/app/event_stream.h"
#include "tests/app/test_host.h"
#include "tests/fixtures/library_builder.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/daw_process.h"
#include "tests/support/fake_reaper.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using events::kIndexChanged;
using events::kLiveChanged;
using testing::BrowserAddress;
using testing::call_ipc;
using testing::EventStream;

bool holds(const Json& list, const std::string& key) { return std::find(list.begin(), list.end(), key) != list.end(); }

// A live state without the time the bridge wrote into its status.
Json without_time(Json state) {
    if (state["reaper"].is_object()) state["reaper"].erase("time");
    return state;
}

class ReaperE2e : public ::testing::Test {
protected:
    std::vector<std::string> searched(const testing::TestHost& host) {
        std::vector<std::string> paths;
        for (const auto& row : host.ok("search_sessions", {{"query", ""}, {"limit", 1000}})) {
            paths.push_back(row["path"].get<std::string>());
        }
        return paths;
    }

    testing::TempDir home{"reaper-e2e"};
    testing::LibraryBuilder lib{home / "Library"};
};

TEST_F(ReaperE2e, TheOpenProjectItsUnsavedStateAndANewVersionInTheIndex) {
    const fs::path mix = lib.session("Album/Mix.rpp");
    const fs::path resources = home / "config" / "REAPER";
    fs::create_directories(resources);
    const testing::TestHost host(home.path());
    const BrowserAddress& at = host.at();
    EventStream events(at);
    ASSERT_TRUE(events.connected());
    ASSERT_TRUE(host.add_library(events, lib.root())) << host.errors();

    EXPECT_EQ(host.ok("reaper_bridge_info")["installed"], false);
    const Json installed = host.ok("install_reaper_bridge");
    EXPECT_EQ(installed["startupPath"], (resources / "Scripts" / "__startup.lua").string());
    EXPECT_EQ(host.ok("reaper_bridge_info")["installed"], true);
    const std::size_t before_reaper = events.size();

    // REAPER starts with the project open and unsaved changes in it.
    testing::DawProcess reaper_program(testing::process_table(home.path()), "reaper");
    testing::FakeReaperScene scene;
    scene.project = testing::FakeReaperProject{};
    scene.project->name = "Mix.rpp";
    scene.project->file = mix.string();
    scene.project->dirty = true;
    scene.project->tracks = 3;
    testing::FakeReaper reaper(home / "reaper-work", installed["startupPath"].get<std::string>(), scene);

    auto open = events.wait_for_data(kLiveChanged, before_reaper, [](const Json& s) {
        return !s["reaper"].is_null() && holds(s["running"], "reaper") && s["started"].contains("reaper");
    });
    ASSERT_TRUE(open) << host.errors() << reaper.errors();
    EXPECT_EQ(open->first["reaper"]["project"]["path"], mix.string());
    EXPECT_EQ(open->first["reaper"]["project"]["dirty"], true);
    EXPECT_EQ(open->first["reaper"]["project"]["tracks"], 3);

    Json context = host.ok("live_context");
    EXPECT_EQ(context["active"]["source"], "reaper-bridge");
    EXPECT_EQ(context["active"]["confident"], true);
    EXPECT_EQ(context["active"]["daw"], "reaper");
    EXPECT_EQ(context["active"]["path"], mix.string());
    EXPECT_TRUE(context["active"]["modified"].is_number()) << "the project is indexed";
    EXPECT_EQ(context["reaper"]["project"]["dirty"], true);
    EXPECT_TRUE(holds(context["running"], "reaper"));
    const Json info = host.ok("reaper_bridge_info");
    EXPECT_EQ(info["connected"], true);
    EXPECT_EQ(info["status"]["bridge"], "1");

    // A new version, with a note: saved by REAPER, then indexed.
    const std::size_t before_save = events.size();
    const Json saved =
        host.ok("reaper_action", {{"action", "save_version"}, {"args", {{"note", " rough balance "}, {"tag", "mix"}}}});
    const fs::path version = lib / "Album" / "Mix_v001.rpp";
    EXPECT_EQ(saved["ok"], true) << saved;
    EXPECT_EQ(saved["message"], "Saved Mix_v001");
    EXPECT_EQ(saved["path"], version.string());
    EXPECT_EQ(json_compact(saved["version"]), "1.0");
    EXPECT_TRUE(fs::is_regular_file(version));
    EXPECT_TRUE(events.wait_for(kIndexChanged, before_save));
    const auto paths = searched(host);
    EXPECT_NE(std::find(paths.begin(), paths.end(), version.string()), paths.end());

    // REAPER now holds the version, saved: the status says so.
    auto moved = events.wait_for_data(kLiveChanged, before_save, [&](const Json& s) {
        return !s["reaper"].is_null() && s["reaper"]["project"]["path"] == version.string();
    });
    ASSERT_TRUE(moved) << reaper.errors();
    EXPECT_EQ(moved->first["reaper"]["project"]["dirty"], false);
    context = host.ok("live_context");
    EXPECT_EQ(context["active"]["path"], version.string());
    EXPECT_EQ(context["active"]["version"], 1);
    ASSERT_EQ(context["notes"].size(), 1u) << context["notes"];
    EXPECT_EQ(context["notes"][0]["body"], "rough balance");
    EXPECT_EQ(context["notes"][0]["tag"], "mix");

    // Status files that differ only in their time send nothing: an event,
    // if any, carries a change elsewhere in the live status.
    const std::size_t settled = moved->second;
    const std::size_t writes = reaper.calls_of("io.open").size();
    ASSERT_TRUE(reaper.wait_for_calls("io.open", writes + 4)) << "a few more status files";
    Json previous = without_time(moved->first);
    for (const auto& later : events.since(settled)) {
        if (later.name != kLiveChanged) continue;
        EXPECT_NE(without_time(later.data), previous) << later.data;
        previous = without_time(later.data);
    }

    // REAPER closes: its bridge says it stopped and the project is gone.
    ASSERT_TRUE(reaper.quit());
    EXPECT_TRUE(events.wait_for_data(kLiveChanged, settled, [](const Json& s) { return s["reaper"].is_null(); }));
    // On a busy machine a late status file can hide REAPER for a tick before
    // it quits, so the event above may come early: ask until the poll agrees.
    const std::string not_connected =
        "REAPER isn't connected. Open REAPER, and install the bridge from Settings if you haven't.";
    std::string said;
    for (const auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
        said = call_ipc(at, "reaper_action", {{"action", "ping"}, {"args", Json::object()}}).body;
        if (said == not_connected) break;
    }
    EXPECT_EQ(said, not_connected);
}

}  // namespace
}  // namespace tolvane
