// The end-to-end tests' own process table: real programs named like DAWs,
// running on the machine beside a test, change nothing the test sees, since
// the program under test lists only the processes the test writes. Run
// without that table, the same program does see them, so the table is what
// keeps them out.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/startup/test_places.h"
#include "core/events.h"
#include "core/index/database.h"
#include "core/index/settings.h"
#include "platform/processes.h"
#include "tests/app/event_stream.h"
#include "tests/app/test_host.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/daw_process.h"
#include "tests/support/fake_protools.h"
#include "tests/support/named_process.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using events::kLiveChanged;
using testing::EventStream;

// Keys of the DAWs in a live state's "running".
std::set<std::string> running_of(const Json& state) {
    std::set<std::string> keys;
    for (const auto& key : state.value("running", Json::array())) keys.insert(key.get<std::string>());
    return keys;
}

class ProcessTableE2e : public ::testing::Test {
protected:
    ProcessTableE2e() {
        // Pro Tools, if it were seen running, is asked at an address of this
        // test's own.
        fs::create_directories(home / "app.tolvane.desktop");
        Database db = open_index_db(home / "app.tolvane.desktop" / "index.sqlite");
        put_setting(db, kSettingProtoolsAddress, pro_tools.address());
        for (const char* name : {"reaper", "Pro Tools", "audacity", "resolve", "bitwig-studio"}) {
            beside.push_back(std::make_unique<testing::NamedProcess>(home / "beside", name));
        }
        // And one under Wine, known by its argv[0].
        beside.push_back(std::make_unique<testing::NamedProcess>(
            home / "wine", "wine64-preloader",
            "C:\\ProgramData\\Ableton\\Live 12 Suite\\Program\\Ableton Live 12 Suite.exe"));
    }

    testing::TempDir home{"process-table-e2e"};
    testing::FakeProTools pro_tools;
    std::vector<std::unique_ptr<testing::NamedProcess>> beside;
    const std::set<std::string> beside_keys{"ableton", "audacity", "bitwig", "pro-tools", "reaper", "resolve"};
};

TEST_F(ProcessTableE2e, ProgramsNamedLikeDawsRunningBesideATestChangeNothing) {
    // They run on this machine, where anything that lists its processes finds them.
    const auto machine = platform::list_processes();
    for (const auto& process : beside) {
        EXPECT_TRUE(
            std::any_of(machine.begin(), machine.end(), [&](const auto& p) { return p.pid == process->pid(); }));
    }

    testing::TestHost host(home.path());
    EventStream events(host.at());
    ASSERT_TRUE(events.connected());
    EXPECT_EQ(host.ok("live_context")["running"], Json::array());
    EXPECT_EQ(host.ok("protools_info")["running"], false);

    // A DAW the test starts is seen, and only it: the listing that found it
    // was made while the others ran.
    auto ardour = std::make_unique<testing::DawProcess>(testing::process_table(home.path()), "ardour8");
    const auto seen =
        events.wait_for_data(kLiveChanged, 0, [](const Json& s) { return running_of(s).contains("ardour"); });
    ASSERT_TRUE(seen) << host.errors();
    EXPECT_EQ(running_of(seen->first), std::set<std::string>{"ardour"});
    EXPECT_EQ(running_of(host.ok("live_context")), std::set<std::string>{"ardour"});
    EXPECT_EQ(host.ok("protools_info")["running"], false);

    // It quits: nothing runs, whatever else the machine runs.
    ardour.reset();
    const auto gone =
        events.wait_for_data(kLiveChanged, seen->second, [](const Json& s) { return running_of(s).empty(); });
    ASSERT_TRUE(gone) << host.errors();
    for (const auto& later : events.since(0)) {
        if (later.name != kLiveChanged) continue;
        for (const auto& key : running_of(later.data)) EXPECT_EQ(key, "ardour") << later.data;
    }
    EXPECT_TRUE(pro_tools.commands().empty()) << "Pro Tools was asked while it did not run";
}

TEST_F(ProcessTableE2e, WithoutItsTableTheProgramSeesThem) {
    testing::TestHost host(home.path(), {{std::string(kTestProcessesVariable), std::nullopt}});
    // Its first listing may come before any stream could hear of it: ask.
    std::set<std::string> running;
    const auto until = std::chrono::steady_clock::now() + testing::kEventWait;
    while (std::chrono::steady_clock::now() < until) {
        running = running_of(host.ok("live_context"));
        if (std::includes(running.begin(), running.end(), beside_keys.begin(), beside_keys.end())) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(std::includes(running.begin(), running.end(), beside_keys.begin(), beside_keys.end()))
        << Json(running).dump() << host.errors();
}

}  // namespace
}  // namespace tolvane
