// The connections as the settings page meets them: the real executable's
// browser host answers the connection commands, installs the Ableton control
// surface, and its monitor links a running Ardour (a program named ardour in
// the process table, a fake OSC server, a recent-session list) into the live
// status and the assistant's actions.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/events.h"
#include "tests/app/event_stream.h"
#include "tests/app/ipc_expect.h"
#include "tests/app/test_host.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_helpers.h"
#include "tests/support/daw_process.h"
#include "tests/support/fake_ardour.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using events::kLiveChanged;
using testing::EventStream;
using testing::ipc_refused;

// Drives a host started on a temporary folder through its commands, and checks the answers
// together with the live events it sends. GoogleTest builds a new fixture for each test, so
// settings and files from one test do not reach the next. The tests prepare files under `home`
// before they start the host, and the host, a local of the test body, is gone before `home` is
// destroyed. Where an event is awaited, the stream is connected and its size noted before the
// action, so that the event cannot slip past and older ones do not count.
class ConnectionsE2e : public ::testing::Test {
protected:
    testing::TempDir home{"connections-e2e"};
};

TEST_F(ConnectionsE2e, InfoInstallDetectAndLaunch) {
    // Put in place for `detect_installed_daws` near the end of the test, which has to list
    // `ardour`.
    home.write_file("user/.local/bin/ardour8", "");
    const testing::TestHost host(home.path());
    const Json before = host.ok("connections_info");
    ASSERT_EQ(before.size(), 4u);
    // Compared as a vector, so the order of the keys counts as well as their presence.
    const std::vector<std::string> keys{"daw",         "running",   "enabled", "connected", "error",
                                        "userLibrary", "installed", "port",    "python"};
    std::vector<std::string> order;
    for (const Json& info : before) {
        EXPECT_EQ(testing::keys_of(info), keys);
        order.push_back(info["daw"].get<std::string>());
        if (info["daw"] != "ableton") {
            EXPECT_TRUE(info["userLibrary"].is_null() && info["installed"].is_null());
        }
        if (info["daw"] != "ardour") {
            EXPECT_TRUE(info["port"].is_null());
        }
        // For `resolve` either a null or a value passes; for the others `python` must be null.
        EXPECT_TRUE(info["python"].is_null() || info["daw"] == "resolve");
    }
    // The checks by index rely on this order: 0 is `ableton` and 1 is `ardour`.
    EXPECT_EQ(order, (std::vector<std::string>{"ableton", "ardour", "audacity", "resolve"}));
    EXPECT_EQ(before[0]["userLibrary"], (home / "user" / "Documents" / "Ableton" / "User Library").string());
    EXPECT_EQ(before[0]["installed"], false);
    // The port and the enabled state before any setting is written; both are overridden further
    // down.
    EXPECT_EQ(before[1]["port"], 3819);
    EXPECT_EQ(before[1]["enabled"], true);

    const fs::path library = home.make_dir("Live/User Library");
    // The spaces around the path must be trimmed: the script path returned and the library
    // reported later are both without them.
    const Json installed = host.ok("install_ableton_script", {{"userLibrary", " " + library.string() + " "}});
    EXPECT_EQ(installed, (library / "Remote Scripts" / "Tolvane" / "__init__.py").string());
    EXPECT_TRUE(fs::is_directory(home / "app.tolvane.desktop" / "bridge" / "ableton" / "commands"));
    host.ok("set_setting", {{"key", "connect.ardour"}, {"value", "false"}});
    // Settings are stored as text, and a leading plus sign is accepted: "+9000" reads back as the
    // number 9000.
    host.ok("set_setting", {{"key", "ardour.oscPort"}, {"value", "+9000"}});
    const Json after = host.ok("connections_info");
    // The folder given to the installation replaces the default library reported in `before`.
    EXPECT_EQ(after[0]["userLibrary"], library.string());
    EXPECT_EQ(after[0]["installed"], true);
    EXPECT_EQ(after[1]["enabled"], false);
    EXPECT_EQ(after[1]["port"], 9000);
    EXPECT_EQ(
        ipc_refused(host.at(), "install_ableton_script", {{"userLibrary", (home / "nope").string()}}),
        (home / "nope").string() + " doesn't exist. In Live: Settings › Library shows where your User Library is.");

    const Json daws = host.ok("detect_installed_daws");
    // Searched rather than compared as a whole, since other programs installed on the machine may
    // be listed too.
    EXPECT_NE(std::find(daws.begin(), daws.end(), "ardour"), daws.end()) << daws.dump();

    // A known program that can't be started gets an instruction, while an unknown name gets a
    // plain refusal.
    EXPECT_EQ(ipc_refused(host.at(), "launch_daw", {{"daw", "reaper"}}),
              "Open REAPER from the Start menu, then save into the folder");
    EXPECT_EQ(ipc_refused(host.at(), "launch_daw", {{"daw", "foo"}}), "Unknown DAW");
}

