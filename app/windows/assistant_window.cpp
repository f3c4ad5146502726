#include "app/windows/assistant_window.h"

#include "app/windows/assistant_placement.h"
#include "app/windows/window_requests.h"
#include "base/diagnostics.h"
#include "core/events.h"
#include "core/index/settings.h"

namespace tolvane {

namespace {

std::shared_ptr<platform::ShellWindow> assistant_window(const AppHandle& app) {
    auto window = app->shell().window(platform::kAssistantWindow);
    if (!window) throw Error("assistant window missing");
    return window;
}

// The last mode asked for; the back end never reads it back. The lock is
// held for the write only.
void store_mode(const AppHandle& app, std::string_view mode) {
    ignore_failure("storing the assistant mode",
                   [&] { app->state().db.with([&](Database& db) { put_setting(db, kSettingAssistantMode, mode); }); });
}

// The current monitor of the window, else the primary one; none when
// neither is known.
std::optional<platform::MonitorInfo> monitor_of(const AppHandle& app, platform::ShellWindow& window) {
    std::optional<platform::MonitorInfo> monitor;
    ignore_failure("asking for the window's monitor", [&] { monitor = window.current_monitor(); });
    if (!monitor) ignore_failure("asking for the primary monitor", [&] { monitor = app->shell().primary_monitor(); });
    return monitor;
}

}  // namespace

void place_assistant_window(const AppHandle& app, std::string_view mode) {
    auto window = assistant_window(app);
    const AssistantFrame frame = assistant_frame(mode);
    // The size is fixed again once it is set: resizable while it changes,
    // with the limits lifted, then pinned to exactly that size. Each limit
    // is only a hint to the window manager, so a refused one is passed over.
    constexpr std::string_view kHint = "a size hint of the assistant window";
    ignore_failure(kHint, [&] { window->set_resizable(true); });
    ignore_failure(kHint, [&] { window->set_min_size(std::nullopt); });
    ignore_failure(kHint, [&] { window->set_max_size(std::nullopt); });
    window->set_size(frame.size);
    ignore_failure(kHint, [&] { window->set_min_size(frame.size); });
    ignore_failure(kHint, [&] { window->set_max_size(frame.size); });
    ignore_failure(kHint, [&] { window->set_resizable(false); });

    const auto monitor = monitor_of(app, *window);
    if (!monitor) return;  // no monitor known: the window keeps its place
    window->set_position(assistant_position(*monitor, frame));
}

void emit_assistant_mode(const AppHandle& app, std::string_view mode) {
    app->emit_to(platform::kAssistantWindow, events::kAssistantMode, Json(std::string(mode)));
}

void emit_assistant_visible(const AppHandle& app, bool visible) {
    app->emit_to(platform::kAssistantWindow, events::kAssistantVisible, Json(visible));
}

void change_assistant_mode(const AppHandle& app, std::string_view mode) {
    store_mode(app, mode);
    place_assistant_window(app, mode);
    ignore_failure("announcing the assistant mode", [&] { emit_assistant_mode(app, mode); });
}

void set_assistant_mode(const AppHandle& app, std::string_view mode) {
    change_assistant_mode(app, mode);
    auto window = assistant_window(app);
    window->show();
    // Placed again: the first placement was made while it was hidden.
    place_assistant_window(app, mode);
    ignore_failure("keeping the assistant on top", [&] { window->set_always_on_top(true); });
    ignore_failure("announcing the assistant is shown", [&] { emit_assistant_visible(app, true); });
}

void show_assistant_over_main(const AppHandle& app) {
    set_assistant_mode(app, kAssistantModePill);
    if (auto main = app->shell().window(platform::kMainWindow)) main->minimize();
}

}  // namespace tolvane
