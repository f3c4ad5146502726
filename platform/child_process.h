#pragma once
// A program this process starts and talks to over pipes: its standard input
// and output are pipes to us, its error stream goes nowhere. It is started
// directly, never through a shell, and killed and reaped when dropped.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/pipe_stream.h"

namespace tolvane::platform {

struct ChildCommand {
    std::filesystem::path program;  // a full path; nothing is looked up
    std::vector<std::string> args;  // after the program's own name
    // Set on top of this process's environment, replacing what it holds.
    std::vector<std::pair<std::string, std::string>> environment;
};

class ChildProcess {
public:
    // Throws Error with the system's reason when the program cannot be started.
    static ChildProcess start(const ChildCommand& command);

    ChildProcess() = default;
    ~ChildProcess() { stop(); }
    ChildProcess(ChildProcess&& other) noexcept
        : pid_(std::exchange(other.pid_, -1)), input_(std::move(other.input_)), output_(std::move(other.output_)) {}
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int id() const { return pid_; }
    // The write end of its standard input.
    PipeWriter& input() { return input_; }
    // The read end of its standard output, handed to the one reader.
    PipeReader take_output() { return std::move(output_); }
    // True while it runs (asked without waiting); false once it has ended
    // (it is reaped then) or when the check itself fails.
    bool running();
    // Kills it, waits until it has ended, and closes its input.
    void stop();

private:
    int pid_ = -1;
    PipeWriter input_;
    PipeReader output_;
};

}  // namespace tolvane::platform
