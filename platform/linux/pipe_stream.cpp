/*
 * Writes bytes to a pipe before a deadline and reads lines from one until a stop is asked for.
 * `write_all` writes until the pipe is full, then polls for room, with SIGPIPE held back on its
 * thread throughout. `read_lines` gathers chunks into lines, hands each to the callback and drops
 * lines over the limit. It ends on a stop, at the end of input, on an error or when the callback
 * returns false.
 */
#include "platform/pipe_stream.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <string_view>
#include <utility>

#include "base/diagnostics.h"
#include "base/error.h"
#include "platform/linux/stop_wake.h"

namespace tolvane::platform {

namespace {

// A write to a pipe whose reader has gone raises SIGPIPE, which would end
// the whole program. The signal is held back on this thread while writing
// and one it raised is taken off again, so the write only fails with EPIPE.
class SigpipeHeld {
public:
    SigpipeHeld() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        // A SIGPIPE that was waiting before this object existed belongs to someone else, so the
        // destructor must not consume it.
        already_pending_ = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        ::pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    ~SigpipeHeld() {
        if (raised_ && !already_pending_) {
            const timespec no_wait{0, 0};
            // The signal has to be taken off before the old mask returns, or it would be delivered
            // at that moment. The zero timeout ends the loop with EAGAIN if none is waiting.
            while (::sigtimedwait(&pipe_, nullptr, &no_wait) < 0 && errno == EINTR) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeHeld(const SigpipeHeld&) = delete;
    SigpipeHeld& operator=(const SigpipeHeld&) = delete;

    void raised() { raised_ = true; }

private:
    sigset_t pipe_{};
    sigset_t previous_{};
    bool already_pending_ = false;
    bool raised_ = false;
};

int milliseconds_until(std::chrono::steady_clock::time_point deadline) {
    // Rounding up keeps 0 for a deadline that has passed: 0.3 ms left gives 1, not 0. The cap of
    // 60,000 keeps the value within an int; for a later deadline `write_all` simply polls again.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)) : 0;
}

}  // namespace

// Returns false at the deadline, when part of the bytes may already be in the pipe. The deadline
// is looked at only when a write makes no progress, and it relies on a non-blocking descriptor,
// such as `open_own_pipe` makes; otherwise write itself would wait.
bool PipeWriter::write_all(std::string_view bytes, std::chrono::steady_clock::time_point deadline) {
    if (!fd_) throw Error::from_errno(EBADF);
    SigpipeHeld held;
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        // Noted before the throw below, so that the destructor removes the signal while the
        // exception unwinds.
        if (written < 0 && errno == EPIPE) held.raised();
        if (written < 0 && errno != EAGAIN) throw Error::from_errno(errno);
        // The pipe is full: wait until the reader takes some, or the deadline.
        pollfd out{fd_.get(), POLLOUT, 0};
        const int wait = milliseconds_until(deadline);
        if (wait == 0) return false;
        const int ready = ::poll(&out, 1, wait);
        if (ready < 0 && errno != EINTR) throw Error::from_errno(errno);
        if (ready > 0 && (out.revents & POLLERR) != 0) {
            held.raised();
            throw Error::from_errno(EPIPE);
        }
    }
    return true;
}

void PipeReader::read_lines(const std::stop_token& stop, const std::function<bool(std::string)>& on_line,
                            std::size_t max_line) {
    if (!fd_) return;
    StopWake wake(stop);
    std::string pending;    // the line so far
    bool too_long = false;  // the line passed `max_line`: the rest of it is dropped
    char buffer[65536];
    while (!stop.stop_requested()) {
        pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {wake.fd(), POLLIN, 0}};
        // Without a wake descriptor poll watches the pipe alone and returns every 100 ms, so that
        // the loop condition notices a stop.
        const int ready = ::poll(fds, wake.fd() >= 0 ? 2 : 1, wake.fd() >= 0 ? -1 : 100);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || (fds[1].revents & POLLIN) != 0) return;
        if (ready == 0) continue;
        const ssize_t got = ::read(fd_.get(), buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // Zero means that no writer has the pipe open any more; the unfinished last line is still
        // handled after the loop.
        if (got <= 0) break;
        std::string_view chunk(buffer, static_cast<std::size_t>(got));
        while (!chunk.empty()) {
            const std::size_t end = chunk.find('\n');
            const std::string_view piece = chunk.substr(0, end);
            // `pending` never grows past `max_line`, so the subtraction can't wrap. With a limit
            // of 10 and 8 bytes pending, a piece of 2 fits and one of 3 drops the line. A trailing
            // carriage return counts too.
            if (!too_long && piece.size() > max_line - pending.size()) {
                too_long = true;
                std::string().swap(pending);
            }
            if (!too_long) pending.append(piece);
            if (end == std::string_view::npos) break;
            chunk.remove_prefix(end + 1);
            // The newline that ends a dropped line also clears the flag, so the next line starts
            // afresh.
            if (std::exchange(too_long, false)) {
                diagnose("dropped a line of more than {} bytes from another program", max_line);
                continue;
            }
            std::string line = std::move(pending);
            pending.clear();
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!on_line(std::move(line))) return;
        }
    }
    // Input that ends without a newline still yields its last line, but not after a stop or when
    // that line was too long.
    if (!too_long && !pending.empty() && !stop.stop_requested()) {
        if (pending.back() == '\r') pending.pop_back();
        on_line(std::move(pending));
    }
}

}  // namespace tolvane::platform
