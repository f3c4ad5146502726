#pragma once
// The notes of a REAPER MIDI source whose events are written inline.

#include <vector>

#include "core/convert/conv_model.h"
#include "core/convert/rpp_tree.h"

namespace tolvane {

// Pairs note-ons with note-offs of the "E"/"e" event lines of `source`, in
// quarter notes (HASDATA's ticks per quarter note, 960 when it is missing or
// not a positive finite number). Notes still open at the end are dropped;
// the result is sorted by start, equal starts keeping their order.
std::vector<ConvNote> read_rpp_midi_notes(const RppTree& tree, RppTree::NodeId source);

}  // namespace tolvane
