#pragma once
// One running instance per user and data folder: the first launch owns a
// local socket; a later launch hands its arguments to the first and learns
// its reply instead of starting a second copy.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tolvane::platform {

// How long a later launch waits for the first to take its message.
inline constexpr std::chrono::milliseconds kSingleInstanceConnectWait{3000};
inline constexpr std::chrono::milliseconds kSingleInstanceRetryStep{50};
inline constexpr std::chrono::milliseconds kSingleInstanceReplyWait{5000};

// In the first instance: told of each later launch (its arguments and
// working folder) on a thread of its own; the text it returns is sent back
// to that launch.
using OnLaunch = std::function<std::string(const std::vector<std::string>& args, const std::string& cwd)>;

struct SecondLaunch {
    std::string reply;  // what the first instance answered
};

struct InstanceClaim {
    // Another instance runs: what it answered this launch.
    std::optional<SecondLaunch> second_launch;
    // This process is the instance: the thread that serves later launches
    // through `on_launch` until it is stopped (its owner keeps it).
    std::jthread server;
};

// Claims the instance named by `socket_path` (a lock file beside it makes the
// claim atomic). When this process is now the one instance, the claim holds
// the server thread; otherwise this launch is told to the running instance
// and the claim holds its reply. Only connections from the same user are
// listened to. Throws Error when the running instance cannot be reached.
// When the socket cannot be made at all, writes a diagnostic and carries on
// as the only instance (no server, no reply).
InstanceClaim claim_single_instance(const std::filesystem::path& socket_path, const std::vector<std::string>& args,
                                    const std::string& cwd, OnLaunch on_launch);

}  // namespace tolvane::platform
