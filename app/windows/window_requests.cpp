#include "app/windows/window_requests.h"

namespace tolvane {

void hide_assistant_window(const AppHandle& app) {
    auto assistant = app->shell().window(platform::kAssistantWindow);
    if (!assistant) throw Error("assistant window missing");
    try {
        assistant->emit("assistant-visible", Json(false));
    } catch (...) {
    }
    assistant->hide();
}

void show_main_window(const AppHandle& app) {
    auto main = app->shell().window(platform::kMainWindow);
    if (!main) throw Error("main window missing");
    main->unminimize();
    main->show();
    main->set_focus();
    try {
        hide_assistant_window(app);
    } catch (...) {
    }
}

}  // namespace tolvane
