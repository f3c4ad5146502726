// One cycle of the connections monitor inside a running application: what
// it writes into the live status, and that it sends only changes.
#include "app/live/connections_monitor.h"

#include <gtest/gtest.h>

#include "app/live/live_changes.h"
#include "core/connect/connection_settings.h"
#include "core/events.h"
#include "tests/app/app_fixture.h"

namespace tolvane {
namespace {

// Calls the monitor's cycle directly on an application fixture, without waiting for a timer, and
// reads the result from the events recorded by the shell. Each test puts the live state or the
// bridge's status file into a given condition, runs a cycle and inspects the payloads. The cycle's
// return value tells whether it changed anything.
class ConnectionsMonitor : public ::testing::Test {
protected:
    std::vector<Json> live_events() {
        std::vector<Json> out;
        for (const auto& e : fx.shell().events()) {
            if (e.event == events::kLiveChanged) out.push_back(e.payload);
        }
        return out;
    }

    testing::AppFixture fx;
    // Declared after `fx` because its initialiser needs the path from there; members are destroyed
    // in reverse, so the database closes first.
    Database db = open_index_db(fx.state().db_path);
};

TEST_F(ConnectionsMonitor, NothingLinkedClearsTheEntriesOnce) {
    change_live_state(*fx.app(), [](LiveState& live) {
        live.connected = {ConnectedSession{}};
        live.connected[0].daw = "ardour";
        live.connect_errors = {{"ardour", "old"}};
    });
    // Drops what the preparation sent, so that the count below covers the two cycles alone.
    fx.shell().clear_events();
    EXPECT_TRUE(monitor_connections_once(fx.app(), db));
    EXPECT_FALSE(monitor_connections_once(fx.app(), db));
    const auto sent = live_events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["connected"], Json::array());
    EXPECT_EQ(sent[0]["connectErrors"], Json::object());
}

TEST_F(ConnectionsMonitor, LivesScriptReportingIsEnoughAndLiveRunningAloneAsksForTheScript) {
    const auto bridge = ableton_bridge_dir(fx.state().data_dir);
    // `write_file` takes a path relative to the home folder, hence the conversion.
    fx.home().write_file(std::filesystem::relative(bridge / "status.json", fx.home().path()),
                         R"({"bridge":"1","time":1,"live":"12.0.5","tracks":["Keys"]})");
    EXPECT_TRUE(monitor_connections_once(fx.app(), db));
    const Json entry = live_events().back()["connected"][0];
    EXPECT_EQ(entry["daw"], "ableton");
    EXPECT_EQ(entry["name"], "Live Set");
    EXPECT_EQ(entry["detail"], "Live 12.0.5");

    std::filesystem::remove(bridge / "status.json");
    // With the status file gone, a running Live yields no entry, just the error keyed by its name.
    fx.state().live.with([](LiveState& live) { live.running = {"ableton"}; });
    EXPECT_TRUE(monitor_connections_once(fx.app(), db));
    const Json state = live_events().back();
    EXPECT_EQ(state["connected"], Json::array());
    EXPECT_EQ(state["connectErrors"]["ableton"], "Install the Tolvane control surface below to connect.");
}

}  // namespace
}  // namespace tolvane
