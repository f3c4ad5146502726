#include "base/diagnostics.h"

#include <cstdio>
#include <mutex>

namespace tolvane {

struct ScopedDiagnosticsCapture::State {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

namespace {

std::mutex sink_mutex;
ScopedDiagnosticsCapture::State* capture = nullptr;

// The one writer of the process's error stream.
void write_line(std::string_view captured, std::string_view prefix) {
    std::lock_guard lock(sink_mutex);
    if (capture) {
        std::lock_guard inner(capture->mutex);
        capture->lines.emplace_back(captured);
        return;
    }
    // One write per line, so lines from several threads never interleave.
    const std::string line = fmt::format("{}{}\n", prefix, captured);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

void diagnose(std::string_view message) { write_line(message, "tolvane: "); }

void diagnose_verbatim(std::string_view line) { write_line(line, ""); }

void diagnose_current_failure(std::string_view what) {
    // When even the line cannot be made (out of memory), nothing sensible is left to say.
    ignore_failure("formatting a diagnostics line", [&] { diagnose("{}: {}", what, current_error().text()); });
}

ScopedDiagnosticsCapture::ScopedDiagnosticsCapture() : state_(new State) {
    std::lock_guard lock(sink_mutex);
    previous_ = capture;
    capture = state_;
}

ScopedDiagnosticsCapture::~ScopedDiagnosticsCapture() {
    {
        std::lock_guard lock(sink_mutex);
        capture = previous_;
    }
    delete state_;
}

std::vector<std::string> ScopedDiagnosticsCapture::lines() const {
    std::lock_guard lock(state_->mutex);
    return state_->lines;
}

bool ScopedDiagnosticsCapture::contains(std::string_view fragment) const {
    std::lock_guard lock(state_->mutex);
    for (const auto& line : state_->lines)
        if (line.find(fragment) != std::string::npos) return true;
    return false;
}

}  // namespace tolvane
