// The desktop host end to end: the real executable in a virtual X server
// with a window manager, driven by tests/e2e/desktop_host.sh. Screenshots of
// both windows go to test-artifacts beside the executable. Skipped only when
// xvfb-run is not installed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "tests/support/tolvane_process.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/build_paths.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The whole script: the program's first start (WebKit's processes), a few
// window-manager round trips and a second launch.
constexpr auto kScriptWait = 240s;
// The X server's screen; the assistant's places are checked against it.
constexpr const char* kScreen = "-screen 0 1920x1080x24";

std::optional<fs::path> find_on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string_view rest = path;
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const fs::path dir(std::string(rest.substr(0, colon)));
        const fs::path candidate = dir / program;
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

TEST(DesktopHost, WindowsBridgeShortcutAndSecondLaunchUnderX) {
    const auto xvfb_run = find_on_path("xvfb-run");
    if (!xvfb_run) GTEST_SKIP() << "xvfb-run is not installed";

    const fs::path exe = testing::tolvane_exe();
    const fs::path script = testing::source_dir() / "tests" / "e2e" / "desktop_host.sh";
    const fs::path artifacts = exe.parent_path() / "test-artifacts";
    testing::TempDir scratch("desktop-e2e");

    // A server number of its own, away from the usual :99, so that other
    // tests that name a display do not meet this one.
    std::random_device random;
    const std::string server = std::to_string(200 + random() % 500);

    testing::ProcessOptions options;
    options.executable = *xvfb_run;
    options.args = {
        "--auto-servernum", "--server-num=" + server, "--server-args=" + std::string(kScreen), script.string(),
        exe.string(),       artifacts.string()};
    options.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"TMPDIR", scratch.path().string()}};
    options.stderr_file = scratch / "stderr.txt";
    testing::TolvaneProcess run(options);

    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + kScriptWait;
    while (auto line = run.read_line(std::chrono::duration_cast<std::chrono::milliseconds>(
               std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero())))) {
        output += *line + "\n";
    }
    const auto status = run.wait_exit(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration(1s))));
    ASSERT_TRUE(status) << "the script did not finish in time\n" << output << run.stderr_text();
    EXPECT_EQ(*status, 0) << output << run.stderr_text();
    EXPECT_NE(output.find("PASSED"), std::string::npos) << output;
    for (const char* shot : {"desktop-main.png", "desktop-assistant-dot.png", "desktop-assistant-pill.png"}) {
        EXPECT_TRUE(fs::exists(artifacts / shot)) << shot;
    }
}

}  // namespace
}  // namespace tolvane
