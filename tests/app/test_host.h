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
#include <string_view>
#include <vector>

#include "base/json.h"
#include "core/events.h"
#include "tests/app/event_stream.h"
#include "tests/app/ipc_expect.h"
#include "tests/support/tolvane_process.h"
#include "tests/support/build_paths.h"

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

// The entry of `daw` among the connected DAWs of a live state or context;
// null when there is none.
inline Json connected_entry(const Json& live, std::string_view daw) {
    for (const auto& entry : live.value("connected", Json::array())) {
        if (entry.value("daw", "") == daw) return entry;
    }
    return nullptr;
}

class TestHost {
public:
    using Env = std::map<std::string, std::optional<std::string>>;

    // `env`: variables set (or, with none, removed) on top of the host's.
    explicit TestHost(const std::filesystem::path& home, const Env& env = {}) : TestHost(options_for(home, env)) {}

    // The host in user and mount namespaces of its own, where `setup` has
    // run as root first (to mount a test's folder where a DAW keeps its
    // files); null where this machine forbids such namespaces.
    static std::unique_ptr<TestHost> in_namespaces(const std::filesystem::path& home, const std::string& setup) {
        const ProcessOptions options = options_for(home, {});
        if (!private_namespaces_allow(options, setup)) return nullptr;
        return std::unique_ptr<TestHost>(new TestHost(in_private_namespaces(options, setup)));
    }

    const BrowserAddress& at() const { return at_; }
    std::string errors() const { return process_->stderr_text(); }

    // The answer of a command that must succeed; null after a failure.
    Json ok(const std::string& command, const Json& args = Json::object()) const { return ipc_ok(at_, command, args); }

    // Adds `root` as a library folder; whether `events` saw it scanned.
    bool add_library(EventStream& events, const std::filesystem::path& root) const {
        const std::size_t before = events.size();
        ok("add_root", {{"path", root.string()}, {"kind", "library"}});
        return events.wait_for(events::kRootScanned, before).has_value();
    }

    // Whether the index holds the session at `path`.
    bool indexed(const std::filesystem::path& path) const {
        for (const auto& row : ok("search_sessions", {{"query", ""}, {"limit", 1000}})) {
            if (row["path"] == path.string()) return true;
        }
        return false;
    }

    // The bodies of the notes filed on the session at `path`.
    std::vector<std::string> notes_of(const std::filesystem::path& path) const {
        std::vector<std::string> bodies;
        for (const auto& note : ok("session_notes", {{"paths", {path.string()}}})) {
            bodies.push_back(note["body"].get<std::string>());
        }
        return bodies;
    }

private:
    explicit TestHost(const ProcessOptions& options)
        : process_(std::make_unique<TolvaneProcess>(options)), at_(read_host_address(*process_)) {}

    static ProcessOptions options_for(const std::filesystem::path& home, const Env& env) {
        auto options = browser_host_options(tolvane_exe(), home, home / "stderr.txt");
        options.env["TOLVANE_TEST_COMMANDS"] = "1";
        for (const auto& [name, value] : env) options.env[name] = value;
        return options;
    }

    std::unique_ptr<TolvaneProcess> process_;
    BrowserAddress at_;
};

}  // namespace tolvane::testing
