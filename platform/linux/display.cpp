/*
 * Looks for an X11 or Wayland display in the environment without connecting; a variable set to
 * nothing counts as unset.
 */
#include "platform/shell/display.h"

#include <cstdlib>
#include <initializer_list>

namespace tolvane::platform {

bool display_available() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

}  // namespace tolvane::platform
