#pragma once
// A script host run for a fake DAW (lua5.4 for REAPER, python3 for Live):
// standard output dropped, standard error kept in a file, and the process
// killed when the object goes unless it ended before.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace tolvane::testing {

class StubProcess {
public:
    // Starts `program` (a full path) with `args`; throws when it cannot start.
    StubProcess(const std::string& program, const std::vector<std::string>& args, std::filesystem::path stderr_file);
    ~StubProcess();
    StubProcess(const StubProcess&) = delete;
    StubProcess& operator=(const StubProcess&) = delete;

    // Waits for the process to end of itself; whether it did in time.
    bool wait_exit(std::chrono::milliseconds limit);
    // What it wrote to its standard error.
    std::string errors() const;

private:
    std::filesystem::path stderr_file_;
    pid_t pid_ = -1;
};

}  // namespace tolvane::testing
