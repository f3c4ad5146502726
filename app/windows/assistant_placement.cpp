/*
 * Turns a mode into a logical size and gap, then a frame and a monitor into a physical corner.
 * Logical lengths are scaled first and rounding comes last, so no error builds up.
 */
#include "app/windows/assistant_placement.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace tolvane {

AssistantFrame assistant_frame(std::string_view mode) {
    if (mode == kAssistantModeDot) return AssistantFrame{{34, 56}, 0};
    if (mode == kAssistantModePanel) return AssistantFrame{{372, 600}, 12};
    return AssistantFrame{platform::kAssistantPillSize, 12};
}

int round_to_physical(double value) {
    // Not-a-number fails both comparisons below, and casting it or an out-of-range value to int is
    // undefined.
    if (std::isnan(value)) return 0;
    const double rounded = std::round(value);  // halfway cases away from zero
    if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<int>(rounded);
}

platform::PhysicalPosition assistant_position(const platform::MonitorInfo& monitor, const AssistantFrame& frame) {
    const double scale = monitor.scale_factor;
    // A width of 372 and a gap of 12 at scale 1.5 on a 1920-wide monitor at 0 give 1920 - 576 =
    // 1344.
    const double x = static_cast<double>(monitor.x) + static_cast<double>(monitor.width) -
                     (frame.size.width + frame.right_gap) * scale;
    const double y = static_cast<double>(monitor.y) + kAssistantTopOffset * scale;
    return platform::PhysicalPosition{round_to_physical(x), round_to_physical(y)};
}

}  // namespace tolvane
