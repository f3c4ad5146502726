#pragma once
// The processes that run now, as the live status needs them: each with its
// id, the names it can be recognised by and its start time. On Linux from
// /proc: the executable's base name, and the base name of argv[0] (programs
// under Wine run as wine-preloader with their .exe as argv[0]).
//
// Tests can put a folder laid out like /proc in its place, so that what
// they see running is what they wrote there and nothing else the machine
// runs.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::platform {

struct ProcessInfo {
    int pid = 0;
    // The executable's base name; the short command name when the
    // executable cannot be read (another user's process).
    std::string name;
    // The base name of argv[0] after "/" or "\", when it differs from `name`.
    std::optional<std::string> argv0_name;
    std::int64_t start_secs = 0;  // Unix seconds

    bool operator==(const ProcessInfo&) const = default;
};

// Every process that can be read now; those that end while they are read
// are left out. Never fails: without /proc the list is empty.
std::vector<ProcessInfo> list_processes();

// One process by id; none when it does not run or cannot be read.
std::optional<ProcessInfo> read_process(int pid);

// The id of this process.
int own_process_id();

// Reads processes from `folder` instead of /proc for the lifetime of the
// object. The folder holds what /proc would: a "stat" file with the "btime"
// line, and for each process a folder named by its id with "stat", "cmdline"
// and the "exe" link.
class ScopedProcessTableOverride {
public:
    explicit ScopedProcessTableOverride(std::filesystem::path folder);
    ~ScopedProcessTableOverride();
    ScopedProcessTableOverride(const ScopedProcessTableOverride&) = delete;
    ScopedProcessTableOverride& operator=(const ScopedProcessTableOverride&) = delete;

private:
    std::function<std::filesystem::path()> previous_;
};

}  // namespace tolvane::platform
