// Audacity as the front end meets it: the real executable's browser host,
// run where /tmp is a folder of the test's (its own user and mount
// namespaces), finds a fake Audacity's scripting pipes there while a
// program named audacity runs, and the live context shows the project
// Audacity's configuration names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/events.h"
#include "tests/app/event_stream.h"
#include "tests/app/test_host.h"
#include "tests/app/tolvane_process.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/daw_process.h"
#include "tests/support/fake_audacity.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using events::kLiveChanged;
using testing::BrowserAddress;
using testing::call_ipc;
using testing::EventStream;


// The live state's Audacity entry; null when there is none.
Json audacity_entry(const Json& state) {
    for (const auto& entry : state.value("connected", Json::array())) {
        if (entry.value("daw", "") == "audacity") return entry;
    }
    return nullptr;
}

class AudacityE2e : public ::testing::Test {
protected:
    testing::TempDir home{"audacity-e2e"};
    fs::path fake_tmp = home / "tmp";
    std::unique_ptr<testing::TolvaneProcess> process;

    // Mounts the fake's folder on /tmp. When the test's own folder lies in
    // /tmp, it is mounted back in its place from the real /tmp, kept
    // visible at /mnt meanwhile.
    std::string setup() {
        std::string script;
        const fs::path relative = home.path().lexically_relative("/tmp");
        if (!relative.empty() && *relative.begin() != "..") {
            const fs::path top = *relative.begin();
            fs::create_directories(fake_tmp / top);
            script += "mount --bind /tmp /mnt\n";
            script += "mount --bind '" + fake_tmp.string() + "' /tmp\n";
            script += "mount --bind '" + (fs::path("/mnt") / top).string() + "' '" + (fs::path("/tmp") / top).string() +
                      "'\n";
        } else {
            script += "mount --bind '" + fake_tmp.string() + "' /tmp\n";
        }
        return script;
    }

    std::optional<BrowserAddress> start() {
        testing::ProcessOptions options = testing::browser_host_options(TOLVANE_EXE, home.path(), home / "stderr.txt");
        options.env["TOLVANE_TEST_COMMANDS"] = "1";
        const std::string script = setup();
        if (!testing::private_namespaces_allow(options, script)) return std::nullopt;
        process = std::make_unique<testing::TolvaneProcess>(testing::in_private_namespaces(options, script));
        return testing::read_host_address(*process);
    }
};

TEST_F(AudacityE2e, TheLiveContextShowsTheProjectAudacityHasOpen) {
    const fs::path project = home.write_file("Library/Podcast/Episode 12.aup3", "");
    home.write_file("user/.config/audacity/audacity.cfg", "[RecentFiles]\nfile1=" + project.string() + "\n");
    // The program runs as root in its namespace: Audacity's pipes carry uid 0.
    testing::FakeAudacity audacity(
        fake_tmp, [](const std::string&) { return testing::FakeAudacity::tracks({"wave", "label", "wave"}); }, 0);
    const auto at = start();
    if (!at) GTEST_SKIP() << "this machine does not allow user and mount namespaces";
    EventStream events(*at);
    ASSERT_TRUE(events.connected());
    const std::size_t before = events.size();

    testing::DawProcess audacity_program(home / "bin", "audacity");
    const auto linked = events.wait_for_data(kLiveChanged, before, [](const Json& state) {
        const Json entry = audacity_entry(state);
        return entry.is_object() && entry["detail"] == "over mod-script-pipe";
    });
    if (!linked) {
        for (const auto& e : events.since(before)) ADD_FAILURE() << e.name << ": " << e.data.dump();
    }
    ASSERT_TRUE(linked) << process->stderr_text();
    const Json context = call_ipc(*at, "live_context", Json::object()).json();
    const Json entry = audacity_entry(context);
    ASSERT_TRUE(entry.is_object()) << context;
    EXPECT_EQ(entry["name"], "Episode 12");
    EXPECT_EQ(entry["path"], project.string());
    EXPECT_EQ(entry["tracks"], 2);
    EXPECT_EQ(entry["actions"], Json::array({"save", "add_marker", "insert_media", "save_version"}));
    EXPECT_EQ(context["active"]["daw"], "audacity") << context["active"];
    EXPECT_EQ(context["active"]["path"], project.string());
    EXPECT_GE(audacity.command_count("GetInfo: Type=Tracks Format=JSON"), 1u);

    // Audacity quits: the entry goes.
    audacity_program.stop();
    EXPECT_TRUE(events.wait_for_data(kLiveChanged, linked->second,
                                     [](const Json& state) { return audacity_entry(state).is_null(); }));
}

}  // namespace
}  // namespace tolvane
