// SIGINT and SIGTERM through a self-pipe: the handler only writes one byte,
// a watcher thread reads it and calls the registered function.
#include "platform/shell/exit_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>

#include "base/diagnostics.h"
#include "platform/linux/stop_wake.h"
#include "platform/linux/unique_fd.h"

namespace tolvane::platform {

namespace {

// Written by the signal handler, so a plain descriptor number; the pipe
// lives as long as the process.
int g_pipe_write = -1;

extern "C" void forward_signal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(g_pipe_write, &byte, 1);
    errno = saved;
}

// The handlers, the pipe and the watcher. Never destroyed: the watcher may
// be the thread that ends the process.
struct SignalWatch {
    std::mutex mutex;
    std::function<void()> on_signal;
    bool installed = false;
    UniqueFd read_end;
    UniqueFd write_end;
    std::jthread watcher;
};

SignalWatch& signal_watch() {
    static auto* watch = new SignalWatch;
    return *watch;
}

void watch_pipe(std::stop_token stop, int read_end) {
    StopWake wake(stop);
    while (!stop.stop_requested()) {
        pollfd fds[2] = {{read_end, POLLIN, 0}, {wake.fd(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || (fds[1].revents & POLLIN) != 0) return;
        char byte = 0;
        const auto got = ::read(read_end, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        std::function<void()> on_signal;
        {
            std::lock_guard lock(signal_watch().mutex);
            on_signal = signal_watch().on_signal;
        }
        if (on_signal) report_failure("exit signal", on_signal);
    }
}

// Mutex held.
bool install(SignalWatch& watch) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    watch.read_end.reset(fds[0]);
    watch.write_end.reset(fds[1]);
    // The handler must never block, even if nobody reads for a while.
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    g_pipe_write = fds[1];

    struct sigaction action {};
    action.sa_handler = forward_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    return true;
}

}  // namespace

void on_exit_signals(std::function<void()> on_signal) {
    SignalWatch& watch = signal_watch();
    std::lock_guard lock(watch.mutex);
    watch.on_signal = std::move(on_signal);
    if (!watch.installed) {
        if (!install(watch)) {
            diagnose("cannot watch for exit signals: pipe failed");
            return;
        }
        watch.installed = true;
    }
    if (!watch.watcher.joinable()) watch.watcher = std::jthread(watch_pipe, watch.read_end.get());
}

void stop_watching_exit_signals() {
    std::jthread watcher;
    {
        std::lock_guard lock(signal_watch().mutex);
        watcher = std::move(signal_watch().watcher);
    }
    if (!watcher.joinable()) return;
    watcher.request_stop();
    if (watcher.get_id() == std::this_thread::get_id()) watcher.detach();  // ending already
    else watcher.join();
}

}  // namespace tolvane::platform
