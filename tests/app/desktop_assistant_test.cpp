// The assistant window's commands, its behaviour and shortcut, the shortcut
// handler and the focus watcher, against windows that keep their state.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "app/windows/assistant_behaviour.h"
#include "app/windows/focus_watcher.h"
#include "core/index/settings.h"
#include "tests/app/desktop_test_shell.h"

namespace tolvane {
namespace {

using testing::AssistantFixture;
using testing::ModelWindowState;

// At scale 1.0 logical and physical pixels are equal, so expected positions follow by plain
// subtraction. The pill and the panel, 372 wide, stand at 1920 - 372 - 12 = 1536; the dot, 34
// wide, touches the right edge at 1920 - 34 = 1886.
const platform::MonitorInfo kMonitor{0, 0, 1920, 1080, 1.0};

class Assistant : public ::testing::Test {
protected:
    // Both lookups give the same monitor, so a test that says nothing about monitors gets the same
    // placement whichever one is used.
    Assistant() {
        shell().set_monitor_of_window(kMonitor);
        shell().set_primary_monitor(kMonitor);
    }

    testing::ModelShell& shell() { return fixture.shell(); }
    // Returns a copy of the window's state at this moment. Call it again after each command
    // instead of keeping an old result.
    ModelWindowState assistant() { return shell().state("assistant"); }
    ModelWindowState main_window() { return shell().state("main"); }

    // Events in the order they were sent, as "window event payload".
    std::vector<std::string> events() { return shell().events(); }

    // Index of the first log entry that starts with `prefix`, or -1.
    long at(const std::string& prefix) {
        // The log is copied once, so that begin and end belong to the same container and the
        // difference below is a valid index.
        const auto log = shell().log();
        const auto it = std::find_if(log.begin(), log.end(), [&](const auto& e) { return e.starts_with(prefix); });
        return it == log.end() ? -1 : it - log.begin();
    }

    // Index of the last log entry that starts with `prefix`, or -1.
    long last_at(const std::string& prefix) {
        const auto log = shell().log();
        // The counter is signed so that it can pass below zero. With an empty log it starts at -1,
        // the loop is skipped and the answer is -1.
        for (long i = static_cast<long>(log.size()) - 1; i >= 0; --i) {
            if (log[static_cast<std::size_t>(i)].starts_with(prefix)) return i;
        }
        return -1;
    }

    // A failed ASSERT leaves only this helper, not the test that called it, so the test's later
    // checks still run. A command without a result answers null, which callers pass as nullptr.
    void expect_answer(const platform::CommandAnswer& answer, const Json& value) {
        ASSERT_TRUE(answer.ok) << answer.error;
        EXPECT_EQ(answer.value, value);
    }
    // Prints the value when the command unexpectedly succeeded, because there is no error text to
    // show then.
    void expect_error(const platform::CommandAnswer& answer, const std::string& text) {
        ASSERT_FALSE(answer.ok) << answer.value;
        EXPECT_EQ(answer.error, text);
    }

