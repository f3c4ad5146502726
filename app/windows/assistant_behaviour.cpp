#include "app/windows/assistant_behaviour.h"

#include <cstdio>

#include <fmt/format.h>

#include "app/windows/assistant_placement.h"
#include "app/windows/assistant_window.h"
#include "app/windows/window_requests.h"
#include "base/diagnostics.h"
#include "base/text.h"
#include "core/index/settings.h"
#include "platform/desktop/shortcut_text.h"

namespace tolvane {

namespace {

bool is_behaviour(std::string_view text) {
    return text == kBehaviourOff || text == kBehaviourShortcut || text == kBehaviourAuto;
}

// A failed read is a missing key.
std::optional<std::string> read_setting(AppState& state, std::string_view key) {
    try {
        return state.db.with([&](Database& db) { return get_setting(db, key); });
    } catch (...) {
        return std::nullopt;
    }
}

// A query whose failure counts as false.
template <typename F>
bool or_false(F&& query) {
    try {
        return query();
    } catch (...) {
        return false;
    }
}

Json get_behaviour_command(const AppHandle& app, const CommandArgs&) { return Json(assistant_behaviour(app->state())); }

Json get_shortcut_command(const AppHandle& app, const CommandArgs&) { return Json(assistant_shortcut(app->state())); }

Json set_behaviour_command(const AppHandle& app, const CommandArgs& args) {
    const std::string behaviour = args.text("behaviour");
    if (!is_behaviour(behaviour)) throw Error(fmt::format("Unknown assistant setting: {}", shorten_for_message(behaviour)));
    app->state().db.with([&](Database& db) { put_setting(db, kSettingAssistantBehaviour, behaviour); });
    apply_assistant_shortcut(app, behaviour);
    emit_all_ignoring_failure(*app, "assistant-behaviour", Json(behaviour));
    return nullptr;
}

Json set_shortcut_command(const AppHandle& app, const CommandArgs& args) {
    const std::string shortcut = args.optional_text("shortcut").value_or(std::string(kDefaultAssistantShortcut));
    const auto parsed = platform::parse_shortcut(shortcut);
    if (!parsed) throw Error(fmt::format("\u201c{}\u201d isn't a shortcut Tolvane can use", shorten_for_message(shortcut)));
    if (!parsed->has(platform::kModifierControl) && !parsed->has(platform::kModifierAlt) &&
        !parsed->has(platform::kModifierSuper)) {
        throw Error("Use at least one of Control, Option or Command, so the shortcut doesn't get in the way of typing.");
    }
    AppState& state = app->state();
    const std::string previous = assistant_shortcut(state);
    platform::Shell& shell = app->shell();
    try {
        shell.unregister_all_shortcuts();
    } catch (...) {
    }
    if (assistant_behaviour(state) != kBehaviourOff) {
        try {
            shell.register_shortcut(shortcut);
        } catch (...) {
            const std::string refusal = current_error().text();
            try {
                shell.register_shortcut(previous);
            } catch (...) {
            }
            throw Error(fmt::format(
                "Those keys are already taken by another app or the system ({}). Try another combination.", refusal));
        }
    }
    state.db.with([&](Database& db) { put_setting(db, kSettingAssistantShortcut, shortcut); });
    emit_all_ignoring_failure(*app, "assistant-shortcut", Json(shortcut));
    return Json(shortcut);
}

}  // namespace

std::string assistant_behaviour(AppState& state) {
    if (auto stored = read_setting(state, kSettingAssistantBehaviour); stored && is_behaviour(*stored)) return *stored;
    const auto enabled = read_setting(state, kSettingAssistantEnabled);
    return std::string(enabled && *enabled == "false" ? kBehaviourShortcut : kBehaviourAuto);
}

std::string assistant_shortcut(AppState& state) {
    auto stored = read_setting(state, kSettingAssistantShortcut);
    if (stored && platform::parse_shortcut(*stored)) return *stored;
    return std::string(kDefaultAssistantShortcut);
}

void apply_assistant_shortcut(const AppHandle& app, std::string_view behaviour) {
    platform::Shell& shell = app->shell();
    try {
        shell.unregister_all_shortcuts();
    } catch (...) {
    }
    if (behaviour == kBehaviourOff) {
        try {
            hide_assistant_window(app);
        } catch (...) {
        }
        return;
    }
    const std::string shortcut = assistant_shortcut(app->state());
    report_failure(fmt::format("could not register {}", shortcut), [&] { shell.register_shortcut(shortcut); });
}

void on_assistant_shortcut(const AppHandle& app, const platform::ShortcutEvent& event) {
    if (event.state != platform::ShortcutEvent::State::pressed) return;
    try {
        const std::string behaviour = assistant_behaviour(app->state());
        if (behaviour == kBehaviourOff) return;
        auto main = app->shell().window(platform::kMainWindow);
        if (!main) return;
        const bool focused = or_false([&] { return main->is_focused(); });
        const bool visible = or_false([&] { return main->is_visible(); });
        const bool minimized = or_false([&] { return main->is_minimized(); });
        if (focused && visible && !minimized) {
            // The producer is working in the main window. In "auto" the focus
            // watcher brings the dot once the main window is out of the way.
            if (behaviour == kBehaviourShortcut) set_assistant_mode(app, kAssistantModePill);
            main->minimize();
            return;
        }
        auto assistant = app->shell().window(platform::kAssistantWindow);
        if (!assistant) return;
        bool shown = false;
        try {
            shown = assistant->is_visible();
        } catch (...) {
        }
        if (shown) {
            assistant->hide();
        } else {
            set_assistant_mode(app, kAssistantModePill);
        }
    } catch (...) {
        // A shortcut has no one to tell of a failure.
    }
}

void register_assistant_behaviour_commands(CommandTable& table) {
    table.add("get_assistant_behaviour", get_behaviour_command);
    table.add("set_assistant_behaviour", set_behaviour_command);
    table.add("get_assistant_shortcut", get_shortcut_command);
    table.add("set_assistant_shortcut", set_shortcut_command);
}

}  // namespace tolvane
