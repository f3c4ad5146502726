#pragma once
// Which calls the desktop host lets a page make. The program's own commands
// (names without a "plugin:" prefix) go to the dispatcher from our own pages
// in any window. The shell's built-in commands ("plugin:<module>|<command>")
// pass only when the permission table opens them to the calling window; the
// table is the same for "main" and "assistant" and holds nothing of the
// global-shortcut service, so only the back end registers shortcuts.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tolvane::platform {

inline constexpr std::string_view kBuiltinPrefix = "plugin:";

// One grant of the permission table.
struct ShellGrant {
    std::string_view command;  // full name, e.g. "plugin:window|is_visible"
};

// Every grant, in the table's order; a command may have more than one.
std::span<const ShellGrant> shell_grants();

// Where a call comes from: the label of its window, and whether the page is
// one of ours (served from the host's own scheme).
struct CallOrigin {
    std::string window;
    bool own_page = true;
};

enum class CallRoute { builtin, program };

struct CallDecision {
    CallRoute route = CallRoute::program;
    std::optional<std::string> refusal;  // the error text when refused
};

// Decides a call by its name: a refused call gets
// "Command {name} not allowed by ACL" and reaches no handler.
CallDecision check_call(std::string_view name, const CallOrigin& origin);

}  // namespace tolvane::platform
