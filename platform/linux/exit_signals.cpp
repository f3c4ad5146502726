// SIGINT and SIGTERM through a self-pipe: the handler only writes one byte,
// a watcher thread reads it and calls the registered function.
#include "platform/shell/exit_signals.h"

#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "base/diagnostics.h"

namespace tolvane::platform {

namespace {

int g_pipe_write = -1;

std::mutex& callback_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void()>& callback() {
    static std::function<void()> fn;
    return fn;
}

extern "C" void forward_signal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(g_pipe_write, &byte, 1);
    errno = saved;
}

void watch_pipe(int read_end) {
    for (;;) {
        char byte = 0;
        const auto got = ::read(read_end, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        std::function<void()> fn;
        {
            std::lock_guard lock(callback_mutex());
            fn = callback();
        }
        if (fn) fn();
    }
}

void install_once() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        diagnose("cannot watch for exit signals: pipe failed");
        return;
    }
    // The handler must never block, even if nobody reads for a while.
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    g_pipe_write = fds[1];
    std::thread(watch_pipe, fds[0]).detach();

    struct sigaction action {};
    action.sa_handler = forward_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

void on_exit_signals(std::function<void()> on_signal) {
    {
        std::lock_guard lock(callback_mutex());
        callback() = std::move(on_signal);
    }
    static std::once_flag once;
    std::call_once(once, install_once);
}

}  // namespace tolvane::platform
