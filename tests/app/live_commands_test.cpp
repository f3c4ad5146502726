// The live status inside a running application: the selection of the main
// window, the focus watcher's hook, the running DAWs of the catalogue, the
// live context, the REAPER commands against a scripted bridge, and the
// poll itself over a real bridge folder and a process table of the test's.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <cmath>
#include <stop_token>
#include <thread>

#include "app/live/live_changes.h"
#include "app/live/process_poll.h"
#include "base/clock.h"
#include "core/events.h"
#include "core/index/projects.h"
#include "core/index/sessions.h"
#include "core/index/settings.h"
#include "platform/processes.h"
#include "tests/app/app_fixture.h"
#include "tests/fixtures/env_override.h"
#include "tests/support/daw_process.h"
#include "tests/support/fake_bridge_script.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeBridgeScript;

// Checks how the live state changes and what is built from it. Most tests write LiveState or call
// a command, then compare the answer or the live-changed events sent so far; a change that leaves
// the state the same must send nothing. The REAPER tests add a scripted bridge for the commands
// that reach it. The last test runs the real poll on its own thread, feeds it a status file and
// process entries, and waits for the resulting events. This limit is generous because a wait ends
// as soon as its event arrives, so only a failing test spends it.
constexpr auto kWait = 20s;

class LiveApp : public ::testing::Test {
protected:
    testing::AppFixture fx;

    AppState& state() { return fx.state(); }
    fs::path bridge() { return state().reaper_bridge_dir; }

    // Collects afresh from the start on each call, in the order sent, so a position in the list
    // means the same event from one call to the next. wait_live depends on that.
    std::vector<Json> live_events() {
        std::vector<Json> out;
        for (const auto& e : fx.shell().events()) {
            if (e.event == events::kLiveChanged) out.push_back(e.payload);
        }
        return out;
    }

    std::size_t index_events() {
        std::size_t n = 0;
        for (const auto& e : fx.shell().events()) n += e.event == events::kIndexChanged;
        return n;
    }

    // Puts the status in place as if the bridge had reported it. The name is "Mix" whatever the
    // path, so tests that care about the file must go by the path.
    void reaper_reports(const std::string& path) {
        state().live.with([&](LiveState& live) {
            BridgeStatus status;
            status.bridge = "1";
            status.project = ReaperProject{};
            status.project->name = "Mix";
            status.project->path = path;
            live.reaper = status;
        });
    }

    // Waits for a live-changed event, from the `from`-th on, that satisfies
    // `wanted`; moves `from` past it.
    std::optional<Json> wait_live(std::size_t& from, const std::function<bool(const Json&)>& wanted) {
        const auto until = std::chrono::steady_clock::now() + kWait;
        while (std::chrono::steady_clock::now() < until) {
            const auto sent = live_events();
            // `from` belongs to the caller and moves past each event looked at, matching or not. A
            // later wait therefore cannot be satisfied by an old event, which matters when the
            // same condition was true earlier.
            for (; from < sent.size(); ++from) {
                // std::in_place builds the Json inside the optional directly, avoiding the many
                // implicit conversions Json offers. The position is advanced after the element is
                // picked, so the next wait starts behind it.
                if (wanted(sent[from])) return std::optional<Json>(std::in_place, sent[from++]);
            }
            std::this_thread::sleep_for(10ms);
        }
        // On a timeout `from` stands past the events already checked, so the same position can be
        // used again.
        return std::nullopt;
    }
};

TEST_F(LiveApp, SelectionOfTheMainWindow) {
    ASSERT_TRUE(fx.call("set_ui_focus", Json{{"projectId", nullptr}, {"sessionPath", "/m/Song.rpp"}}).ok);
    ASSERT_TRUE(fx.call("set_ui_focus", Json{{"projectId", nullptr}, {"sessionPath", "/m/Song.rpp"}}).ok);
    auto sent = live_events();
    ASSERT_EQ(sent.size(), 1u) << "the same selection twice sends once";
    EXPECT_EQ(json_compact(sent[0]["uiFocus"]), R"({"projectId":null,"sessionPath":"/m/Song.rpp"})");

    ASSERT_TRUE(fx.call("set_ui_focus", Json{{"projectId", nullptr}, {"sessionPath", nullptr}}).ok);
    sent = live_events();
    ASSERT_EQ(sent.size(), 2u);
    // Clearing both fields is a change like any other and sends an event, but the focus becomes
    // null as a whole and not an object with two nulls.
    EXPECT_TRUE(sent[1]["uiFocus"].is_null());
    // The id must be a string or null; a number is refused, not converted.
    EXPECT_EQ(fx.call("set_ui_focus", Json{{"projectId", 3}, {"sessionPath", nullptr}}).ok, false);
}

