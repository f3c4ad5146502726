// Where the assistant window goes for each mode, on monitors of any place
// and scale, and how physical pixels are rounded.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>

#include "app/windows/assistant_placement.h"
#include "tests/fixtures/test_helpers.h"

namespace tolvane {
namespace {

using tolvane::testing::case_name;

using platform::LogicalSize;
using platform::MonitorInfo;
using platform::PhysicalPosition;

// One row: a mode text and a monitor go in, the frame's size and the window's top-left corner come
// out. The size is in logical pixels and stays 372 by 600 for a panel even at scale 2, while the
// position is in physical pixels of the whole desktop, so it can be negative.
struct PlacementCase {
    const char* name;
    const char* mode;
    MonitorInfo monitor;
    LogicalSize size;
    PhysicalPosition position;
};

// gtest finds this through the argument's namespace, so it has to stay beside the type; without it
// a failure would print the row's raw bytes.
void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

// The height is 1080 in each row, since the expected places follow from the origin, width and
// scale alone.
MonitorInfo monitor(int x, int y, unsigned width, double scale) { return MonitorInfo{x, y, width, 1080, scale}; }

class AssistantPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(AssistantPlacement, SizeAndPlaceFollowTheMode) {
    const PlacementCase& c = GetParam();
    // The frame is all that assistant_position learns of the mode, so the dot's missing gap at the
    // right edge has to come from it.
    const AssistantFrame frame = assistant_frame(c.mode);
    EXPECT_EQ(frame.size, c.size);
    EXPECT_EQ(assistant_position(c.monitor, frame), c.position);
}

// The expected x is monitor x + width - (frame width + gap) * scale, with a gap of 12 for the pill
// and panel and 0 for the dot; y is monitor y + 88 * scale. A pill at scale 1.5 gives 1920 - 384 *
// 1.5 = 1344 and 88 * 1.5 = 132.
INSTANTIATE_TEST_SUITE_P(
    Modes, AssistantPlacement,
    ::testing::Values(
        PlacementCase{"pill", "pill", monitor(0, 0, 1920, 1.0), {372, 72}, {1536, 88}},
        PlacementCase{"panel", "panel", monitor(0, 0, 1920, 1.0), {372, 600}, {1536, 88}},
        PlacementCase{"dot_touches_the_edge", "dot", monitor(0, 0, 1920, 1.0), {34, 56}, {1886, 88}},
        PlacementCase{"pill_at_scale_one_and_a_half", "pill", monitor(0, 0, 1920, 1.5), {372, 72}, {1344, 132}},
        PlacementCase{"dot_on_a_monitor_left_of_the_primary", "dot", monitor(-1920, 0, 1920, 1.0), {34, 56}, {-34, 88}},
        PlacementCase{"monitor_above_the_primary", "pill", monitor(0, -1080, 1920, 1.0), {372, 72}, {1536, -992}},
        PlacementCase{"scale_one_and_a_quarter", "pill", monitor(0, 0, 1366, 1.25), {372, 72}, {886, 110}},
        PlacementCase{"scale_two", "panel", monitor(2560, 0, 3840, 2.0), {372, 600}, {5632, 176}},
        // 2560 - 34 * 1.75 = 2500.5 and 88 * 1.75 = 154: halfway goes up.
        PlacementCase{"halfway_rounds_away_from_zero", "dot", monitor(0, 0, 2560, 1.75), {34, 56}, {2501, 154}},
        // -2000 - 59.5 = -2059.5: halfway below zero goes down.
        PlacementCase{
            "negative_halfway_rounds_away_from_zero", "dot", monitor(-3000, 0, 1000, 1.75), {34, 56}, {-2060, 154}},
        // Any other text is stored as it is and placed like the pill.
        PlacementCase{"capitalised_mode_is_a_pill", "Dot", monitor(0, 0, 1920, 1.0), {372, 72}, {1536, 88}},
        PlacementCase{"unknown_mode_is_a_pill", "big", monitor(0, 0, 1920, 1.0), {372, 72}, {1536, 88}},
        PlacementCase{"empty_mode_is_a_pill", "", monitor(0, 0, 1920, 1.0), {372, 72}, {1536, 88}}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

struct RoundingCase {
    double value;
    int expected;
};

void PrintTo(const RoundingCase& c, std::ostream* os) { *os << c.value; }

class PhysicalRounding : public ::testing::TestWithParam<RoundingCase> {};

// Converting a double outside the range of int is undefined in C++, so the limits and not-a-number
// have to be settled before the cast.
TEST_P(PhysicalRounding, HalfAwayFromZeroSaturatingNotANumberIsZero) {
    EXPECT_EQ(round_to_physical(GetParam().value), GetParam().expected) << GetParam().value;
}

constexpr int kMax = std::numeric_limits<int>::max();
constexpr int kMin = std::numeric_limits<int>::min();

// The pair 2.5 and -2.5 tells this rule from its neighbours: rounding to even would give 2 and -2,
// and floor(value + 0.5) would give -2 for the second. 2147483646.6 reaches kMax by plain
// rounding, 1e12 only by clamping.
INSTANTIATE_TEST_SUITE_P(
    Values, PhysicalRounding,
    ::testing::Values(RoundingCase{0.0, 0}, RoundingCase{0.49, 0}, RoundingCase{0.5, 1}, RoundingCase{-0.5, -1},
                      RoundingCase{2.5, 3}, RoundingCase{-2.5, -3}, RoundingCase{1343.6, 1344},
                      RoundingCase{-33.4, -33}, RoundingCase{2147483646.6, kMax}, RoundingCase{1e12, kMax},
                      RoundingCase{-1e12, kMin}, RoundingCase{std::numeric_limits<double>::infinity(), kMax},
                      RoundingCase{-std::numeric_limits<double>::infinity(), kMin}, RoundingCase{std::nan(""), 0}),
    [](const auto& case_info) { return case_name(std::to_string(case_info.param.value), case_info.index); });

TEST(AssistantPlacementEdge, AHugeScaleSaturatesInsteadOfWrapping) {
    // The width fits an unsigned int but not an int, so the sum has to be made in a wider type
    // before it is clamped.
    const MonitorInfo huge{std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), 4000000000u, 1080, 1e9};
    const auto position = assistant_position(huge, assistant_frame("pill"));
    EXPECT_EQ(position.x, kMin);  // 2^31 + 4e9 - 384e9 is far below the type
    EXPECT_EQ(position.y, kMax);  // -2^31 + 88e9 is far above it
}

}  // namespace
}  // namespace tolvane
