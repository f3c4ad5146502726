#include <gtest/gtest.h>

#include <stdexcept>

#include "base/diagnostics.h"

using namespace tolvane;

TEST(Diagnostics, CaptureCollectsLinesAndHelpersNameTheFailure) {
    ScopedDiagnosticsCapture capture;
    diagnose("scanning {}: {}", "/lib", "disk full");
    const bool reported = report_failure("indexing /lib/a.rpp", [] { throw Error("Permission denied"); });
    const bool ignored = ignore_failure("removing the temporary file", [] { throw Error("gone"); });
    EXPECT_FALSE(reported);
    EXPECT_FALSE(ignored);
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"scanning /lib: disk full", "indexing /lib/a.rpp: Permission denied"}));
    EXPECT_TRUE(report_failure("nothing", [] {}));
}

TEST(Diagnostics, NestedCapturesRestoreTheOuterOne) {
    ScopedDiagnosticsCapture outer;
    {
        ScopedDiagnosticsCapture inner;
        diagnose("inner");
        EXPECT_TRUE(inner.contains("inner"));
    }
    diagnose("outer");
    EXPECT_EQ(outer.lines(), std::vector<std::string>{"outer"});
}

TEST(Diagnostics, OnTheErrorStreamEachLineHasItsPrefixUnlessVerbatim) {
    ::testing::internal::CaptureStderr();
    diagnose("could not save notes in {}", "/lib/Night");
    diagnose_verbatim("Failed to setup app: no index");
    report_failure("event loop", [] { throw std::runtime_error("bad state"); });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "tolvane: could not save notes in /lib/Night\n"
              "Failed to setup app: no index\n"
              "tolvane: event loop: bad state\n");
}
