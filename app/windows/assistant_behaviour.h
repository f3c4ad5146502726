#pragma once
// How the assistant comes to hand ("off", "shortcut" or "auto") and the
// global shortcut that brings it: the stored settings, the registration
// with the shell's global-shortcut service, the handler of the shortcut,
// and changing both.

#include <string>
#include <string_view>

#include "app/app.h"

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
// The shortcut as last read or written, without the index once it was read.
std::string kept_assistant_shortcut(AppState& state);

// Withdraws every shortcut, then registers the stored one for a behaviour
// other than "off" (a refusal is a line on the error stream) or, for "off",
// hides the assistant.
void apply_assistant_shortcut(const AppHandle& app, std::string_view behaviour);

// Stores a behaviour ("Unknown assistant setting: x" for any other text),
// applies it and announces it with "assistant-behaviour".
void change_assistant_behaviour(const AppHandle& app, const std::string& behaviour);

// Checks, registers (unless the behaviour is "off") and stores a shortcut,
// then announces it with "assistant-shortcut". A refused registration puts
// the previous shortcut back and fails with a sentence naming the refusal.
void change_assistant_shortcut(const AppHandle& app, const std::string& shortcut);

// The handler of the global shortcut: only presses act.
void on_assistant_shortcut(const AppHandle& app, const platform::ShortcutEvent& event);

}  // namespace tolvane
