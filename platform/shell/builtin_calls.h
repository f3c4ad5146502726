#pragma once
// Which calls a host lets a page make. Names without the "plugin:" prefix
// are the program's own commands: they go to the dispatcher from our own
// pages in any window. Names with it ("plugin:<module>|<command>") are the
// shell's built-in calls: each host answers those of one table of
// {name, handler}, and the permission check is derived from that table, so
// nothing is granted that has no handler. A built-in call passes only from
// our own pages in "main" or "assistant"; any other built-in name fails with
// "Command {name} not allowed by ACL" and reaches no handler.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::platform {

inline constexpr std::string_view kBuiltinPrefix = "plugin:";

// Where a call comes from: the label of its window, and whether the page is
// one of ours (served by the host itself).
struct CallOrigin {
    std::string window;
    bool own_page = true;
};

enum class CallRoute { builtin, program };

struct CallDecision {
    CallRoute route = CallRoute::program;
    std::optional<std::size_t> entry;    // the granted built-in's place in the table
    std::optional<std::string> refusal;  // the error text when refused
};

// "Command {name} not allowed by ACL".
std::string acl_refusal_text(std::string_view name);

// Whether built-in calls may come from there at all.
bool may_call_builtins(const CallOrigin& origin);

// Decides a call by its name against a host's table of built-in calls
// (anything whose entries have a `name`).
template <typename Table>
CallDecision check_call(std::string_view name, const CallOrigin& origin, const Table& builtins) {
    if (!name.starts_with(kBuiltinPrefix)) {
        // The program declares no permissions of its own: its commands pass
        // from our pages, and are refused to any other.
        CallDecision decision{CallRoute::program, std::nullopt, std::nullopt};
        if (!origin.own_page) decision.refusal = acl_refusal_text(name);
        return decision;
    }
    CallDecision decision{CallRoute::builtin, std::nullopt, std::nullopt};
    if (may_call_builtins(origin)) {
        std::size_t index = 0;
        for (const auto& builtin : builtins) {
            if (builtin.name == name) {
                decision.entry = index;
                break;
            }
            ++index;
        }
    }
    if (!decision.entry) decision.refusal = acl_refusal_text(name);
    return decision;
}

}  // namespace tolvane::platform
