#pragma once
// The assistant window while the application runs: its size and place for
// each mode, showing it in a mode, and the events that tell its page the
// mode and whether it is shown. Putting it away is hide_assistant_window
// (window_requests.h).

#include <string_view>

#include "app/app.h"

namespace tolvane {

inline constexpr std::string_view kAssistantOffText =
    "The floating assistant is turned off. Turn it on in Settings \u203a Floating assistant.";

// Sizes and places the window for `mode` without changing whether it is
// shown. Error "assistant window missing", or the shell's text when the
// size or the move is refused. With no monitor known the window keeps its
// place.
void place_assistant_window(const AppHandle& app, std::string_view mode);

// "assistant-mode" with the mode, and "assistant-visible" with the flag, to
// the assistant's page. Throw when they cannot be sent.
void emit_assistant_mode(const AppHandle& app, std::string_view mode);
void emit_assistant_visible(const AppHandle& app, bool visible);

// Stores the mode, places the window and announces the mode, without
// changing whether the window is shown.
void change_assistant_mode(const AppHandle& app, std::string_view mode);

// change_assistant_mode, then shows the window, places it again, keeps it
// on top and announces that it is shown.
void set_assistant_mode(const AppHandle& app, std::string_view mode);

// Shows the assistant as a pill and minimises the main window (when there
// is one).
void show_assistant_over_main(const AppHandle& app);

}  // namespace tolvane
