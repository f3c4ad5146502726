/*
 * Runs a program with its standard input and output joined to pipes and its error output
 * discarded. start makes both pipes, prepares the spawn attributes, arguments and environment, and
 * hands them to posix_spawn; the parent's pipe ends and the process id then go into the
 * ChildProcess. From there running polls the child and stop kills it, and both take a pid_ of -1
 * to mean no child is left to signal or reap.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "base/error.h"

extern char** environ;

namespace tolvane::platform {

namespace {

struct PipePair {
    UniqueFd read;
    UniqueFd write;
};

PipePair make_pipe() {
    int fds[2];
    // Close-on-exec keeps the parent's ends out of the child, which would otherwise hold its own
    // input open and never see it end; the copies dup2 makes lack the flag and survive.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw Error::from_errno(errno);
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

void set_non_blocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// "NAME=value" texts: ours, with the command's variables in place.
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::map<std::string, std::string> set(changes.begin(), changes.end());
    std::vector<std::string> result;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string name(text.substr(0, text.find('=')));
        // With PATH=/a inherited and PATH=/b in the changes, the inherited entry is dropped here
        // and PATH=/b is appended below.
        if (!set.contains(name)) result.emplace_back(text);
    }
    for (const auto& [name, value] : changes) result.push_back(name + "=" + value);
    return result;
}

// The result points into `texts`, which must outlive it unchanged; the closing null marks the end
// for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Spawn attributes and file actions, released however the start ends.
struct SpawnSetup {
    posix_spawnattr_t attributes{};
    posix_spawn_file_actions_t actions{};
    SpawnSetup() {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

ChildProcess ChildProcess::start(const ChildCommand& command) {
    PipePair in = make_pipe();
    PipePair out = make_pipe();
    SpawnSetup setup;
    posix_spawn_file_actions_adddup2(&setup.actions, in.read.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, out.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The child starts with every signal open and SIGPIPE at its default,
    // whatever the starting thread holds back.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argv_texts = {command.program.string()};
    argv_texts.insert(argv_texts.end(), command.args.begin(), command.args.end());
    std::vector<std::string> env_texts = environment_with(command.environment);
    auto argv = pointers(argv_texts);
    auto envp = pointers(env_texts);
    pid_t pid = -1;
    const int rc =
        ::posix_spawn(&pid, command.program.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
    // posix_spawn returns its error number instead of setting errno.
    if (rc != 0) throw Error::from_errno(rc);

    ChildProcess child;
    child.pid_ = pid;
    // Only the parent's end changes: a pipe's two ends do not share this flag, so the child's
    // input still blocks.
    set_non_blocking(in.write.get());
    child.input_ = PipeWriter(std::move(in.write));
    child.output_ = PipeReader(std::move(out.read));
    return child;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The child held so far must be killed and reaped before its id is overwritten; the
        // exchange then leaves `other` with no child to kill.
        stop();
        pid_ = std::exchange(other.pid_, -1);
        input_ = std::move(other.input_);
        output_ = std::move(other.output_);
    }
    return *this;
}

bool ChildProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (got == 0) return true;
    // Ended and reaped, or no child of ours any more: never signal that id again.
    if (got == pid_ || errno == ECHILD) pid_ = -1;
    return false;
}

void ChildProcess::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        // Collects the killed child so that no zombie remains; only an interrupted wait is
        // repeated.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    input_.close();
}

}  // namespace tolvane::platform
