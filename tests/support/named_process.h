#pragma once
// A real process under a DAW's executable name: a copy of `sleep` run until
// the object goes (or stop() is called). The program's own tests use it to
// read the real process table, and to show that such a process, running
// beside a test, changes nothing the test sees.

#include <filesystem>
#include <optional>
#include <string>

#include <sys/types.h>

namespace tolvane::testing {

class NamedProcess {
public:
    // Copies sleep to `folder`/`name` and starts it, with `argv0` as its
    // argv[0] when given (as Wine starts a Windows program).
    NamedProcess(const std::filesystem::path& folder, const std::string& name,
                 const std::optional<std::string>& argv0 = std::nullopt);
    ~NamedProcess();
    NamedProcess(const NamedProcess&) = delete;
    NamedProcess& operator=(const NamedProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Kills the process and waits for it to end.
    void stop();

private:
    pid_t pid_ = -1;
};

}  // namespace tolvane::testing
