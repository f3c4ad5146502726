#pragma once
// The one way the program says something the user does not see: a line on
// standard error beginning "tolvane: ". Tests capture the lines with
// ScopedDiagnosticsCapture instead of reading the process's stream.
//
// Two helpers name failures that are handled on purpose:
//   report_failure("indexing x", body)  runs body; a failure becomes a
//                                       diagnostics line "indexing x: <text>".
//   ignore_failure("removing the temporary file", body)
//                                       runs body; a failure is dropped
//                                       silently, and the text says what.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/error.h"

namespace tolvane {

// Writes "tolvane: <message>" as one line to the current sink.
void diagnose(std::string_view message);

template <typename... Args>
void diagnose(fmt::format_string<Args...> format, Args&&... args) {
    diagnose(std::string_view(fmt::format(format, std::forward<Args>(args)...)));
}

// Writes `line` as it is, without the prefix, for the few lines whose
// wording others match exactly: the start-up failures that scripts and
// tests read ("Failed to setup app: …", "error while building Tolvane: …"),
// the usage text and the focus trace. Everything else uses diagnose.
void diagnose_verbatim(std::string_view line);

// Inside a catch block: "tolvane: <what>: <the current failure's text>".
void diagnose_current_failure(std::string_view what);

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

// Runs `body`; a failure is dropped on purpose. `what` names what may fail,
// so the reader knows which failure is meant. Returns whether it finished.
template <typename F>
bool ignore_failure([[maybe_unused]] std::string_view what, F&& body) noexcept {
    try {
        std::forward<F>(body)();
        return true;
    } catch (...) {
        return false;
    }
}

// While alive, diagnostics lines (without the prefix) are collected here
// instead of going to standard error. Captures nest; the newest wins.
class ScopedDiagnosticsCapture {
public:
    ScopedDiagnosticsCapture();
    ~ScopedDiagnosticsCapture();
    ScopedDiagnosticsCapture(const ScopedDiagnosticsCapture&) = delete;
    ScopedDiagnosticsCapture& operator=(const ScopedDiagnosticsCapture&) = delete;

    std::vector<std::string> lines() const;
    // Whether any line contains `fragment`.
    bool contains(std::string_view fragment) const;

    struct State;

private:
    State* state_;
    State* previous_;
};

}  // namespace tolvane
