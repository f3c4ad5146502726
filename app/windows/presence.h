#pragma once
// Whether the producer is in the application or has left it, decided tick
// by tick from what the windows say. Losing the focus to another program
// counts from the second tick in a row, a minimised or hidden main window
// at once. The assistant's own focus leaves the presence as it was: a click
// on the assistant (on its dot, say) neither brings the producer back nor
// sends them away.

namespace tolvane {

enum class Presence { undecided, present, away };

// One tick's readings of the windows.
struct FocusReadings {
    bool main_focused = false;  // a failed query counts as focused here
    bool main_hidden = false;   // minimised, or not visible
    bool assistant_focused = false;
    bool dialog_open = false;  // a native dialog of the main window
};

enum class PresenceChange { none, left, returned };

struct PresenceStep {
    bool unattended = false;  // this tick alone
    bool away = false;        // after the two-tick rule
    PresenceChange change = PresenceChange::none;
};

class PresenceTracker {
public:
    // Consecutive unattended ticks after which losing the focus counts.
    static constexpr int kTicksToLeave = 2;

    PresenceStep tick(const FocusReadings& readings);
    Presence presence() const { return presence_; }

private:
    Presence presence_ = Presence::undecided;
    int unattended_ticks_ = 0;
};

}  // namespace tolvane
