/*
 * Connects command names to the functions that run the assistant window. Each handler reads its
 * arguments first, so a missing or mistyped one throws before anything is changed, then hands over
 * to the window code and answers null or a value. The handlers keep no state of their own: what
 * they read or set is reached through the app handle.
 */
#include "app/commands/window_commands.h"

#include "app/app.h"
#include "app/windows/assistant_behaviour.h"
#include "app/windows/assistant_window.h"
#include "app/windows/window_requests.h"
#include "core/index/settings.h"

namespace tolvane {

namespace {

Json assistant_mode_command(const AppHandle& app, const CommandArgs& args) {
    const std::string mode = args.text("mode");
    change_assistant_mode(app, mode);
    return nullptr;
}

Json show_assistant_command(const AppHandle& app, const CommandArgs&) {
    // Checked before the window is touched: while the behaviour is off, the caller gets the error
    // text and no request to show is made.
    if (assistant_behaviour(app->state()) == kBehaviourOff) throw Error(std::string(kAssistantOffText));
    show_assistant_over_main(app);
    return nullptr;
}

Json hide_assistant_command(const AppHandle& app, const CommandArgs&) {
    hide_assistant_window(app);
    return nullptr;
}

Json get_assistant_behaviour_command(const AppHandle& app, const CommandArgs&) {
    return assistant_behaviour(app->state());
}

Json set_assistant_behaviour_command(const AppHandle& app, const CommandArgs& args) {
    const std::string behaviour = args.text("behaviour");
    change_assistant_behaviour(app, behaviour);
    return nullptr;
}

Json get_assistant_shortcut_command(const AppHandle& app, const CommandArgs&) {
    return assistant_shortcut(app->state());
}

Json set_assistant_shortcut_command(const AppHandle& app, const CommandArgs& args) {
    // A missing or null shortcut means the default. An empty string counts as given and is passed
    // on as it stands.
    const std::string shortcut = args.optional_text("shortcut").value_or(std::string(kDefaultAssistantShortcut));
    change_assistant_shortcut(app, shortcut);
    // Answers the text that was handed over, so a caller that sent null learns which default was
    // used. A throw from the change skips this answer.
    return shortcut;
}

// Whether a native dialog of the main window is open; the focus watcher
// keeps the assistant back meanwhile.
Json dialog_state_command(const AppHandle& app, const CommandArgs& args) {
    const bool open = args.boolean("open");
    // Relaxed order is enough for a flag that stands alone. It publishes no other data, so a
    // reader must not conclude from it that other writes are visible.
    app->state().dialog_open.store(open, std::memory_order_relaxed);
    return nullptr;
}

}  // namespace

void register_window_commands(CommandTable& table) {
    table.add("assistant_mode", assistant_mode_command);
    table.add("show_assistant", show_assistant_command);
    table.add("hide_assistant", hide_assistant_command);
    table.add("get_assistant_behaviour", get_assistant_behaviour_command);
    table.add("set_assistant_behaviour", set_assistant_behaviour_command);
    table.add("get_assistant_shortcut", get_assistant_shortcut_command);
    table.add("set_assistant_shortcut", set_assistant_shortcut_command);
    table.add("dialog_state", dialog_state_command);
}

}  // namespace tolvane
