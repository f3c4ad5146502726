#include "tests/support/daw_process.h"

#include <csignal>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace tolvane::testing {

namespace {

std::filesystem::path sleep_binary() {
    for (const char* candidate : {"/usr/bin/sleep", "/bin/sleep"}) {
        if (std::filesystem::exists(candidate)) return candidate;
    }
    throw std::runtime_error("no sleep binary to stand in for a DAW");
}

}  // namespace

DawProcess::DawProcess(const std::filesystem::path& folder, const std::string& name,
                       const std::optional<std::string>& argv0) {
    std::filesystem::create_directories(folder);
    const std::filesystem::path executable = folder / name;
    std::filesystem::copy_file(sleep_binary(), executable, std::filesystem::copy_options::overwrite_existing);
    std::string program = executable.string();
    std::string first = argv0.value_or(program);
    std::string seconds = "3600";
    std::vector<char*> argv = {first.data(), seconds.data(), nullptr};
    const int rc = ::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) throw std::runtime_error(std::string("cannot start ") + name + ": " + std::strerror(rc));
}

DawProcess::~DawProcess() { stop(); }

void DawProcess::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

}  // namespace tolvane::testing
