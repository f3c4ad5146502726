/*
 * Puts a real, idle process into the process table under a chosen file name: the sleep binary is
 * copied to that name and spawned, and the constructor returns only once /proc shows the new
 * program with its own arguments. After that pid_ is the only state; stop() and the destructor
 * share it, and -1 means there is nothing left to kill or wait for.
 */
#include "tests/support/named_process.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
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

// How long a started copy may take to show its own name and arguments.
constexpr std::chrono::seconds kExecWait{10};

// Whether /proc shows the process running `executable` with `first` as its
// argv[0]: for a moment after it was started, it still shows its parent's.
bool runs(pid_t pid, const std::filesystem::path& executable, const std::string& first) {
    const std::filesystem::path proc = "/proc/" + std::to_string(pid);
    std::error_code ec;
    // The link holds a resolved absolute path, so a relative folder, or one reached through a
    // symlink, never compares equal.
    if (std::filesystem::read_symlink(proc / "exe", ec) != executable || ec) return false;
    std::ifstream in(proc / "cmdline", std::ios::binary);
    const std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Arguments in cmdline end with a zero byte; comparing it too makes "abc" fail against "abcd".
    return cmdline.compare(0, first.size() + 1, first + std::string(1, '\0')) == 0;
}

}  // namespace

NamedProcess::NamedProcess(const std::filesystem::path& folder, const std::string& name,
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
    const auto until = std::chrono::steady_clock::now() + kExecWait;
    while (!runs(pid_, executable, first)) {
        if (std::chrono::steady_clock::now() > until) {
            // The destructor does not run for an object whose constructor throws, so the child has
            // to be ended here.
            stop();
            throw std::runtime_error(name + " did not start in time");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

NamedProcess::~NamedProcess() { stop(); }

void NamedProcess::stop() {
    // Makes repeated calls harmless; kill() with -1 would signal every process this user may
    // signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

}  // namespace tolvane::testing
