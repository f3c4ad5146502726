#pragma once
// Runs the real tolvane executable for end-to-end tests and benchmarks: its
// standard output is read line by line, its error stream kept in a file, and
// it is killed if the test leaves it running. The HTTP client and the
// process calls stay in tolvane_process.cpp, out of every test that
// includes this.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace tolvane::testing {

struct ProcessOptions {
    std::filesystem::path executable;
    std::vector<std::string> args;
    // Variables set (or, with a value of none, removed) on top of ours.
    std::map<std::string, std::optional<std::string>> env;
    std::filesystem::path stderr_file;
};

// Options that start the browser host on a free port with its data and
// runtime folders inside `home`, so that a test never touches the user's own.
// Callers add what else they need (more variables, other arguments).
ProcessOptions browser_host_options(const std::filesystem::path& executable, const std::filesystem::path& home,
                                    const std::filesystem::path& stderr_file);

// The program run by `unshare` in user and mount namespaces of its own,
// where the test is root and can bring about what a machine shows only
// rarely (a full disk, a low budget of file watches, a drive's mount point
// in the fstab) without touching the machine, or put its own folders where
// the program looks for Audacity's pipes and Resolve (which it does there,
// instead of in the test's folder). `setup` is a shell script run there
// first; the variables of `options` are set for it. Machines without such
// namespaces skip these tests: each has a variant that runs everywhere.
inline constexpr const char* kUnshare = "/usr/bin/unshare";

ProcessOptions in_private_namespaces(ProcessOptions options, const std::string& setup);

// Whether `setup` runs in such namespaces here, with the variables of
// `options` (a machine or container may forbid the namespaces); tests that
// need them are skipped otherwise.
bool private_namespaces_allow(const ProcessOptions& options, const std::string& setup);

class TolvaneProcess {
public:
    explicit TolvaneProcess(const ProcessOptions& options);
    ~TolvaneProcess();
    TolvaneProcess(const TolvaneProcess&) = delete;
    TolvaneProcess& operator=(const TolvaneProcess&) = delete;

    pid_t pid() const { return pid_; }
    std::chrono::steady_clock::time_point started() const { return started_; }

    // The next line of standard output, none when none came in time or the
    // stream ended.
    std::optional<std::string> read_line(std::chrono::milliseconds wait);

    // The exit code once the process ended by itself (a signal counts as
    // 128 + its number), none when it still runs after `wait`.
    std::optional<int> wait_exit(std::chrono::milliseconds wait);

    void signal(int signo);

    std::string stderr_text() const;

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
    std::optional<int> exit_code_;
    std::filesystem::path stderr_file_;
    std::chrono::steady_clock::time_point started_;
};

// The address and key of a browser host, read from its announce line.
struct BrowserAddress {
    int port = 0;
    std::string key;

    static std::optional<BrowserAddress> from_line(const std::string& line);
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }
};

struct HttpAnswer {
    int status = 0;
    std::string body;
    std::string content_type;
    Json json() const { return parse_json_strict(body); }
};

// Request headers beside the key (names as HTTP has them).
using HttpHeaders = std::multimap<std::string, std::string>;

// POST /ipc/<command> with the key and JSON arguments.
HttpAnswer call_ipc(const BrowserAddress& at, const std::string& command, const Json& args = Json::object(),
                    HttpHeaders extra = {}, std::optional<std::string> key = std::nullopt);

}  // namespace tolvane::testing