TEST_F(ConnectionsE2e, TheSelectionIsSentOnceAndCleared) {
    const testing::TestHost host(home.path());
    EventStream events(host.at());
    ASSERT_TRUE(events.connected());
    const std::size_t start = events.size();
    const Json focus{{"projectId", "p1"}, {"sessionPath", "/music/a.rpp"}};
    EXPECT_TRUE(host.ok("set_ui_focus", focus).is_null());
    const auto sent = events.wait_for_data(kLiveChanged, start, [](const Json& state) {
        return state["uiFocus"] == Json{{"projectId", "p1"}, {"sessionPath", "/music/a.rpp"}};
    });
    ASSERT_TRUE(sent) << host.errors();
    // The clearing that follows marks the end of the wait: once its event has arrived, one sent
    // for this repeat would already be in the stream.
    host.ok("set_ui_focus", focus);
    host.ok("set_ui_focus", {{"projectId", nullptr}, {"sessionPath", nullptr}});
    const auto cleared =
        events.wait_for_data(kLiveChanged, sent->second, [](const Json& state) { return state["uiFocus"].is_null(); });
    ASSERT_TRUE(cleared);
    // The repeated selection sent nothing in between: a resend would repeat the
    // state just sent. Other changes (a poll noticing something) may come between
    // and are told apart by differing from the state before them.
    std::vector<Json> states;
    // Starting one before the position returned with the match keeps the sent state itself as the
    // first one to compare against.
    for (const auto& event : events.since(sent->second - 1)) {
        if (event.name == kLiveChanged) {
            states.push_back(event.data);
        }
        if (states.size() > 1 && states.back()["uiFocus"].is_null()) {
            break;
        }
    }
    // Neighbours are compared: states A, A, cleared fail at index 1, while A, B, cleared pass if B
    // differs from A in some other field.
    for (std::size_t i = 1; i < states.size(); ++i) {
        EXPECT_NE(states[i], states[i - 1]) << "event " << i << " repeats " << states[i].dump();
    }
}

TEST_F(ConnectionsE2e, ARunningArdourIsLinkedWithItsRecentSession) {
    testing::FakeArdour ardour;
    // The fake answers with an audio track, a MIDI track and a bus. The entry checked below counts
    // 2 tracks, so the bus is left out, and takes its sample rate from the end of the list.
    ardour.answer_strip_list_with({testing::osc_strip("AT", "Kick"), testing::osc_strip("MT", "Keys"),
                                   testing::osc_strip("B", "Bus"), testing::osc_end_route_list({std::int32_t{48000}})});
    const fs::path session = home.write_file("Sessions/Night Drive/Night Drive.ardour", "<Session/>");
    // The recent list holds the session's name on one line and its folder on the next; the linked
    // path must come out as the `.ardour` file inside that folder.
    home.write_file("config/ardour8/recent", "Night Drive\n" + session.parent_path().string() + "\n");
    const testing::TestHost host(home.path());
    // Set before the program appears in the process table, so that the monitor asks the fake's
    // port and not 3819.
    host.ok("set_setting", {{"key", "ardour.oscPort"}, {"value", std::to_string(ardour.port())}});
    EventStream events(host.at());
    ASSERT_TRUE(events.connected());
    const std::size_t start = events.size();

    testing::DawProcess program(testing::process_table(home.path()), "ardour8");
    const auto linked = events.wait_for_data(kLiveChanged, start, [](const Json& state) {
        // The emptiness check must come first, because indexing an empty constant array is
        // undefined.
        return !state["connected"].empty() && state["connected"][0]["detail"] == "over OSC";
    });
    ASSERT_TRUE(linked) << host.errors();
    const Json& entry = linked->first["connected"][0];
    EXPECT_EQ(entry["daw"], "ardour");
    EXPECT_EQ(entry["path"], session.string());
    EXPECT_EQ(entry["name"], "Night Drive");
    EXPECT_EQ(entry["tracks"], 2);
    EXPECT_EQ(entry["sampleRate"], 48000);
    EXPECT_EQ(entry["actions"], Json::array({"save", "add_marker"}));
    EXPECT_EQ(host.ok("connections_info")[1]["connected"], entry);

    // The assistant's actions reach Ardour over OSC; a new version is not one of them.
    EXPECT_EQ(host.ok("live_action", {{"action", "save"}, {"args", Json::object()}}),
              (Json{{"ok", true}, {"message", "Saved"}, {"path", nullptr}}));
    // OSC messages arrive apart from the command's answer, so the test waits for this one instead
    // of checking at once.
    EXPECT_TRUE(ardour.wait_for_received("/save_state", 1));
    EXPECT_EQ(ipc_refused(host.at(), "live_action", {{"action", "save_version"}, {"args", {{"note", "mix 2"}}}}),
              "Ardour can't do that over OSC.");

    // Ardour quits: the entry goes within a cycle.
    program.stop();
    // The search starts after the linking event, since an earlier state with no connection would
    // match as well.
    ASSERT_TRUE(events.wait_for_data(kLiveChanged, linked->second, [](const Json& state) {
        return state["connected"].empty();
    })) << host.errors();
}

}  // namespace
}  // namespace tolvane
