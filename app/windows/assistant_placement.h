#pragma once
// Size and place of the assistant window for each mode: a fixed logical
// size, the right edge a gap away from the monitor's right edge, the top 88
// logical pixels below the monitor's top edge (the whole monitor, not its
// work area).

#include <string_view>

#include "platform/shell.h"

namespace tolvane {

inline constexpr std::string_view kAssistantModePill = "pill";
inline constexpr std::string_view kAssistantModePanel = "panel";
inline constexpr std::string_view kAssistantModeDot = "dot";

// Logical pixels below the monitor's top edge.
inline constexpr double kAssistantTopOffset = 88;

struct AssistantFrame {
    platform::LogicalSize size;
    double right_gap = 0;  // logical pixels left of the monitor's right edge
};

// Exactly "panel" and exactly "dot" have their own frames; every other text
// is placed like "pill".
AssistantFrame assistant_frame(std::string_view mode);

// The window's top-left corner in physical pixels on `monitor`.
platform::PhysicalPosition assistant_position(const platform::MonitorInfo& monitor, const AssistantFrame& frame);

// Rounds half away from zero and saturates at the limits of a signed 32-bit
// integer; not-a-number becomes 0.
int round_to_physical(double value);

}  // namespace tolvane
