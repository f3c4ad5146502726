#pragma once
// Window requests shared by several handlers: bringing the main window
// forward and putting the assistant away.

#include "app/app.h"

namespace tolvane {

// Sends "assistant-visible" false to the assistant's page, then hides the
// window. Error "assistant window missing" when there is none, or the
// shell's text when the hide is refused.
void hide_assistant_window(const AppHandle& app);

// Unminimises, shows and focuses the main window (stopping at the first
// refused request, whose text is the error), then hides the assistant,
// ignoring that outcome. Error "main window missing" when there is none.
void show_main_window(const AppHandle& app);

}  // namespace tolvane
