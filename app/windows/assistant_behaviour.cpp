/*
 * Keeps three things in step: the stored assistant settings, the shortcut registered with the
 * shell, and the copy of the shortcut held in AppState. Reading falls back to a usable value when
 * a setting is missing or malformed. Changing one checks the text before touching anything and
 * announces the new value last, once it is stored. A press of the shortcut ends in
 * on_assistant_shortcut, which looks at the behaviour and the windows afresh and either minimizes
 * the main window or toggles the assistant.
 */
#include "app/windows/assistant_behaviour.h"

#include <fmt/format.h>

#include "app/windows/assistant_placement.h"
#include "app/windows/assistant_window.h"
#include "app/windows/window_requests.h"
#include "base/diagnostics.h"
#include "base/text.h"
#include "core/events.h"
#include "core/index/settings.h"
#include "platform/desktop/shortcut_text.h"

namespace tolvane {

namespace {

bool is_behaviour(std::string_view text) {
    // The comparison is exact: "Auto" is not a behaviour.
    return text == kBehaviourOff || text == kBehaviourShortcut || text == kBehaviourAuto;
}

// A failed read is a missing key. Read on a pooled connection: a reader
// never waits for a writer, while the shared connection's lock may be held
// by a write waiting for a scan's batch.
std::optional<std::string> read_setting(AppState& state, std::string_view key) {
    std::optional<std::string> value;
    ignore_failure("reading an assistant setting",
                   [&] { value = with_pooled_connection(state, [&](Database& db) { return get_setting(db, key); }); });
    return value;
}

// A window query whose failure counts as false.
template <typename F>
bool or_false(F&& query) {
    // Stays false when the query throws before the assignment.
    bool answer = false;
    ignore_failure("asking the window manager", [&] { answer = query(); });
    return answer;
}

void withdraw_shortcuts(platform::Shell& shell) {
    ignore_failure("withdrawing the global shortcuts", [&] { shell.unregister_all_shortcuts(); });
}

}  // namespace

std::string assistant_behaviour(AppState& state) {
    // An unknown stored text is treated like a missing one and leaves the choice to the older
    // switch.
    if (auto stored = read_setting(state, kSettingAssistantBehaviour); stored && is_behaviour(*stored)) return *stored;
    const bool enabled = state.db.with([](Database& db) { return setting_switch_on(db, kSettingAssistantEnabled); });
    return std::string(enabled ? kBehaviourAuto : kBehaviourShortcut);
}

std::string assistant_shortcut(AppState& state) {
    std::optional<std::string> stored;
    // Tells "nothing stored" from "could not read", which both leave stored empty. In the first
    // case the default is kept in the state, in the second nothing is.
    bool read = false;
    ignore_failure("reading the assistant shortcut", [&] {
        stored = with_pooled_connection(state, [](Database& db) { return get_setting(db, kSettingAssistantShortcut); });
        read = true;
    });
    std::string shortcut =
        stored && platform::parse_shortcut(*stored) ? *stored : std::string(kDefaultAssistantShortcut);
    // A failed read is not kept: the next call reads again.
    if (read) state.assistant_shortcut.with([&](auto& value) { value = shortcut; });
    return shortcut;
}

std::string kept_assistant_shortcut(AppState& state) {
    // The value is copied out and this with call is over before assistant_shortcut runs, which
    // enters with on the same member.
    if (auto kept = state.assistant_shortcut.with([](const auto& value) { return value; })) return *kept;
    return assistant_shortcut(state);
}

void apply_assistant_shortcut(const AppHandle& app, std::string_view behaviour) {
    platform::Shell& shell = app->shell();
    // Withdrawing comes first for every behaviour, so the previous shortcut does not stay active
    // beside the new one, or after a change to "off".
    withdraw_shortcuts(shell);
    if (behaviour == kBehaviourOff) {
        ignore_failure("hiding the assistant", [&] { hide_assistant_window(app); });
        return;
    }
    const std::string shortcut = assistant_shortcut(app->state());
    // A refusal does not reach the caller: the behaviour stays stored and is still announced, only
    // without a working shortcut.
    report_failure(fmt::format("could not register {}", shortcut), [&] { shell.register_shortcut(shortcut); });
}

void change_assistant_behaviour(const AppHandle& app, const std::string& behaviour) {
    if (!is_behaviour(behaviour))
        throw Error(fmt::format("Unknown assistant setting: {}", shorten_for_message(behaviour)));
    // Stored before it is applied: a failed write throws here, with the registration and the
    // listeners untouched.
    app->state().db.with([&](Database& db) { put_setting(db, kSettingAssistantBehaviour, behaviour); });
    apply_assistant_shortcut(app, behaviour);
    emit_all_ignoring_failure(*app, events::kAssistantBehaviour, Json(behaviour));
}

void change_assistant_shortcut(const AppHandle& app, const std::string& shortcut) {
    const auto parsed = platform::parse_shortcut(shortcut);
    if (!parsed)
        throw Error(fmt::format("\u201c{}\u201d isn't a shortcut Tolvane can use", shorten_for_message(shortcut)));
    // One of the three is enough: Control with a letter passes, a bare letter that parses is
    // refused.
    if (!parsed->has(platform::kModifierControl) && !parsed->has(platform::kModifierAlt) &&
        !parsed->has(platform::kModifierSuper)) {
        throw Error(
            "Use at least one of Control, Option or Command, so the shortcut doesn't get in the way of typing.");
    }
    AppState& state = app->state();
    // Read before the new text is stored, as the catch below needs the old one to register it
    // again.
    const std::string previous = assistant_shortcut(state);
    platform::Shell& shell = app->shell();
    withdraw_shortcuts(shell);
    // With "off" the shortcut is stored without being tried, so a combination that is already
    // taken shows up only when a later behaviour registers it.
    if (assistant_behaviour(state) != kBehaviourOff) {
        try {
            shell.register_shortcut(shortcut);
        } catch (...) {
            // The text is taken first, while the current exception is still the refusal itself.
            const std::string refusal = current_error().text();
            // If this fails as well, no shortcut is registered, but the caller still gets the
            // first refusal.
            ignore_failure("registering the previous shortcut again", [&] { shell.register_shortcut(previous); });
            throw Error(fmt::format(
                "Those keys are already taken by another app or the system ({}). Try another combination.", refusal));
        }
    }
    // Reached only after a successful registration or with "off", so a refused shortcut is never
    // stored.
    state.db.with([&](Database& db) { put_setting(db, kSettingAssistantShortcut, shortcut); });
    // kept_assistant_shortcut answers from this copy without reading the index, so it has to
    // follow the stored value.
    state.assistant_shortcut.with([&](auto& value) { value = shortcut; });
    emit_all_ignoring_failure(*app, events::kAssistantShortcut, Json(shortcut));
}

void on_assistant_shortcut(const AppHandle& app, const platform::ShortcutEvent& event) {
    // Acting on the release too would undo the press: one would show the assistant and the other
    // hide it.
    if (event.state != platform::ShortcutEvent::State::pressed) return;
    // A shortcut has no one to tell of a failure.
    ignore_failure("acting on the assistant shortcut", [&] {
        const std::string behaviour = assistant_behaviour(app->state());
        if (behaviour == kBehaviourOff) return;
        auto main = app->shell().window(platform::kMainWindow);
        if (!main) return;
        const bool focused = or_false([&] { return main->is_focused(); });
        const bool visible = or_false([&] { return main->is_visible(); });
        const bool minimized = or_false([&] { return main->is_minimized(); });
        // All three must hold. If asking for focus or visibility fails, the main window counts as
        // out of the way and the press goes on to the assistant.
        if (focused && visible && !minimized) {
            // The producer is working in the main window. In "auto" the focus
            // watcher brings the dot once the main window is out of the way.
            if (behaviour == kBehaviourShortcut) set_assistant_mode(app, kAssistantModePill);
            main->minimize();
            return;
        }
        auto assistant = app->shell().window(platform::kAssistantWindow);
        if (!assistant) return;
        // A failed query counts as hidden, so the press brings the assistant up instead of hiding
        // it.
        if (or_false([&] { return assistant->is_visible(); })) {
            assistant->hide();
        } else {
            set_assistant_mode(app, kAssistantModePill);
        }
    });
}

}  // namespace tolvane