TEST_F(LiveApp, MainWindowComingToTheFront) {
    // The hook is called directly, so no watcher or window is needed. It runs twice with the same
    // time, and the second call changes nothing and must send nothing.
    const FocusWatcherHooks hooks = live_focus_hooks();
    hooks.main_came_to_front(fx.app(), 1'700'000'000'123);
    hooks.main_came_to_front(fx.app(), 1'700'000'000'123);
    const auto sent = live_events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["tolvaneFrontAt"], 1'700'000'000'123);
}

TEST_F(LiveApp, NumbersThatAreNoNumbersSendNothingTwice) {
    for (int i = 0; i < 3; ++i) {
        change_live_state(*fx.app(), [](LiveState& live) {
            ConnectedSession link;
            link.daw = "ableton";
            // NaN is not equal to itself, so comparing the numbers would report a change on each
            // of the three rounds. In JSON, NaN is written as null, which is the same each time,
            // and one event is what the test expects.
            link.tempo = std::nan("");
            live.connected = {link};
        });
    }
    const auto sent = live_events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0]["connected"][0]["tempo"].is_null());
}

TEST_F(LiveApp, CatalogueMarksTheRunningDaws) {
    state().live.with([](LiveState& live) { live.running = {"ableton", "reaper"}; });
    const auto answer = fx.call("daw_catalog");
    ASSERT_TRUE(answer.ok) << answer.error;
    std::vector<std::string> running;
    // The catalogue is answered as text and not as a ready Json value, so it is parsed here.
    for (const auto& entry : Json::parse(*answer.text())) {
        if (entry["running"] == true) running.push_back(entry["info"]["key"]);
    }
    // The state lists ableton before reaper, and the answer has them the other way round: the
    // order is the catalogue's, not that of `running`.
    EXPECT_EQ(running, (std::vector<std::string>{"reaper", "ableton"}));
}

TEST_F(LiveApp, LiveContextFromTheStateAndTheIndex) {
    const std::string path = (fx.home() / "Mix_v002.rpp").string();
    state().db.with([&](Database& db) {
        // The row has the same path the bridge reports, which is what joins the two. The reported
        // status gives no modification time, so 77 below can only come from the index.
        SessionRow row;
        row.path = path;
        row.daw = "reaper";
        row.name = "Mix_v002.rpp";
        row.base_name = "Mix";
        row.version = 2;
        row.dir = fx.home().path().string();
        row.modified = 77;
        upsert_session(db, row, 1);
    });
    reaper_reports(path);
    const auto answer = fx.call("live_context");
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.value["active"]["source"], "reaper-bridge");
    EXPECT_EQ(answer.value["active"]["modified"], 77);
    EXPECT_EQ(answer.value["active"]["version"], 2);
    EXPECT_EQ(answer.value["reaper"]["project"]["path"], path);
    // A session without notes gives an empty list, not null.
    EXPECT_EQ(answer.value["notes"], Json::array());
}

TEST_F(LiveApp, ReaperActionsRefusedBeforeTheBridge) {
    struct Case {
        const char* what;
        Json args;
        std::string error;
    };
    // No bridge reports in either row, yet the first one is told that the action is unknown: the
    // action is checked before the connection.
    const Case cases[] = {
        {"an action the bridge does not take",
         {{"action", "render"}, {"args", Json::object()}},
         "Unknown REAPER action render"},
        {"no bridge reporting",
         {{"action", "ping"}, {"args", Json::object()}},
         "REAPER isn't connected. Open REAPER, and install the bridge from Settings if you haven't."},
    };
    for (const auto& c : cases) EXPECT_EQ(fx.call("reaper_action", c.args).error, c.error) << c.what;
    // With a project reported, the connection check passes and the arguments are looked at next.
    // No script answers in this test, so the wrong type must be found before anything is sent to
    // the bridge.
    reaper_reports("/m/Mix.rpp");
    const auto bad = fx.call("reaper_action", Json{{"action", "add_marker"}, {"args", {{"name", 3}}}});
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(bad.error.find("expected a string"), std::string::npos) << bad.error;
}

