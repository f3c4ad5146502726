// The window in front, as the window manager tells it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/front_window.h"

namespace tolvane::platform {
namespace {

TEST(FrontWindow, WithoutADisplayThereIsNone) {
    const char* display = std::getenv("DISPLAY");
    if (display && *display) GTEST_SKIP() << "this test runs without a display";
    EXPECT_EQ(front_window(), std::nullopt);
}

}  // namespace
}  // namespace tolvane::platform
