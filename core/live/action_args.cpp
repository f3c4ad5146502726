/*
 * Scans the arguments in order for an exact, case-sensitive name; an empty value still counts as
 * found.
 */
#include "core/live/action_args.h"

namespace tolvane {

std::optional<std::string> action_argument(const ActionArgs& args, std::string_view name) {
    for (const auto& [key, value] : args) {
        if (key == name) return value;
    }
    return std::nullopt;
}

}  // namespace tolvane