TEST_F(LiveApp, NewVersionFilesTheNoteAndIndexesTheFile) {
    const fs::path folder = fx.home() / "Album";
    fs::create_directories(folder);
    reaper_reports((folder / "Mix.rpp").string());
    // The script's answer per call: the reply's shape is chosen by the note.
    std::atomic<std::size_t> script_saves{0};
    FakeBridgeScript script(
        bridge(), [&](const std::string& id, const std::string& command) -> std::optional<std::string> {
            // Both early answers return before the counter is raised, so these rows count as
            // having saved no file.
            if (command.find("note=refused") != std::string::npos) {
                return FakeBridgeScript::result(id, false, "Save the project once in REAPER first.");
            }
            if (command.find("note=no path") != std::string::npos) return FakeBridgeScript::result(id, true, "Saved");
            // The number comes from the saves so far: the first gives Mix_v001.rpp, the third
            // Mix_v003.rpp. The fixed "00" holds for up to nine saves.
            const fs::path made = folder / ("Mix_v00" + std::to_string(script_saves + 1) + ".rpp");
            ++script_saves;
            std::ofstream(made) << "<REAPER_PROJECT\n>\n";
            return FakeBridgeScript::result(id, true, "Saved Mix",
                                            R"("path":")" + made.string() + R"(","version":)" +
                                                std::to_string(script_saves) + R"(,"reopened":"no")");
        });
    struct Case {
        const char* what;
        Json args;
        bool ok;
        bool index_changed;
        std::optional<std::pair<std::string, std::optional<std::string>>> note;  // body, tag
    };
    // The rows differ in what ends up in the index. A note of spaces leaves none, while a tag
    // alone still makes a note, with an empty body. An answer without a path still announces a
    // change of the index, though there is no file to attach the note to.
    const Case cases[] = {
        {"a note and a tag",
         {{"note", "  first mix  "}, {"tag", "mix"}},
         true,
         true,
         std::make_pair("first mix", std::optional<std::string>("mix"))},
        {"a note of spaces and no tag", {{"note", "   "}}, true, true, std::nullopt},
        {"a tag without a note", {{"tag", "mix"}}, true, true, std::make_pair("", std::optional<std::string>("mix"))},
        {"no path in the answer", {{"note", "no path"}}, true, true, std::nullopt},
        {"not saved", {{"note", "refused"}}, false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::size_t saves_before = script_saves;
        const std::size_t index_before = index_events();
        const auto answer = fx.call("reaper_action", Json{{"action", "save_version"}, {"args", c.args}});
        // Two levels of success: the command itself goes through even when REAPER refuses, and the
        // refusal is the `ok` inside the value.
        ASSERT_TRUE(answer.ok) << c.what << ": " << answer.error;
        EXPECT_EQ(answer.value["ok"], c.ok) << c.what;
        EXPECT_EQ(index_events(), index_before + (c.index_changed ? 1 : 0)) << c.what;
        // Rows that made no file have no path to read, and reading a missing one as a string would
        // throw, so they stop here.
        if (script_saves == saves_before) continue;
        const std::string made = answer.value["path"];
        EXPECT_EQ(answer.value["version"], static_cast<double>(script_saves)) << c.what;
        // The version goes out as a floating-point number, so the first save reads "1.0" and not
        // "1". The comparison above cannot see that difference; the text can.
        EXPECT_EQ(json_compact(answer.value["version"]), std::to_string(script_saves) + ".0") << c.what;
        const auto notes = state().db.with([&](Database& db) { return notes_for_session(db, {made}); });
        if (c.note) {
            ASSERT_EQ(notes.size(), 1u) << c.what;
            EXPECT_EQ(notes[0].body, c.note->first) << c.what;
            EXPECT_EQ(notes[0].tag, c.note->second) << c.what;
        } else {
            EXPECT_TRUE(notes.empty()) << c.what;
        }
    }
    // The bridge gets the note with its spaces; trimming applies to what is filed in the index.
    // The arguments follow the action line, one to a line.
    EXPECT_EQ(script.commands().front(), "action=save_version\nnote=  first mix  \ntag=mix\n");
}

TEST_F(LiveApp, BridgeInfoAndInstallation) {
    const fs::path config = fx.home() / "config";
    // Must be set before the first call, as REAPER's resource folder is looked for under this
    // folder. It also keeps the test away from the real REAPER setup of whoever runs it.
    testing::EnvOverride config_env("XDG_CONFIG_HOME", config.c_str());
    auto info = fx.call("reaper_bridge_info");
    ASSERT_TRUE(info.ok) << info.error;
    EXPECT_EQ(json_compact(info.value), R"({"installed":false,"connected":false,"resourceDir":")" +
                                            (config / "REAPER").string() +
                                            R"(","resourceDirExists":false,"status":null})");

    // A chosen folder that is not there is kept, and said to be missing.
    const fs::path chosen = fx.home() / "Portable REAPER";
    const auto missing = fx.call("install_reaper_bridge", Json{{"resourceDir", chosen.string()}});
    EXPECT_EQ(missing.error, "REAPER's resource folder was not found at " + chosen.string() +
                                 ". Open REAPER once, or choose the folder in Settings.");
    fs::create_directories(chosen);
    // The empty folder name stands for no choice, so this installation uses the folder kept from
    // the failed attempt, now that it exists.
    const auto installed = fx.call("install_reaper_bridge", Json{{"resourceDir", ""}});
    ASSERT_TRUE(installed.ok) << installed.error;
    EXPECT_EQ(installed.value["startupPath"], (chosen / "Scripts" / "__startup.lua").string());
    EXPECT_EQ(installed.value["bridgeDir"], bridge().string());

    reaper_reports("/m/Mix.rpp");
    info = fx.call("reaper_bridge_info");
    EXPECT_EQ(info.value["installed"], true);
    // Installed and connected are separate: the first follows from the installation, the second
    // from the status reported just above.
    EXPECT_EQ(info.value["connected"], true);
    EXPECT_EQ(info.value["resourceDir"], chosen.string());
    EXPECT_EQ(info.value["status"]["project"]["path"], "/m/Mix.rpp");
}

