#pragma once
// A stand-in for a running DAW: an entry under the DAW's executable name in
// the process table of the test's own (a folder laid out like /proc, which
// the program under test reads instead of the machine's), there until the
// object goes (or stop() is called). The live status recognises DAWs by
// their executable's name, so the entry counts as the DAW; a program of the
// same name elsewhere on the machine is never seen.

#include <filesystem>
#include <optional>
#include <string>

namespace tolvane::testing {

// The process table of the test whose folder is `home`, made with an empty
// table on first use. browser_host_options points the program at it; a test
// of the application inside its own process installs it with
// platform::ScopedProcessTableOverride.
std::filesystem::path process_table(const std::filesystem::path& home);

class DawProcess {
public:
    // Writes the entry of a process whose executable is named `name`, with
    // `argv0` as its argv[0] when given (as Wine starts a Windows program),
    // started now.
    DawProcess(const std::filesystem::path& table, const std::string& name,
               const std::optional<std::string>& argv0 = std::nullopt);
    ~DawProcess();
    DawProcess(const DawProcess&) = delete;
    DawProcess& operator=(const DawProcess&) = delete;

    // An id no real process has (above the largest the system gives).
    int pid() const { return pid_; }
    // Removes the entry: the DAW has quit.
    void stop();

private:
    std::filesystem::path table_;
    int pid_ = -1;
};

}  // namespace tolvane::testing
