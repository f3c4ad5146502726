#pragma once
// The arguments of a live action: texts by name, as the pages send them
// ("note", "tag", "name", "path"), passed on whole where an action is handed
// to a DAW's own script.

#include <optional>
#include <string>
#include <string_view>

#include "core/connect/bridge/bridge_call.h"

namespace tolvane {

using ActionArgs = BridgeArgs;

// The value of the first argument called `name`, or none.
std::optional<std::string> action_argument(const ActionArgs& args, std::string_view name);

}  // namespace tolvane
