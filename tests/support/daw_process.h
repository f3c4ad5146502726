#pragma once
// A stand-in for a running DAW in the process table: a copy of `sleep` under
// the DAW's executable name, run until the object goes (or stop() is
// called). The live status recognises DAWs by their executable's name, so
// the copy counts as the DAW.

#include <filesystem>
#include <optional>
#include <string>

#include <sys/types.h>

namespace tolvane::testing {

class DawProcess {
public:
    // Copies sleep to `folder`/`name` and starts it, with `argv0` as its
    // argv[0] when given (as Wine starts a Windows program).
    DawProcess(const std::filesystem::path& folder, const std::string& name,
               const std::optional<std::string>& argv0 = std::nullopt);
    ~DawProcess();
    DawProcess(const DawProcess&) = delete;
    DawProcess& operator=(const DawProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Kills the process and waits for it to end.
    void stop();

private:
    pid_t pid_ = -1;
};

}  // namespace tolvane::testing
