// The desktop windows live in a module the program loads only when it opens
// them: a start in the browser never maps GTK or WebKit, and the module is
// found beside the executable wherever that sits (in the build tree, or
// installed with the module in ../lib/tolvane).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "platform/desktop/desktop_host.h"
#include "tests/support/tolvane_process.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/build_paths.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kModuleStartWait = 20s;
constexpr auto kModuleExitWait = 30s;
// A display no server answers on: the module is loaded and then cannot open it.
constexpr const char* kNoSuchDisplay = ":4242";

const fs::path kModule = testing::tolvane_exe().parent_path() / std::string(platform::kDesktopModuleName);

std::set<std::string> mapped_files(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> files;
    for (std::string line; std::getline(maps, line);) {
        if (const auto slash = line.find('/'); slash != std::string::npos) files.insert(line.substr(slash));
    }
    return files;
}

bool maps_any(const std::set<std::string>& files, std::string_view part) {
    for (const auto& file : files) {
        if (file.find(part) != std::string::npos) return true;
    }
    return false;
}

TEST(DesktopModule, IsLookedForBesideTheExecutableThenInItsLibFolder) {
    EXPECT_EQ(
        platform::desktop_module_candidates("/opt/tolvane/bin"),
        (std::vector<fs::path>{"/opt/tolvane/bin/tolvane-desktop.so", "/opt/tolvane/lib/tolvane/tolvane-desktop.so"}));
}

TEST(DesktopModule, ABrowserStartMapsNeitherGtkNorWebKit) {
    testing::TempDir home("module-browser");
    testing::TolvaneProcess process(
        testing::browser_host_options(testing::tolvane_exe(), home.path(), home / "stderr.txt"));
    auto line = process.read_line(kModuleStartWait);
    ASSERT_TRUE(line) << process.stderr_text();
    auto at = testing::BrowserAddress::from_line(*line);
    ASSERT_TRUE(at) << *line;
    ASSERT_EQ(testing::call_ipc(*at, "app_info").status, 200);

    const auto files = mapped_files(process.pid());
    EXPECT_TRUE(maps_any(files, "libsqlite3"));  // the listing is read right
    EXPECT_FALSE(maps_any(files, "libgtk-3"));
    EXPECT_FALSE(maps_any(files, "libwebkit2gtk"));
    EXPECT_FALSE(maps_any(files, std::string(platform::kDesktopModuleName)));
}

// Where a copied program finds its module: the run ends either at the module
// ("cannot be loaded") or, with the module found, at the display.
struct Placement {
    const char* name;
    const char* exe;     // relative to the scratch folder
    const char* module;  // relative to it; "" for none
    int exit_code;
    const char* says;
};

class DesktopModulePlacement : public ::testing::TestWithParam<Placement> {};

TEST_P(DesktopModulePlacement, WhereverTheExecutableSits) {
    const Placement& p = GetParam();
    testing::TempDir scratch("module-place");
    const fs::path exe = scratch / p.exe;
    fs::create_directories(exe.parent_path());
    fs::copy_file(testing::tolvane_exe(), exe);
    if (*p.module) {
        fs::create_directories((scratch / p.module).parent_path());
        fs::copy_file(kModule, scratch / p.module);
    }
    testing::ProcessOptions options = testing::browser_host_options(exe, scratch.path(), scratch / "stderr.txt");
    options.args = {};
    options.env["DISPLAY"] = kNoSuchDisplay;
    options.env["WAYLAND_DISPLAY"] = std::nullopt;
    testing::TolvaneProcess process(options);
    const auto code = process.wait_exit(kModuleExitWait);
    ASSERT_TRUE(code) << "still running";
    EXPECT_EQ(*code, p.exit_code) << process.stderr_text();
    EXPECT_NE(process.stderr_text().find(p.says), std::string::npos) << process.stderr_text();
}

INSTANTIATE_TEST_SUITE_P(
    Copies, DesktopModulePlacement,
    ::testing::Values(Placement{"Beside", "app/tolvane", "app/tolvane-desktop.so",
                                platform::kDisplayUnavailableExitCode, "cannot open the X11 display :4242"},
                      Placement{"Installed", "usr/bin/tolvane", "usr/lib/tolvane/tolvane-desktop.so",
                                platform::kDisplayUnavailableExitCode, "cannot open the X11 display :4242"},
                      Placement{"Missing", "app/tolvane", "", 1, "the desktop windows cannot be loaded"},
                      Placement{"Elsewhere", "app/tolvane", "other/tolvane-desktop.so", 1, "tolvane --browser"}),
    [](const ::testing::TestParamInfo<Placement>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tolvane
