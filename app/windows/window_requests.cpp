/*
 * Puts the assistant away and brings the main window forward, the second request ending with the
 * first.
 */
#include "app/windows/window_requests.h"

#include "base/diagnostics.h"
#include "core/events.h"

namespace tolvane {

void hide_assistant_window(const AppHandle& app) {
    auto assistant = app->shell().window(platform::kAssistantWindow);
    if (!assistant) throw Error("assistant window missing");
    // Even when the page cannot be told, the hide below still runs.
    ignore_failure("telling the assistant it is hidden",
                   [&] { assistant->emit(events::kAssistantVisible, Json(false)); });
    assistant->hide();
}

void show_main_window(const AppHandle& app) {
    auto main = app->shell().window(platform::kMainWindow);
    if (!main) throw Error("main window missing");
    main->unminimize();
    main->show();
    main->set_focus();
    // A missing assistant throws in here, which must not fail a request whose main window is
    // already shown.
    ignore_failure("hiding the assistant", [&] { hide_assistant_window(app); });
}

}  // namespace tolvane
