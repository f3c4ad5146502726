// Whether the producer is in the application, tick by tick.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/windows/presence.h"

namespace tolvane {
namespace {

// One tick's readings, by letter:
//   F  the main window has the focus
//   O  another program has it; the main window is shown
//   D  another window has it while a native dialog of the main window is open
//   M  the main window is minimised (or hidden)
//   A  the assistant has it; the main window is shown
//   a  the assistant has it; the main window is minimised
FocusReadings reading(char letter) {
    FocusReadings r;
    switch (letter) {
        case 'F': r.main_focused = true; break;
        case 'O': break;
        case 'D': r.dialog_open = true; break;
        case 'M': r.main_hidden = true; break;
        case 'A': r.assistant_focused = true; break;
        case 'a':
            r.assistant_focused = true;
            r.main_hidden = true;
            break;
        default: ADD_FAILURE() << "unknown reading " << letter;
    }
    return r;
}

// What each tick did: '.' nothing, 'L' the producer left, 'R' they returned.
char change_letter(PresenceChange change) {
    switch (change) {
        case PresenceChange::none: return '.';
        case PresenceChange::left: return 'L';
        case PresenceChange::returned: return 'R';
    }
    return '?';
}

struct PresenceCase {
    const char* name;
    const char* ticks;
    const char* changes;
    Presence final_presence;
};

void PrintTo(const PresenceCase& c, std::ostream* os) { *os << c.ticks; }

class PresenceMachine : public ::testing::TestWithParam<PresenceCase> {};

TEST_P(PresenceMachine, ChangesAtTheRightTick) {
    const PresenceCase& c = GetParam();
    PresenceTracker tracker;
    std::string changes;
    for (const char* t = c.ticks; *t; ++t) changes += change_letter(tracker.tick(reading(*t)).change);
    EXPECT_EQ(changes, c.changes) << c.ticks;
    EXPECT_EQ(tracker.presence(), c.final_presence);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, PresenceMachine,
    ::testing::Values(
        PresenceCase{"start_in_front_is_present_without_action", "F", ".", Presence::present},
        PresenceCase{"start_in_the_background_leaves_at_the_second_tick", "OO", ".L", Presence::away},
        PresenceCase{"one_unattended_tick_decides_nothing", "O", ".", Presence::undecided},
        PresenceCase{"switching_to_another_program_counts_on_the_second_tick", "FOO", "..L", Presence::away},
        PresenceCase{"a_single_tick_elsewhere_is_not_leaving", "FOFOF", ".....", Presence::present},
        PresenceCase{"minimising_counts_at_once", "FM", ".L", Presence::away},
        PresenceCase{"coming_back_is_noticed_at_once", "FOOF", "..LR", Presence::present},
        PresenceCase{"staying_away_acts_once", "FOOOOM", "..L...", Presence::away},
        PresenceCase{"from_minimised_to_another_program_stays_away", "FMOF", ".L.R", Presence::present},
        PresenceCase{"an_open_dialog_is_not_leaving", "FDDDD", ".....", Presence::present},
        PresenceCase{"after_the_dialog_the_two_tick_rule_applies", "FDDOO", "....L", Presence::away},
        // The assistant's own focus changes nothing: a click on the dot while
        // away keeps the assistant, and the producer returns only through the
        // main window.
        PresenceCase{"clicking_the_assistant_while_away_keeps_away", "FOOAAA", "..L...", Presence::away},
        PresenceCase{"back_through_the_main_window_after_the_assistant", "FOOAAF", "..L..R", Presence::present},
        PresenceCase{"the_assistant_while_present_keeps_present", "FAAA", "....", Presence::present},
        PresenceCase{"from_the_assistant_to_another_program_leaves", "FAOO", "...L", Presence::away},
        PresenceCase{"the_assistant_over_a_minimised_main_window_is_away", "FMa", ".L.", Presence::away},
        PresenceCase{"the_assistant_first_decides_nothing", "AA", "..", Presence::undecided},
        PresenceCase{"leaving_again_after_returning_acts_again", "FOOFOO", "..LR.L", Presence::away}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(PresenceFlags, UnattendedIsTheTickAloneAwayAfterTheRule) {
    PresenceTracker tracker;
    const PresenceStep first = tracker.tick(reading('O'));
    EXPECT_TRUE(first.unattended);
    EXPECT_FALSE(first.away);
    const PresenceStep second = tracker.tick(reading('O'));
    EXPECT_TRUE(second.unattended);
    EXPECT_TRUE(second.away);
    const PresenceStep dialog = tracker.tick(reading('D'));
    EXPECT_FALSE(dialog.unattended);
    const PresenceStep hidden = tracker.tick(reading('a'));
    EXPECT_TRUE(hidden.unattended);
    EXPECT_TRUE(hidden.away);
}

}  // namespace
}  // namespace tolvane
