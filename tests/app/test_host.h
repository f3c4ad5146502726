#pragma once
// The real executable's browser host as the end-to-end tests of the DAW
// links run it: test commands on, every folder inside the test's `home`,
// and calls whose failure fails the test.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "base/json.h"
#include "tests/app/tolvane_process.h"

namespace tolvane::testing {

class TestHost {
public:
    explicit TestHost(const std::filesystem::path& home) {
        auto options = browser_host_options(TOLVANE_EXE, home, home / "stderr.txt");
        options.env["TOLVANE_TEST_COMMANDS"] = "1";
        process_ = std::make_unique<TolvaneProcess>(options);
        const auto line = process_->read_line(std::chrono::seconds(20));
        EXPECT_TRUE(line) << process_->stderr_text();
        at_ = BrowserAddress::from_line(line.value_or("")).value_or(BrowserAddress{});
    }

    const BrowserAddress& at() const { return at_; }
    std::string errors() const { return process_->stderr_text(); }

    // The answer of a command that must succeed; null after a failure.
    Json ok(const std::string& command, const Json& args = Json::object()) const {
        const HttpAnswer answer = call_ipc(at_, command, args);
        EXPECT_EQ(answer.status, 200) << command << ": " << answer.body;
        return answer.status == 200 ? answer.json() : Json();
    }

private:
    std::unique_ptr<TolvaneProcess> process_;
    BrowserAddress at_;
};

}  // namespace tolvane::testing
