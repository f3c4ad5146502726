#pragma once
// Whether a desktop session with a display is there to open windows on.

namespace tolvane::platform {

bool display_available();

}  // namespace tolvane::platform
