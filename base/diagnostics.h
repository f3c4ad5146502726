#pragma once
// The one way the program says something the user does not see: a line on
// standard error beginning "tolvane: ". Tests capture the lines with
// ScopedDiagnosticsCapture instead of reading the process's stream.
//
// Every line has a level and the time it was said. Debug lines are shown
// only when the environment variable TOLVANE_DEBUG is set (to anything but
// "" or "0"); then every line also shows its time stamp and level:
//   tolvane: 2026-12-18T01:13:06.123Z debug: removing the temporary file: gone
// Otherwise a line reads as it always did, "tolvane: <message>", since
// scripts and people match those words.
//
// Two helpers name failures that are handled on purpose:
//   report_failure("indexing x", body)  runs body; a failure becomes a
//                                       warning line "indexing x: <text>".
//   ignore_failure("removing the temporary file", body)
//                                       runs body; a failure becomes a
//                                       debug line, unseen unless asked for.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/error.h"

namespace tolvane {

enum class DiagnosticLevel { debug, info, warning, error };

// "debug", "info", "warning", "error".
std::string_view diagnostic_level_name(DiagnosticLevel level);

// Whether debug lines are shown: TOLVANE_DEBUG as the process started,
// unless a ScopedDebugDiagnostics says otherwise.
bool debug_diagnostics_shown();

// Writes "tolvane: <message>" as one line at `level` to the current sink.
void diagnose_at(DiagnosticLevel level, std::string_view message);

// A warning: something went wrong and the program carries on.
inline void diagnose(std::string_view message) { diagnose_at(DiagnosticLevel::warning, message); }

template <typename... Args>
void diagnose(fmt::format_string<Args...> format, Args&&... args) {
    diagnose(std::string_view(fmt::format(format, std::forward<Args>(args)...)));
}

// A debug line, shown only when debug lines are.
template <typename... Args>
void diagnose_debug(fmt::format_string<Args...> format, Args&&... args) {
    if (!debug_diagnostics_shown()) return;
    diagnose_at(DiagnosticLevel::debug, std::string_view(fmt::format(format, std::forward<Args>(args)...)));
}

// Writes `line` as it is, without the prefix, for the few lines whose
// wording others match exactly: the start-up failures that scripts and
// tests read ("Failed to setup app: …", "error while building Tolvane: …"),
// the usage text and the focus trace. Everything else uses diagnose. Never
// stamped, so its words stay the same whatever TOLVANE_DEBUG holds.
void diagnose_verbatim(std::string_view line, DiagnosticLevel level = DiagnosticLevel::error);

// Inside a catch block: "tolvane: <what>: <the current failure's text>",
// a warning unless `level` says otherwise.
void diagnose_current_failure(std::string_view what, DiagnosticLevel level = DiagnosticLevel::warning);

// Runs `body`; any failure is reported as "<what>: <text>" and swallowed.
// Returns whether the body finished.
template <typename F>
bool report_failure(std::string_view what, F&& body) noexcept {
    try {
        std::forward<F>(body)();
        return true;
    } catch (...) {
        diagnose_current_failure(what);
        return false;
    }
}

// Runs `body`; a failure is dropped on purpose, leaving only a debug line
// "<what>: <text>". `what` names what may fail, so the reader knows which
// failure is meant. Returns whether it finished.
template <typename F>
bool ignore_failure(std::string_view what, F&& body) noexcept {
    try {
        std::forward<F>(body)();
        return true;
    } catch (...) {
        if (debug_diagnostics_shown()) diagnose_current_failure(what, DiagnosticLevel::debug);
        return false;
    }
}

// One line as said: what the capture keeps.
struct DiagnosticRecord {
    DiagnosticLevel level = DiagnosticLevel::info;
    std::chrono::system_clock::time_point time;
    std::string message;  // without prefix, stamp or level
};

// While alive, the lines that would be shown (without the prefix) are
// collected here instead of going to standard error. Captures nest; the
// newest wins.
class ScopedDiagnosticsCapture {
public:
    ScopedDiagnosticsCapture();
    ~ScopedDiagnosticsCapture();
    ScopedDiagnosticsCapture(const ScopedDiagnosticsCapture&) = delete;
    ScopedDiagnosticsCapture& operator=(const ScopedDiagnosticsCapture&) = delete;

    // The messages below debug level, so that what a test reads does not
    // hang on TOLVANE_DEBUG.
    std::vector<std::string> lines() const;
    // Every line shown, debug ones included, with its level and time.
    std::vector<DiagnosticRecord> records() const;
    // Whether any of lines() contains `fragment`.
    bool contains(std::string_view fragment) const;

    struct State;

private:
    State* state_;
    State* previous_;
};

// While alive, debug lines are shown (or not) as `shown` says, whatever
// TOLVANE_DEBUG holds. Scopes nest.
class ScopedDebugDiagnostics {
public:
    explicit ScopedDebugDiagnostics(bool shown);
    ~ScopedDebugDiagnostics();
    ScopedDebugDiagnostics(const ScopedDebugDiagnostics&) = delete;
    ScopedDebugDiagnostics& operator=(const ScopedDebugDiagnostics&) = delete;

private:
    int previous_;
};

}  // namespace tolvane