TEST_F(LiveApp, PollReadsTheBridgeAndTheProcessTable) {
    // The poll sees the processes this test writes, and nothing else.
    const std::filesystem::path table = testing::process_table(fx.home().path());
    // In place before the poll starts. The thread is declared after it and so is destroyed first:
    // std::jthread asks its function to stop and joins it, and only then does the override end.
    const platform::ScopedProcessTableOverride processes(table);
    LivePollTimings quick;
    // Both intervals are short, so each change the test makes is picked up within a few rounds.
    quick.tick = 20ms;
    quick.full_refresh = 20ms;
    std::jthread poll([&](std::stop_token stop) { poll_processes_and_reaper(fx.app(), stop, quick); });

    std::ofstream(bridge() / "status.json")
        << R"({"bridge":"1","time":1,"project":{"name":"Mix","path":"/m/Mix.rpp","dirty":true,"playState":0,)"
           R"("playing":false,"recording":false,"tracks":2}})";
    // Starts from the first event and is shared by the four waits below, each going on where the
    // one before ended.
    std::size_t from = 0;
    const auto reported = wait_live(from, [](const Json& s) { return !s["reaper"].is_null(); });
    ASSERT_TRUE(reported);
    EXPECT_EQ((*reported)["reaper"]["project"]["dirty"], true);
    // No REAPER entry has been written to the process table at this point, so its place in
    // `running` can come only from the bridge's status.
    EXPECT_NE(std::find((*reported)["running"].begin(), (*reported)["running"].end(), "reaper"),
              (*reported)["running"].end())
        << "a bridge reporting a project counts as REAPER running";

    testing::DawProcess bitwig(table, "bitwig-studio");
    const auto seen = wait_live(from, [](const Json& s) { return s["started"].contains("bitwig"); });
    ASSERT_TRUE(seen);
    const std::int64_t started = (*seen)["started"]["bitwig"].get<std::int64_t>();
    // The start time is in Unix seconds. A minute either way leaves room for a slow machine and
    // still catches a wrong unit or a zero.
    EXPECT_LE(std::abs(started - unix_seconds()), 60) << "started as the entry was written";

    // A bridge that says it has stopped counts as no REAPER at all, so the whole entry turns null
    // and not just the project.
    std::ofstream(bridge() / "status.json") << R"({"bridge":"1","time":2,"project":null,"stopped":true})";
    EXPECT_TRUE(wait_live(from, [](const Json& s) { return s["reaper"].is_null(); }));
    bitwig.stop();
    // With the process gone, its start time must go too; the wait starts after the event that
    // showed it, so an event from before it started cannot match.
    EXPECT_TRUE(wait_live(from, [](const Json& s) { return !s["started"].contains("bitwig"); }));
}

}  // namespace
}  // namespace tolvane
