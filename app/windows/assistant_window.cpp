#include "app/windows/assistant_window.h"

#include "app/windows/assistant_behaviour.h"
#include "app/windows/assistant_placement.h"
#include "app/windows/window_requests.h"
#include "core/index/settings.h"

namespace tolvane {

namespace {

std::shared_ptr<platform::ShellWindow> assistant_window(const AppHandle& app) {
    auto window = app->shell().window(platform::kAssistantWindow);
    if (!window) throw Error("assistant window missing");
    return window;
}

template <typename F>
void ignoring_failure(F&& request) {
    try {
        request();
    } catch (...) {
    }
}

// The last mode asked for; the back end never reads it back. The lock is
// held for the write only.
void store_mode(const AppHandle& app, std::string_view mode) {
    ignoring_failure([&] {
        app->state().db.with([&](Database& db) { put_setting(db, kSettingAssistantMode, mode); });
    });
}

Json assistant_mode_command(const AppHandle& app, const CommandArgs& args) {
    const std::string mode = args.text("mode");
    store_mode(app, mode);
    place_assistant_window(app, mode);
    ignoring_failure([&] { emit_assistant_mode(app, mode); });
    return nullptr;
}

Json show_assistant_command(const AppHandle& app, const CommandArgs&) {
    if (assistant_behaviour(app->state()) == kBehaviourOff) throw Error(std::string(kAssistantOffText));
    set_assistant_mode(app, kAssistantModePill);
    auto main = app->shell().window(platform::kMainWindow);
    if (!main) return nullptr;
    main->minimize();
    return nullptr;
}

Json hide_assistant_command(const AppHandle& app, const CommandArgs&) {
    hide_assistant_window(app);
    return nullptr;
}

}  // namespace

void place_assistant_window(const AppHandle& app, std::string_view mode) {
    auto window = assistant_window(app);
    const AssistantFrame frame = assistant_frame(mode);
    // The size is fixed again once it is set: resizable while it changes,
    // with the limits lifted, then pinned to exactly that size.
    ignoring_failure([&] { window->set_resizable(true); });
    ignoring_failure([&] { window->set_min_size(std::nullopt); });
    ignoring_failure([&] { window->set_max_size(std::nullopt); });
    window->set_size(frame.size);
    ignoring_failure([&] { window->set_min_size(frame.size); });
    ignoring_failure([&] { window->set_max_size(frame.size); });
    ignoring_failure([&] { window->set_resizable(false); });

    std::optional<platform::MonitorInfo> monitor;
    try {
        monitor = window->current_monitor();
    } catch (...) {
    }
    if (!monitor) {
        try {
            monitor = app->shell().primary_monitor();
        } catch (...) {
        }
    }
    if (!monitor) return;  // no monitor known: the window keeps its place
    window->set_position(assistant_position(*monitor, frame));
}

void emit_assistant_mode(const AppHandle& app, std::string_view mode) {
    app->emit_to(platform::kAssistantWindow, "assistant-mode", Json(std::string(mode)));
}

void emit_assistant_visible(const AppHandle& app, bool visible) {
    app->emit_to(platform::kAssistantWindow, "assistant-visible", Json(visible));
}

void set_assistant_mode(const AppHandle& app, std::string_view mode) {
    store_mode(app, mode);
    place_assistant_window(app, mode);
    ignoring_failure([&] { emit_assistant_mode(app, mode); });
    auto window = assistant_window(app);
    window->show();
    // Placed again: the first placement was made while it was hidden.
    place_assistant_window(app, mode);
    ignoring_failure([&] { window->set_always_on_top(true); });
    ignoring_failure([&] { emit_assistant_visible(app, true); });
}

void register_assistant_window_commands(CommandTable& table) {
    table.add("assistant_mode", assistant_mode_command);
    table.add("show_assistant", show_assistant_command);
    table.add("hide_assistant", hide_assistant_command);
}

}  // namespace tolvane
