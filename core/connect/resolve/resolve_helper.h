#pragma once
// The Resolve helper: a Python script carried inside the program
// (tolvane_resolve.py), run as a child with pipes while DaVinci Resolve is
// open. Each request is one JSON line on its input, each answer one JSON
// line on its output, matched to the request by id.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/channel.h"
#include "base/json.h"
#include "platform/child_process.h"
#include "platform/daw_paths.h"

namespace tolvane {

// What the live actions' requests wait (save, marker, import, export).
inline constexpr std::chrono::milliseconds kResolveCommandTimeout{30'000};

inline constexpr std::string_view kResolveNeedsPython = "The Resolve connection needs Python 3 (from python.org).";
inline constexpr std::string_view kResolveHelperStopped = "The Resolve helper stopped";
inline constexpr std::string_view kResolveNoAnswer = "Resolve didn't answer in time";

// The script's text, as written to disk.
std::string_view resolve_helper_script();

// What the helper is started with: the interpreter (none when no Python was
// found) and Resolve's scripting folders.
struct ResolveLaunch {
    std::optional<std::filesystem::path> python;
    platform::ResolveScriptingPaths scripting;
};

// The Python on PATH and Resolve's own folders.
ResolveLaunch default_resolve_launch();

// One running helper. Dropping it kills and reaps the process and ends its
// reader.
struct ResolveHelper {
    platform::ChildProcess child;
    std::shared_ptr<Channel<std::string>> lines = std::make_shared<Channel<std::string>>();
    std::uint64_t next_id = 1;
    // A request could not be written whole: the helper no longer takes its
    // input and counts as ended.
    bool broken = false;
    // Its output ended: it can answer nothing more, even while its process
    // is still on its way out and takes input.
    bool output_ended = false;
    std::jthread reader;
};

// The helper script's place in the data folder: bridge/resolve/tolvane_resolve.py.
std::filesystem::path resolve_helper_path(const std::filesystem::path& data_dir);

// Writes the script (unless it already holds exactly that text) and starts
// it as "<python> -u <script>" with Resolve's scripting variables set.
// Fails with kResolveNeedsPython, the file system's failure, or "Couldn't
// start Python for the Resolve helper" with the system's reason.
std::unique_ptr<ResolveHelper> start_resolve_helper(const std::filesystem::path& data_dir,
                                                    const ResolveLaunch& launch = default_resolve_launch());

// Starts `command` as a helper: its output lines go to the helper's channel
// through a reader thread of its own. Fails with the system's reason.
std::unique_ptr<ResolveHelper> run_resolve_helper(const platform::ChildCommand& command);

// Whether the helper's process still runs and takes its input.
bool child_is_running(ResolveHelper& helper);

// One answer of the helper.
struct Reply {
    bool ok = false;
    std::string message;
    std::optional<std::int64_t> id;
    Json extra = Json::object();  // every other key, by name
};

// Sends `request` (an object without "id") with the next id and waits for
// the answer carrying it; other lines are dropped. Fails with
// kResolveHelperStopped (the request could not be written, or an earlier
// request saw the helper's output end) or kResolveNoAnswer (none in time, or
// the helper's output ended while waiting).
Reply resolve_request(ResolveHelper& helper, Json request, std::chrono::milliseconds timeout);

// {"cmd": command} plus one text member when `key` is not empty, waiting
// kResolveCommandTimeout.
Reply resolve_command(ResolveHelper& helper, std::string_view command, std::string_view key = {},
                      std::string_view value = {});

}  // namespace tolvane
