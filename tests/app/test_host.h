#pragma once
// The real executable's browser host as the end-to-end tests of the DAW
// links run it: test commands on, every folder inside the test's `home`,
// and calls whose failure fails the test.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/json.h"
#include "tests/app/ipc_expect.h"
#include "tests/app/tolvane_process.h"

namespace tolvane::testing {

// How long the program may take to listen on a loaded machine.
inline constexpr std::chrono::seconds kHostStartWait{20};

// The address the browser host prints once it listens; an empty address and
// a failed expectation (with the program's error stream) when none came.
inline BrowserAddress read_host_address(TolvaneProcess& process) {
    const auto line = process.read_line(kHostStartWait);
    EXPECT_TRUE(line) << process.stderr_text();
    const auto at = BrowserAddress::from_line(line.value_or(""));
    EXPECT_TRUE(at || !line) << line.value_or("");
    return at.value_or(BrowserAddress{});
}

class TestHost {
public:
    // `env`: variables set (or, with none, removed) on top of the host's.
    explicit TestHost(const std::filesystem::path& home,
                      const std::map<std::string, std::optional<std::string>>& env = {}) {
        auto options = browser_host_options(TOLVANE_EXE, home, home / "stderr.txt");
        options.env["TOLVANE_TEST_COMMANDS"] = "1";
        for (const auto& [name, value] : env) options.env[name] = value;
        process_ = std::make_unique<TolvaneProcess>(options);
        at_ = read_host_address(*process_);
    }

    const BrowserAddress& at() const { return at_; }
    std::string errors() const { return process_->stderr_text(); }

    // The answer of a command that must succeed; null after a failure.
    Json ok(const std::string& command, const Json& args = Json::object()) const {
        return ipc_ok(at_, command, args);
    }

private:
    std::unique_ptr<TolvaneProcess> process_;
    BrowserAddress at_;
};

}  // namespace tolvane::testing