    AssistantFixture fixture;
};

// ---- assistant_mode, show_assistant, hide_assistant -----------------------------

TEST_F(Assistant, ModeChangeWhileHiddenResizesAndPlacesButDoesNotShow) {
    // The window is hidden at the start. The command must store the mode, announce it and place
    // the window, all without showing it.
    expect_answer(fixture.call("assistant_mode", {{"mode", "panel"}}), nullptr);
    EXPECT_EQ(fixture.setting(kSettingAssistantMode), "panel");
    EXPECT_EQ(events(), std::vector<std::string>{R"(assistant assistant-mode "panel")"});
    const auto state = assistant();
    EXPECT_FALSE(state.visible);
    EXPECT_EQ(state.size, (platform::LogicalSize{372, 600}));
    // Equal minimum and maximum pin the window to the mode's size, in addition to it not being
    // resizable.
    EXPECT_EQ(state.min_size, state.size);
    EXPECT_EQ(state.max_size, state.size);
    EXPECT_FALSE(state.resizable);
    EXPECT_EQ(state.position, (platform::PhysicalPosition{1536, 88}));
}

TEST_F(Assistant, OtherModeTextsAreKeptAsGivenAndPlacedLikeThePill) {
    // Mode texts are matched with their case: "Dot" is not "dot" and gets the pill's 372x72, not
    // 34x56. The text is still stored and announced exactly as it was given.
    for (const char* mode : {"Dot", "big"}) {
        expect_answer(fixture.call("assistant_mode", {{"mode", mode}}), nullptr);
        EXPECT_EQ(fixture.setting(kSettingAssistantMode), mode);
        EXPECT_EQ(assistant().size, (platform::LogicalSize{372, 72}));
        EXPECT_EQ(assistant().position, (platform::PhysicalPosition{1536, 88}));
    }
    EXPECT_EQ(events().back(), R"(assistant assistant-mode "big")");
}

TEST_F(Assistant, PlacementFallsBackToThePrimaryMonitorAndThenKeepsThePlace) {
    // With no monitor known for the window, placement has to use the primary one.
    shell().set_monitor_of_window(std::nullopt);
    // A monitor left of the origin, so its right edge is at -1920 + 1920 = 0 and the dot, 34 wide,
    // lands at -34. Placement must add the monitor's own origin, not just its width.
    shell().set_primary_monitor(platform::MonitorInfo{-1920, 0, 1920, 1080, 1.0});
    expect_answer(fixture.call("assistant_mode", {{"mode", "dot"}}), nullptr);
    EXPECT_EQ(assistant().position, (platform::PhysicalPosition{-34, 88}));

    // With no monitor at all the size still changes, but there is nothing to compute a position
    // from.
    shell().set_primary_monitor(std::nullopt);
    expect_answer(fixture.call("assistant_mode", {{"mode", "panel"}}), nullptr);
    EXPECT_EQ(assistant().size, (platform::LogicalSize{372, 600}));
    EXPECT_EQ(assistant().position, (platform::PhysicalPosition{-34, 88}));  // no monitor: the old place
}

TEST_F(Assistant, ARefusedSizeIsTheAnswerAndNoModeIsAnnounced) {
    // Makes the model window refuse this operation. The refusal text names the operation with its
    // values, and the command must hand it on unchanged.
    shell().fail("assistant:set-size");
    expect_error(fixture.call("assistant_mode", {{"mode", "dot"}}), "assistant:set-size 34x56 refused");
    EXPECT_EQ(fixture.setting(kSettingAssistantMode), "dot");  // stored before the placement
    // The event comes only after a successful placement, so a page is not told of a mode that its
    // window did not take.
    EXPECT_TRUE(events().empty());
}

TEST_F(Assistant, ModeWithoutTheAssistantWindowSaysItIsMissing) {
    shell().remove_window("assistant");
    expect_error(fixture.call("assistant_mode", {{"mode", "pill"}}), "assistant window missing");
    expect_error(fixture.call("hide_assistant"), "assistant window missing");
    // The argument is checked before the window is looked up: although the window is missing here
    // too, the answer is about `mode`.
    const auto answer = fixture.call("assistant_mode");
    ASSERT_FALSE(answer.ok);
    EXPECT_TRUE(answer.error.starts_with("invalid args `mode` for command `assistant_mode`")) << answer.error;
}

TEST_F(Assistant, ShowAssistantAnnouncesTheModeBeforeShowingAndVisibleAfterPlacing) {
    expect_answer(fixture.call("show_assistant"), nullptr);
    const auto state = assistant();
    EXPECT_TRUE(state.visible);
    EXPECT_TRUE(state.always_on_top);
    EXPECT_EQ(state.size, (platform::LogicalSize{372, 72}));
    EXPECT_EQ(state.position, (platform::PhysicalPosition{1536, 88}));
    EXPECT_TRUE(main_window().minimized);
    EXPECT_EQ(fixture.setting(kSettingAssistantMode), "pill");

    // The log holds events and window operations in one sequence, which lets the order between the
    // two kinds be checked.
    const long mode_event = at(R"(assistant:event assistant-mode "pill")");
    const long shown = at("assistant:show");
    // The window is placed both before and after showing. The last entry is needed, since the
    // first one comes before "assistant:show".
    const long last_move = last_at("assistant:set-position");
    const long visible_event = at("assistant:event assistant-visible true");
    const long minimized = at("main:minimize");
    // Guards the chain below: a missing entry gives -1, which would pass as "earlier". Once this
    // index is known to be 0 or more, each strict comparison also proves that the next entry
    // exists.
    ASSERT_GE(mode_event, 0);
    EXPECT_LT(mode_event, shown);
    EXPECT_LT(shown, last_move);  // placed again once shown
    EXPECT_LT(last_move, visible_event);
    EXPECT_LT(visible_event, minimized);
}

TEST_F(Assistant, ShowAssistantWhenTurnedOffChangesNothing) {
    fixture.put_setting(kSettingAssistantBehaviour, "off");
    expect_error(fixture.call("show_assistant"),
                 "The floating assistant is turned off. Turn it on in Settings \u203a Floating assistant.");
    EXPECT_TRUE(events().empty());
    EXPECT_FALSE(assistant().visible);
    EXPECT_FALSE(main_window().minimized);
    // The check for "off" has to come before the mode is stored; otherwise the refused call would
    // leave "pill" behind.
    EXPECT_EQ(fixture.setting(kSettingAssistantMode), std::nullopt);
}

TEST_F(Assistant, ShowAssistantWithoutAMainWindowStillShowsThePill) {
    // A missing main window only means that there is nothing to minimise, while a missing
    // assistant window is an error.
    shell().remove_window("main");
    expect_answer(fixture.call("show_assistant"), nullptr);
    EXPECT_TRUE(assistant().visible);
}

TEST_F(Assistant, ARefusedShowKeepsWhatWasDoneAndLeavesTheMainWindow) {
    // Fails in the middle of the sequence. The mode is already stored and announced by then and is
    // not rolled back, while "assistant-visible" and the minimising come later and never happen.
    shell().fail("assistant:show");
    expect_error(fixture.call("show_assistant"), "assistant:show refused");
    EXPECT_EQ(fixture.setting(kSettingAssistantMode), "pill");
    EXPECT_EQ(events(), std::vector<std::string>{R"(assistant assistant-mode "pill")"});
    EXPECT_FALSE(main_window().minimized);
}

TEST_F(Assistant, HideAssistantAnnouncesEvenWhenAlreadyHidden) {
    expect_answer(fixture.call("hide_assistant"), nullptr);
    EXPECT_EQ(events(), std::vector<std::string>{"assistant assistant-visible false"});
    // The page hears of the hiding before the window goes. The event is known to be in the log
    // from the check above, so its index is not the -1 that would pass here by itself.
    EXPECT_LT(at("assistant:event assistant-visible false"), at("assistant:hide"));
}

// ---- Behaviour and shortcut ---------------------------------------------------------

struct BehaviourCase {
    // An empty optional means that the setting was never stored, which is a different case from a
    // stored text that is not recognised.
    std::optional<const char*> behaviour;
    std::optional<const char*> enabled;
    const char* expected;
};

// Lets GoogleTest show a failing case as text instead of raw bytes.
void PrintTo(const BehaviourCase& c, std::ostream* os) {
    *os << c.behaviour.value_or("(none)") << ", enabled " << c.enabled.value_or("(none)");
}

class StoredBehaviour : public Assistant, public ::testing::WithParamInterface<BehaviourCase> {};

// Settings are written straight to the store, past the command's own check, so texts that the
// command would refuse can be tried as well.
TEST_P(StoredBehaviour, IsReadWithTheOlderSwitchAsFallback) {
    const auto& c = GetParam();
    if (c.behaviour) fixture.put_setting(kSettingAssistantBehaviour, *c.behaviour);
    if (c.enabled) fixture.put_setting(kSettingAssistantEnabled, *c.enabled);
    expect_answer(fixture.call("get_assistant_behaviour"), c.expected);
}

// A recognised behaviour wins whatever the older switch says: "auto" with "false" stays "auto".
// Otherwise only the exact text "false" gives "shortcut", and everything else, "0" included, gives
// "auto". So "Auto" with "false" is an unknown text, falls back to the switch and reads as
// "shortcut".
INSTANTIATE_TEST_SUITE_P(
    Settings, StoredBehaviour,
    ::testing::Values(BehaviourCase{std::nullopt, std::nullopt, "auto"}, BehaviourCase{"off", std::nullopt, "off"},
                      BehaviourCase{"shortcut", "false", "shortcut"}, BehaviourCase{"auto", "false", "auto"},
                      BehaviourCase{std::nullopt, "false", "shortcut"}, BehaviourCase{std::nullopt, "true", "auto"},
                      BehaviourCase{std::nullopt, "0", "auto"}, BehaviourCase{"Auto", "false", "shortcut"},
                      BehaviourCase{"sometimes", std::nullopt, "auto"}),
    [](const auto& case_info) {
        // The index keeps the test names unique, as GoogleTest requires. The fifth case, with
        // nothing stored and the switch at "false", becomes "none_enabled_false_4".
        return std::string(case_info.param.behaviour.value_or("none")) + "_enabled_" +
               case_info.param.enabled.value_or("none") + "_" + std::to_string(case_info.index);
    });

TEST_F(Assistant, StoredShortcutsAreReportedAsEnteredWhenTheyParse) {
    expect_answer(fixture.call("get_assistant_shortcut"), "Control+Alt+Space");
    // Spaces and lower case are accepted when the text is parsed, but the answer is the stored
    // text, not a tidied form.
    fixture.put_setting(kSettingAssistantShortcut, " control + alt + k ");
    expect_answer(fixture.call("get_assistant_shortcut"), " control + alt + k ");
    fixture.put_setting(kSettingAssistantShortcut, "F5");  // no modifier: still used as stored
    expect_answer(fixture.call("get_assistant_shortcut"), "F5");
    // Modifiers without a key do not parse, so the default is reported in place of the stored
    // text.
    fixture.put_setting(kSettingAssistantShortcut, "Control+Alt");
    expect_answer(fixture.call("get_assistant_shortcut"), "Control+Alt+Space");
}

TEST_F(Assistant, SetBehaviourRefusesOtherTextsAndAppliesTheShortcut) {
    // Setting is stricter than reading: an unknown text read from the store falls back quietly,
    // but here it is refused and nothing is stored.
    expect_error(fixture.call("set_assistant_behaviour", {{"behaviour", "Auto"}}), "Unknown assistant setting: Auto");
    EXPECT_EQ(fixture.setting(kSettingAssistantBehaviour), std::nullopt);

    fixture.put_setting(kSettingAssistantShortcut, "Alt+Shift+F5");
    expect_answer(fixture.call("set_assistant_behaviour", {{"behaviour", "shortcut"}}), nullptr);
    // Changing the behaviour registers the shortcut already in the store, so the two settings can
    // be made in either order.
    EXPECT_EQ(shell().shortcuts(), std::vector<std::string>{"Alt+Shift+F5"});
    // The "*" stands for an event sent to all windows, not only to the assistant.
    EXPECT_EQ(events().back(), R"(* assistant-behaviour "shortcut")");

    // Brings the assistant up so that "off" has something to put away. The log is then cleared, so
    // that only the events of switching off remain.
    fixture.call("show_assistant");
    shell().clear_log();
    expect_answer(fixture.call("set_assistant_behaviour", {{"behaviour", "off"}}), nullptr);
    EXPECT_TRUE(shell().shortcuts().empty());
    EXPECT_FALSE(assistant().visible);
    // The assistant is put away before the new behaviour is announced, and both events are sent.
    EXPECT_EQ(events(),
              (std::vector<std::string>{"assistant assistant-visible false", R"(* assistant-behaviour "off")"}));
    EXPECT_EQ(fixture.setting(kSettingAssistantBehaviour), "off");
}

TEST_F(Assistant, ARefusedStoredShortcutIsReportedOnTheErrorStream) {
    shell().refuse_shortcut("Control+Alt+Space");
    ::testing::internal::CaptureStderr();
    // Called directly, as no command is there to carry the error back; a refusal can only go to
    // the error stream. The combination appears twice in the line, once from the application and
    // once from the shell's own reason.
    fixture.app()->services().apply_assistant_shortcut(fixture.app());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "tolvane: could not register Control+Alt+Space: Control+Alt+Space is held by another program\n");
    EXPECT_TRUE(shell().shortcuts().empty());
}

struct ShortcutCase {
    const char* name;
    Json args;
    std::optional<std::string> error;  // none: accepted and answered with `answer`
    // Serves several checks at once: the command's answer, the stored setting, the registered
    // shortcut and the event's payload must all be this same text. Left empty where an error is
    // expected.
    std::string answer;
};

void PrintTo(const ShortcutCase& c, std::ostream* os) { *os << c.name; }

class SetShortcut : public Assistant, public ::testing::WithParamInterface<ShortcutCase> {};

// Accepted texts go through every step; a refused one must leave neither a setting nor an event.
TEST_P(SetShortcut, ValidatesRegistersStoresAndAnnounces) {
    const auto& c = GetParam();
    const auto answer = fixture.call("set_assistant_shortcut", c.args);
    if (c.error) {
        expect_error(answer, *c.error);
        // Nothing was stored before the call, so an empty setting proves that the check comes
        // before the storing.
        EXPECT_EQ(fixture.setting(kSettingAssistantShortcut), std::nullopt);
        EXPECT_TRUE(events().empty());
        return;
    }
    expect_answer(answer, c.answer);
    EXPECT_EQ(fixture.setting(kSettingAssistantShortcut), c.answer);
    EXPECT_EQ(shell().shortcuts(), std::vector<std::string>{c.answer});
    EXPECT_EQ(events(), std::vector<std::string>{"* assistant-shortcut " + json_compact(Json(c.answer))});
}

// Shared by the case with Shift alone and the case with no modifier. Shift does not count by
// itself, because Shift with a key is ordinary typing; "Alt+Shift+F5" passes because of Alt.
const std::string kModifierText =
    "Use at least one of Control, Option or Command, so the shortcut doesn't get in the way of typing.";

// There are two different refusals. "F5" is a readable shortcut that lacks a strong modifier,
// while "Control+Alt" and "Control++K" cannot be read as a shortcut at all. The modifier rule
// holds only when setting: a stored "F5" is still used. A missing or null argument means the
// default, and accepted texts keep their spacing, as in "super + k".
INSTANTIATE_TEST_SUITE_P(
    Texts, SetShortcut,
    ::testing::Values(ShortcutCase{"default_when_missing", Json::object(), std::nullopt, "Control+Alt+Space"},
                      ShortcutCase{"default_when_null", Json{{"shortcut", nullptr}}, std::nullopt, "Control+Alt+Space"},
                      ShortcutCase{"alt_shift_f5", Json{{"shortcut", "Alt+Shift+F5"}}, std::nullopt, "Alt+Shift+F5"},
                      ShortcutCase{"kept_as_typed", Json{{"shortcut", "super + k"}}, std::nullopt, "super + k"},
                      ShortcutCase{"shift_alone_is_not_enough", Json{{"shortcut", "Shift+F5"}}, kModifierText, ""},
                      ShortcutCase{"a_key_alone", Json{{"shortcut", "F5"}}, kModifierText, ""},
                      ShortcutCase{"modifiers_without_a_key", Json{{"shortcut", "Control+Alt"}},
                                   "\u201cControl+Alt\u201d isn't a shortcut Tolvane can use", ""},
                      ShortcutCase{"an_empty_piece", Json{{"shortcut", "Control++K"}},
                                   "\u201cControl++K\u201d isn't a shortcut Tolvane can use", ""}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(Assistant, ARefusedShortcutPutsThePreviousOneBack) {
    fixture.put_setting(kSettingAssistantShortcut, "Control+Alt+K");
    // Only the new combination is refused. The stored one can still be registered, which is what
    // the command has to fall back on.
    shell().refuse_shortcut("Super+Space");
    expect_error(fixture.call("set_assistant_shortcut", {{"shortcut", "Super+Space"}}),
                 "Those keys are already taken by another app or the system (Super+Space is held by another "
                 "program). Try another combination.");
    // The test never registered this shortcut itself, so its presence shows that the command
    // registered the stored one after the refusal.
    EXPECT_EQ(shell().shortcuts(), std::vector<std::string>{"Control+Alt+K"});
    EXPECT_EQ(fixture.setting(kSettingAssistantShortcut), "Control+Alt+K");
    EXPECT_TRUE(events().empty());
}

TEST_F(Assistant, WithTheAssistantOffAShortcutIsStoredButNotRegistered) {
    fixture.put_setting(kSettingAssistantBehaviour, "off");
    // The answer is the same as with the assistant on; only the registration is left out.
    // Switching the behaviour back on later picks the text up from the store.
    expect_answer(fixture.call("set_assistant_shortcut", {{"shortcut", "Control+Shift+A"}}), "Control+Shift+A");
    EXPECT_TRUE(shell().shortcuts().empty());
    EXPECT_EQ(fixture.setting(kSettingAssistantShortcut), "Control+Shift+A");
    expect_answer(fixture.call("set_assistant_behaviour", {{"behaviour", "auto"}}), nullptr);
    EXPECT_EQ(shell().shortcuts(), std::vector<std::string>{"Control+Shift+A"});
}

// ---- The shortcut handler ---------------------------------------------------------------

void press(const AssistantFixture& fixture,
           platform::ShortcutEvent::State state = platform::ShortcutEvent::State::pressed) {
    // Hands the event straight to the handler, so these tests do not depend on a shortcut being
    // registered.
    on_assistant_shortcut(fixture.app(), platform::ShortcutEvent{"Control+Alt+Space", state});
}

// The same key press has two effects. From the focused main window it shows the pill and minimises
// the main window; from anywhere else it toggles the assistant.
TEST_F(Assistant, ShortcutFromTheMainWindowShowsThePillThenTogglesItAway) {
    fixture.put_setting(kSettingAssistantBehaviour, "shortcut");
    press(fixture);
    EXPECT_TRUE(assistant().visible);
    EXPECT_EQ(assistant().size, (platform::LogicalSize{372, 72}));
    EXPECT_TRUE(main_window().minimized);

    // Drops the events of the first press, so the check for no events below concerns the second
    // press alone.
    shell().clear_log();
    press(fixture);  // the main window no longer has the focus
    EXPECT_FALSE(assistant().visible);
    EXPECT_TRUE(events().empty());  // hidden directly, without "assistant-visible"
}

TEST_F(Assistant, ShortcutFromTheMainWindowInAutoOnlyMinimisesIt) {
    // No behaviour is stored, so "auto" applies. The handler only minimises and leaves the showing
    // to the focus watcher, which brings the dot at its next tick after a minimising.
    press(fixture);
    EXPECT_TRUE(main_window().minimized);
    EXPECT_FALSE(assistant().visible);
}

TEST_F(Assistant, ShortcutInTheBackgroundShowsThePillInBothBehaviours) {
    for (const char* behaviour : {"auto", "shortcut"}) {
        fixture.put_setting(kSettingAssistantBehaviour, behaviour);
        // Both windows are set back in each round. The pill left visible by the round before would
        // otherwise be toggled away instead of shown.
        shell().change("main", [](ModelWindowState& s) { s.focused = false; });
        shell().change("assistant", [](ModelWindowState& s) { s.visible = false; });
        press(fixture);
        EXPECT_TRUE(assistant().visible) << behaviour;
        // The main window is only minimised when the press came from it, not when it was already
        // in the background.
        EXPECT_FALSE(main_window().minimized) << behaviour;
    }
}

TEST_F(Assistant, ReleasesAndTheOffBehaviourDoNothing) {
    // The main window has the focus here, where a press would minimise it; the empty log at the
    // end shows that the release was ignored.
    press(fixture, platform::ShortcutEvent::State::released);
    fixture.put_setting(kSettingAssistantBehaviour, "off");
    shell().change("main", [](ModelWindowState& s) { s.focused = false; });
    press(fixture);
    // Changes made through change() are not logged, so an entry here could only come from the
    // handler.
    EXPECT_TRUE(shell().log().empty());
}

TEST_F(Assistant, FailingQueriesCountAsFalse) {
    fixture.put_setting(kSettingAssistantBehaviour, "shortcut");
    // The main window does have the focus, but the query fails and must count as "not focused".
    // The handler then takes the toggling path, and the second failed query counts as "not
    // visible", so the assistant is shown.
    shell().fail("main:is-focused?");
    shell().fail("assistant:is-visible?");
    press(fixture);  // not "working in the main window": toggles, and an unreadable assistant is shown
    EXPECT_TRUE(assistant().visible);
    EXPECT_FALSE(main_window().minimized);
}

// ---- The focus watcher ------------------------------------------------------------------

class FocusWatcher : public Assistant {
protected:
    // The hook only collects times, so the tests can count how often the main window came to the
    // front.
    FocusWatcher() {
        hooks.main_came_to_front = [this](const AppHandle&, std::int64_t millis) { front_times.push_back(millis); };
    }
    // Runs one step of the watcher by hand, without a thread or a wait, so a test can say exactly
    // on which tick something happens.
    void tick() { focus_tick(fixture.app(), hooks, watcher); }
    // A label that is neither window, such as "daw" or "dialog", takes the focus from both, which
    // is how another program in front looks to the watcher.
    void focus(const std::string& label) {
        shell().change("main", [&](ModelWindowState& s) { s.focused = label == "main"; });
        shell().change("assistant", [&](ModelWindowState& s) { s.focused = label == "assistant"; });
    }

    FocusWatcherHooks hooks;
    // Carries what the watcher remembers from one tick to the next, so a test has to use the same
    // object for all its ticks.
    FocusWatcherState watcher;
    std::vector<std::int64_t> front_times;
};

TEST_F(FocusWatcher, LeavingBringsTheDotOnTheSecondTickAndReturningPutsItAway) {
    tick();
    EXPECT_EQ(front_times.size(), 1u);  // the main window was in front from the start
    tick();
    EXPECT_EQ(front_times.size(), 1u);

    // Leaving takes two ticks in a row without focus: the first changes nothing visible, and the
    // second brings the dot.
    focus("daw");
    tick();
    EXPECT_FALSE(assistant().visible);
    tick();
    ASSERT_TRUE(assistant().visible);
    EXPECT_EQ(assistant().size, (platform::LogicalSize{34, 56}));
    EXPECT_EQ(assistant().position, (platform::PhysicalPosition{1886, 88}));
    EXPECT_EQ(fixture.setting(kSettingAssistantMode), "dot");
    const auto sent = events();
    // Protects the index below, which would wrap around to a huge number if fewer than two events
    // had been sent.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[sent.size() - 2], "assistant assistant-visible true");
    EXPECT_EQ(sent.back(), "assistant assistant-arrive null");

    focus("main");
    // Coming back needs no second tick: the assistant goes at once, and this counts as the second
    // time the main window came to the front.
    tick();
    EXPECT_FALSE(assistant().visible);
    EXPECT_EQ(events().back(), "assistant assistant-visible false");
    EXPECT_EQ(front_times.size(), 2u);
}

TEST_F(FocusWatcher, ClickingTheDotKeepsTheAssistant) {
    tick();
    focus("daw");
    tick();
    tick();
    ASSERT_TRUE(assistant().visible);
    // The click on the dot gives the assistant the focus; its page asks for
    // the pill.
    focus("assistant");
    // The focus is now on our own assistant window and not on the main one, which must not be
    // taken for a return.
    tick();
    fixture.call("assistant_mode", {{"mode", "pill"}});
    tick();
    EXPECT_TRUE(assistant().visible);
    EXPECT_EQ(assistant().size, (platform::LogicalSize{372, 72}));
    // Back in the DAW the assistant stays as it is; back in the main window it goes.
    focus("daw");
    // Two ticks, as many as a leaving takes, to show that nothing is put away while the DAW has
    // the focus.
    tick();
    tick();
    EXPECT_TRUE(assistant().visible);
    focus("main");
    tick();
    EXPECT_FALSE(assistant().visible);
}

TEST_F(FocusWatcher, MinimisingBringsTheDotAtTheNextTick) {
    tick();
    // A minimised window counts as left at once, so a single tick is enough where a mere loss of
    // focus takes two.
    shell().change("main", [](ModelWindowState& s) {
        s.minimized = true;
        s.focused = false;
    });
    tick();
    EXPECT_TRUE(assistant().visible);
}

TEST_F(FocusWatcher, AnOpenDialogIsNotLeaving) {
    tick();
    expect_answer(fixture.call("dialog_state", {{"open", true}}), nullptr);
    focus("dialog");
    // Three ticks are more than a leaving takes, so the assistant stays hidden because of the open
    // dialog and not because too little time has passed.
    tick();
    tick();
    tick();
    EXPECT_FALSE(assistant().visible);
    expect_answer(fixture.call("dialog_state", {{"open", false}}), nullptr);
    // Ticks under the dialog do not count towards leaving. The count starts after it closes, so
    // the first tick is not yet enough and the second brings the dot.
    tick();
    EXPECT_FALSE(assistant().visible);
    tick();
    EXPECT_TRUE(assistant().visible);
}

TEST_F(FocusWatcher, OtherBehavioursTrackPresenceButLeaveTheAssistant) {
    fixture.put_setting(kSettingAssistantBehaviour, "shortcut");
    tick();
    focus("daw");
    tick();
    tick();
    // Under "auto" these two ticks would have brought the dot.
    EXPECT_FALSE(assistant().visible);
    focus("main");
    tick();
    // The hook has to fire whatever the behaviour is: once at the start and once on the return.
    EXPECT_EQ(front_times.size(), 2u);
    EXPECT_TRUE(std::none_of(shell().log().begin(), shell().log().end(),
                             [](const auto& e) { return e.starts_with("assistant:"); }));
}

TEST_F(FocusWatcher, AnAssistantPutAwayWhileAwayStaysAwayUntilTheNextLeaving) {
    tick();
    focus("daw");
    tick();
    tick();
    // Put away while the main window is still left. The watcher acts once for each leaving, so the
    // ticks that follow must not bring the assistant back.
    fixture.call("hide_assistant");
    tick();
    tick();
    EXPECT_FALSE(assistant().visible);
    focus("main");
    // This tick is needed for the watcher to see the main window in front; without it the next
    // focus change would belong to the same leaving.
    tick();
    focus("daw");
    tick();
    tick();
    EXPECT_TRUE(assistant().visible);
}

TEST_F(FocusWatcher, WindowsHiddenForTheWayOutBringNoDot) {
    tick();
    fixture.state().exit_requested = true;  // the deferred exit hides every window
    shell().change("main", [](ModelWindowState& s) {
        s.visible = false;
        s.focused = false;
    });
    // Hidden and unfocused for two ticks would otherwise pass as a leaving; the exit flag has to
    // prevent it.
    tick();
    tick();
    EXPECT_FALSE(assistant().visible);
    EXPECT_TRUE(events().empty());
}

TEST_F(FocusWatcher, WithoutAMainWindowTheTickIsSkipped) {
    shell().remove_window("main");
    // Ticked twice, so that a leaving cannot be concluded from the missing window either.
    tick();
    tick();
    EXPECT_TRUE(shell().log().empty());
    EXPECT_TRUE(front_times.empty());
}

TEST_F(FocusWatcher, DialogStateWantsABoolean) {
    // Missing, text and null are all refused. Null is no default here, unlike for the shortcut
    // command, and the flag must keep its value.
    for (const Json& args : {Json::object(), Json{{"open", "yes"}}, Json{{"open", nullptr}}}) {
        const auto answer = fixture.call("dialog_state", args);
        ASSERT_FALSE(answer.ok) << args;
        EXPECT_TRUE(answer.error.starts_with("invalid args `open` for command `dialog_state`")) << answer.error;
    }
    EXPECT_FALSE(fixture.state().dialog_open.load());
}

TEST_F(FocusWatcher, TheDebugLineShowsEachTick) {
    ::setenv(kDebugFocusVariable, "1", 1);
    ::testing::internal::CaptureStderr();
    tick();
    focus("daw");
    // A failed query is printed as Err with its reason, while the tick goes on and treats the
    // window as not in front. "away" is still false in that line, because one tick is not yet a
    // leaving.
    shell().fail("main:is-focused?");
    tick();
    const std::string err = ::testing::internal::GetCapturedStderr();
    ::unsetenv(kDebugFocusVariable);
    EXPECT_EQ(err,
              "focus: main=Ok(true) assistant=false hidden=false dialog=false away=false\n"
              "focus: main=Err(main:is-focused? refused) assistant=false hidden=false dialog=false away=false\n");
}

}  // namespace
}  // namespace tolvane

namespace tolvane {
namespace {

TEST(FocusWatcherThread, TicksUntilTheApplicationStopsIt) {
    testing::AssistantFixture fixture;
    // Atomic because the hook runs on the watcher's thread while the test reads the count.
    std::atomic<int> fronts{0};
    FocusWatcherHooks hooks;
    hooks.main_came_to_front = [&](const AppHandle&, std::int64_t) { ++fronts; };
    // The hook fires only when the main window is in front, so without this the loop below would
    // wait until its deadline.
    fixture.shell().change("main", [](testing::ModelWindowState& s) { s.focused = true; });
    // With an hour between ticks only the first can happen during the test, which makes the count
    // of 1 exact. The lambda holds `hooks` and `fixture` by reference, so the thread has to be
    // joined before they go out of scope.
    fixture.app()->threads().start(
        [&](std::stop_token stop) { watch_focus(fixture.app(), hooks, std::move(stop), std::chrono::hours(1)); });
    // The first tick comes at once; the next would be an hour away.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (fronts.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    // If the deadline passed without a tick, the count is still 0 and this check reports it.
    EXPECT_EQ(fronts.load(), 1);
    // Stopping runs on its own thread so that the test can put a limit on it. The stop must wake
    // the watcher from its hour-long wait, or the 30 seconds below run out.
    auto stopped = std::async(std::launch::async, [&] { fixture.app()->threads().stop_and_join(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // Joined threads must also be dropped from the application's list.
    EXPECT_EQ(fixture.app()->threads().count(), 0u);
}

}  // namespace
}  // namespace tolvane
