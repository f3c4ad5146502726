#include "app/windows/presence.h"

namespace tolvane {

PresenceStep PresenceTracker::tick(const FocusReadings& r) {
    PresenceStep step;
    if (r.main_focused || r.assistant_focused) {
        step.unattended = r.main_hidden;
    } else {
        step.unattended = r.main_hidden || !r.dialog_open;
    }
    unattended_ticks_ = step.unattended ? unattended_ticks_ + 1 : 0;
    step.away = r.main_hidden || unattended_ticks_ >= kTicksToLeave;

    // The assistant in front of a shown main window says nothing about where
    // the producer is: clicking its dot must not count as coming back (that
    // would put the assistant away under the click).
    const bool assistant_only = r.assistant_focused && !r.main_focused && !r.main_hidden;

    if (step.away) {
        if (presence_ != Presence::away) {
            presence_ = Presence::away;
            step.change = PresenceChange::left;
        }
        return step;
    }
    if (step.unattended || assistant_only) return step;  // not yet decided either way
    if (presence_ == Presence::undecided) {
        presence_ = Presence::present;
    } else if (presence_ == Presence::away) {
        presence_ = Presence::present;
        step.change = PresenceChange::returned;
    }
    return step;
}

}  // namespace tolvane
