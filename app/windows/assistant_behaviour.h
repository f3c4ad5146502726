#pragma once
// How the assistant comes to hand ("off", "shortcut" or "auto") and the
// global shortcut that brings it: the stored settings, the registration
// with the shell's global-shortcut service, the handler of the shortcut,
// and the commands that read and change both.

#include <string>
#include <string_view>

#include "app/app.h"
#include "app/dispatch/command_table.h"

namespace tolvane {

inline constexpr std::string_view kBehaviourOff = "off";
inline constexpr std::string_view kBehaviourShortcut = "shortcut";
inline constexpr std::string_view kBehaviourAuto = "auto";

// The stored behaviour; without a valid one, the older switch decides:
// "assistant.enabled" exactly "false" gives "shortcut", else "auto". Never
// fails.
std::string assistant_behaviour(AppState& state);

// The stored shortcut as it was entered, when it parses; else the default.
// Never fails.
std::string assistant_shortcut(AppState& state);

// Withdraws every shortcut, then registers the stored one for a behaviour
// other than "off" (a refusal is a line on the error stream) or, for "off",
// hides the assistant.
void apply_assistant_shortcut(const AppHandle& app, std::string_view behaviour);

// The handler of the global shortcut: only presses act.
void on_assistant_shortcut(const AppHandle& app, const platform::ShortcutEvent& event);

// get_assistant_behaviour, set_assistant_behaviour, get_assistant_shortcut
// and set_assistant_shortcut.
void register_assistant_behaviour_commands(CommandTable& table);

}  // namespace tolvane
