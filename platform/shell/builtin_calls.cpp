#include "platform/shell/builtin_calls.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "platform/shell.h"

namespace tolvane::platform {

std::string acl_refusal_text(std::string_view name) { return fmt::format("Command {} not allowed by ACL", name); }

bool may_call_builtins(const CallOrigin& origin) {
    // Both windows get the same grants; a window of any other label none.
    constexpr std::array<std::string_view, 2> kWindows{kAssistantWindow, kMainWindow};
    return origin.own_page && std::find(kWindows.begin(), kWindows.end(), origin.window) != kWindows.end();
}

}  // namespace tolvane::platform
