/*
 * Checks where diagnostic lines go and what they look like. A scoped capture collects them for a
 * test to read; without one they reach the error stream, with a prefix and, when debug lines are
 * shown, a time and level. The two failure helpers run a callable, turn an exception into a false
 * result and differ in whether a normal line is left behind.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "base/clock.h"
#include "base/diagnostics.h"

using namespace tolvane;

TEST(Diagnostics, CaptureCollectsLinesAndHelpersNameTheFailure) {
    ScopedDiagnosticsCapture capture;
    diagnose("scanning {}: {}", "/lib", "disk full");
    const bool reported = report_failure("indexing /lib/a.rpp", [] { throw Error("Permission denied"); });
    const bool ignored = ignore_failure("removing the temporary file", [] { throw Error("gone"); });
    // Both helpers swallow the exception and return false. The reported one leaves "name:
    // message", the ignored one is missing from the lines.
    EXPECT_FALSE(reported);
    EXPECT_FALSE(ignored);
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"scanning /lib: disk full", "indexing /lib/a.rpp: Permission denied"}));
    EXPECT_TRUE(report_failure("nothing", [] {}));
}

TEST(Diagnostics, NestedCapturesRestoreTheOuterOne) {
    ScopedDiagnosticsCapture outer;
    {
        // The inner capture takes over until its scope ends; "inner" must not show up in the outer
        // one afterwards.
        ScopedDiagnosticsCapture inner;
        diagnose("inner");
        EXPECT_TRUE(inner.contains("inner"));
    }
    diagnose("outer");
    EXPECT_EQ(outer.lines(), std::vector<std::string>{"outer"});
}

TEST(Diagnostics, OnTheErrorStreamEachLineHasItsPrefixUnlessVerbatim) {
    // Set explicitly, so the expected text does not depend on how the tests are started.
    ScopedDebugDiagnostics debug(false);
    ::testing::internal::CaptureStderr();
    diagnose("could not save notes in {}", "/lib/Night");
    diagnose_verbatim("Failed to setup app: no index");
    // A standard exception is reported in the same way as the program's own Error.
    report_failure("event loop", [] { throw std::runtime_error("bad state"); });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "tolvane: could not save notes in /lib/Night\n"
              "Failed to setup app: no index\n"
              "tolvane: event loop: bad state\n");
}

TEST(Diagnostics, AnIgnoredFailureLeavesADebugLineOnlyWhenDebugLinesAreShown) {
    struct Case {
        bool shown;
        std::size_t records;
    };
    // The ignored failure is a debug record when such lines are shown and no record at all
    // otherwise, while lines() leaves it out in both cases.
    for (const Case c : {Case{false, 0}, Case{true, 1}}) {
        SCOPED_TRACE(c.shown);
        ScopedDebugDiagnostics debug(c.shown);
        ScopedDiagnosticsCapture capture;
        EXPECT_FALSE(ignore_failure("removing the temporary file", [] { throw Error("gone"); }));
        const auto records = capture.records();
        ASSERT_EQ(records.size(), c.records);
        if (c.records > 0) {
            EXPECT_EQ(records[0].level, DiagnosticLevel::debug);
            EXPECT_EQ(records[0].message, "removing the temporary file: gone");
        }
        // What tests read stays the same either way.
        EXPECT_TRUE(capture.lines().empty());
    }
}

TEST(Diagnostics, WithDebugLinesShownEachLineCarriesItsTimeAndLevel) {
    // Pins the clock so the time in each line is known to the millisecond; the final 123 shows up
    // as .123Z.
    ScopedClockOverride pinned(SystemTime(std::chrono::milliseconds(1797556386123)));
    ScopedDebugDiagnostics debug(true);
    ::testing::internal::CaptureStderr();
    diagnose("could not save notes in {}", "/lib/Night");
    ignore_failure("hiding a window", [] { throw Error("no window"); });
    diagnose_at(DiagnosticLevel::info, "recovered 1 interrupted change(s)");
    // Verbatim text gets neither prefix nor time and level, even with debug lines on.
    diagnose_verbatim("Failed to setup app: no index");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "tolvane: 2026-12-18T01:13:06.123Z warning: could not save notes in /lib/Night\n"
              "tolvane: 2026-12-18T01:13:06.123Z debug: hiding a window: no window\n"
              "tolvane: 2026-12-18T01:13:06.123Z info: recovered 1 interrupted change(s)\n"
              "Failed to setup app: no index\n");
}

TEST(Diagnostics, WithoutDebugLinesTheStreamKeepsItsWords) {
    ScopedDebugDiagnostics debug(false);
    ::testing::internal::CaptureStderr();
    ignore_failure("hiding a window", [] { throw Error("no window"); });
    // An info line still appears with debug lines off, but without the word "info"; the ignored
    // failure before it leaves nothing.
    diagnose_at(DiagnosticLevel::info, "recovered 1 interrupted change(s)");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tolvane: recovered 1 interrupted change(s)\n");
}
