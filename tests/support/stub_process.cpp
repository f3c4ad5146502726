/*
 * Spawns a program with its standard error going to a file and its standard output dropped, then
 * waits for it within a limit or kills it. wait_exit() and the destructor share pid_, which is
 * positive only while a child is still to be waited for. errors() reads the file, so it works both
 * while the child runs and after its end.
 */
#include "tests/support/stub_process.h"

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tolvane::testing {

namespace {

constexpr auto kPollStep = std::chrono::milliseconds(10);

}  // namespace

StubProcess::StubProcess(const std::string& program, const std::vector<std::string>& args,
                         std::filesystem::path stderr_file)
    : stderr_file_(std::move(stderr_file)) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string errors = stderr_file_.string();
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    // Pointers are taken only after the last insert, since a growing vector would move the strings
    // they point into.
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
}

StubProcess::~StubProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

bool StubProcess::wait_exit(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return true;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // Once waited for, the id may be given to another process; forgetting it keeps the
            // destructor from killing that one. The status is not looked at, so an end by a signal
            // also counts as ended.
            pid_ = -1;
            return true;
        }
        std::this_thread::sleep_for(kPollStep);
    }
    return false;
}

std::string StubProcess::errors() const {
    std::ifstream in(stderr_file_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace tolvane::testing
