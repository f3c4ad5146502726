#pragma once
// A file descriptor that becomes readable once a stop is requested, so a
// loop waiting in poll() ends as soon as its owner stops it.

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <stop_token>

#include "platform/linux/unique_fd.h"

namespace tolvane::platform {

class StopWake {
public:
    explicit StopWake(const std::stop_token& stop)
        : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), on_stop_(stop, [this] { wake(); }) {}
    StopWake(const StopWake&) = delete;
    StopWake& operator=(const StopWake&) = delete;

    // Readable once the stop was requested; -1 when no descriptor could be
    // made (the loop then only notices the stop between its waits).
    int fd() const { return fd_.get(); }

private:
    void wake() {
        const std::uint64_t one = 1;
        if (!fd_) return;
        [[maybe_unused]] const auto written = ::write(fd_.get(), &one, sizeof one);
    }

    UniqueFd fd_;
    std::stop_callback<std::function<void()>> on_stop_;
};

}  // namespace tolvane::platform
