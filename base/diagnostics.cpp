/*
 * Sends diagnostic lines to the newest capture or, without one, to standard error. diagnose_at
 * drops hidden debug lines, diagnose_verbatim skips that check, and both end in write_line, which
 * picks the sink under sink_mutex. Captures form a stack linked through previous_.
 */
#include "base/diagnostics.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/clock.h"

namespace tolvane {

// The writer takes this mutex while holding sink_mutex and the readers take it alone, so the two
// are never locked in the opposite order.
struct ScopedDiagnosticsCapture::State {
    mutable std::mutex mutex;
    std::vector<DiagnosticRecord> records;
};

namespace {

// Guards the capture pointer as well as the writing to standard error.
std::mutex sink_mutex;
ScopedDiagnosticsCapture::State* capture = nullptr;

// -1: as the environment says; 0 or 1: as a ScopedDebugDiagnostics says.
std::atomic<int> debug_override{-1};

bool debug_from_environment() {
    // Read once, at the first call that needs it; later changes to the variable go unnoticed.
    static const bool shown = [] {
        const char* value = std::getenv("TOLVANE_DEBUG");
        return value != nullptr && *value != '\0' && std::string_view(value) != "0";
    }();
    return shown;
}

// "2026-12-18T01:13:06.123Z": milliseconds, so lines of one second order.
std::string stamp(SystemTime time) {
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    // Division truncates towards zero, so negative times are shifted to round down: -1 gives
    // second -1 and 999 milliseconds, not a negative fraction.
    const auto seconds = millis >= 0 ? millis / 1000 : (millis - 999) / 1000;
    return fmt::format("{}.{:03}Z", format_utc(seconds, "%Y-%m-%dT%H:%M:%S"), millis - seconds * 1000);
}

// The one writer of the process's error stream.
void write_line(DiagnosticLevel level, std::string_view message, bool verbatim) {
    // The time is taken before the lock, so lines from different threads may appear slightly out
    // of time order.
    DiagnosticRecord record{level, now(), std::string(message)};
    std::lock_guard lock(sink_mutex);
    if (capture) {
        std::lock_guard inner(capture->mutex);
        capture->records.push_back(std::move(record));
        return;
    }
    std::string line;
    if (verbatim) line = fmt::format("{}\n", message);
    else if (debug_diagnostics_shown())
        line = fmt::format("tolvane: {} {}: {}\n", stamp(record.time), diagnostic_level_name(level), message);
    else line = fmt::format("tolvane: {}\n", message);
    // One write per line, so lines from several threads never interleave.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

std::string_view diagnostic_level_name(DiagnosticLevel level) {
    switch (level) {
        case DiagnosticLevel::debug: return "debug";
        case DiagnosticLevel::info: return "info";
        case DiagnosticLevel::warning: return "warning";
        case DiagnosticLevel::error: return "error";
    }
    // Reached only by a value outside the enumerators.
    return "info";
}

bool debug_diagnostics_shown() {
    const int forced = debug_override.load();
    return forced < 0 ? debug_from_environment() : forced == 1;
}

void diagnose_at(DiagnosticLevel level, std::string_view message) {
    // Checked before the sink is chosen, so a capture does not receive hidden debug lines either.
    if (level == DiagnosticLevel::debug && !debug_diagnostics_shown()) return;
    write_line(level, message, false);
}

void diagnose_verbatim(std::string_view line, DiagnosticLevel level) { write_line(level, line, true); }

void diagnose_current_failure(std::string_view what, DiagnosticLevel level) {
    // report_failure and ignore_failure are noexcept, so an exception leaving here would end the
    // program.
    try {
        diagnose_at(level, fmt::format("{}: {}", what, current_error().text()));
    } catch (...) {
        // The line could not be made (out of memory): nothing sensible is left to say.
        return;
    }
}

ScopedDiagnosticsCapture::ScopedDiagnosticsCapture() : state_(new State) {
    std::lock_guard lock(sink_mutex);
    previous_ = capture;
    capture = state_;
}

ScopedDiagnosticsCapture::~ScopedDiagnosticsCapture() {
    {
        std::lock_guard lock(sink_mutex);
        // Writers use the pointer only under sink_mutex, so once it is replaced none can still
        // reach state_ and it can be deleted. Captures must end in reverse order, or a deleted
        // state would be put back.
        capture = previous_;
    }
    delete state_;
}

std::vector<std::string> ScopedDiagnosticsCapture::lines() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> lines;
    for (const auto& record : state_->records)
        if (record.level != DiagnosticLevel::debug) lines.push_back(record.message);
    return lines;
}

std::vector<DiagnosticRecord> ScopedDiagnosticsCapture::records() const {
    std::lock_guard lock(state_->mutex);
    return state_->records;
}

bool ScopedDiagnosticsCapture::contains(std::string_view fragment) const {
    std::lock_guard lock(state_->mutex);
    for (const auto& record : state_->records)
        if (record.level != DiagnosticLevel::debug && record.message.find(fragment) != std::string::npos) return true;
    return false;
}

// The exchange returns the setting before this scope, -1 for the outermost one, so the last
// destructor hands the choice back to the environment.
ScopedDebugDiagnostics::ScopedDebugDiagnostics(bool shown) : previous_(debug_override.exchange(shown ? 1 : 0)) {}

ScopedDebugDiagnostics::~ScopedDebugDiagnostics() { debug_override.store(previous_); }

}  // namespace tolvane
