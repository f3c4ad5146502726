#pragma once
// X11 keysyms of the global-shortcut service's key codes.

#include <string_view>

namespace tolvane::platform {

// The keysym of a W3C key code as parse_shortcut gives it ("KeyA",
// "Space", "F5", "ArrowUp", ...); 0 for a code without one.
unsigned long x11_keysym_for_code(std::string_view code);

}  // namespace tolvane::platform
