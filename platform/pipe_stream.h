#pragma once
// The two ends of a byte pipe to another program: the write end of a named
// pipe or of a child's standard input, and the read end of a named pipe or
// of a child's standard output. Neither ever blocks past what its caller
// allows: writes wait against a deadline, reads until a stop is requested.

#include <chrono>
#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/linux/unique_fd.h"

namespace tolvane::platform {

class PipeWriter {
public:
    PipeWriter() = default;
    // Takes a descriptor in non-blocking mode.
    explicit PipeWriter(UniqueFd fd) : fd_(std::move(fd)) {}

    explicit operator bool() const { return static_cast<bool>(fd_); }
    // Writes all of `bytes`, retrying interrupted and partial writes, while
    // the reader takes them before `deadline`; false when the deadline
    // passed first (part of the bytes may have gone). Throws Error with the
    // system's text: a reader that is gone is "Broken pipe (os error 32)",
    // never a signal.
    [[nodiscard]] bool write_all(std::string_view bytes, std::chrono::steady_clock::time_point deadline);
    void close() { fd_.reset(); }

private:
    UniqueFd fd_;
};

// The replies of the programs we talk to are a few kilobytes a line.
inline constexpr std::size_t kMaxPipeLineBytes = std::size_t{1} << 20;

class PipeReader {
public:
    PipeReader() = default;
    explicit PipeReader(UniqueFd fd) : fd_(std::move(fd)) {}

    explicit operator bool() const { return static_cast<bool>(fd_); }
    // Hands each line to `on_line` (split at line feeds, a carriage return
    // before the feed removed) until the end of the stream, a read error,
    // `on_line` answering false, or `stop`. A last line without its feed is
    // handed on at the end. A line longer than `max_line` bytes is invalid:
    // it is dropped whole, and never held in memory past that bound. Each
    // byte is looked at once, however the lines fall across reads.
    void read_lines(const std::stop_token& stop, const std::function<bool(std::string)>& on_line,
                    std::size_t max_line = kMaxPipeLineBytes);

private:
    UniqueFd fd_;
};

}  // namespace tolvane::platform
