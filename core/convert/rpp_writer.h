#pragma once
// Writing the conversion model as the text of a new REAPER project.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/convert/conv_model.h"

namespace tolvane {

// What makes two writes of the same model differ: the GUIDs and the time in
// the header. Tests fix them; the program uses fresh ones.
struct RppStamps {
    std::function<std::string()> guid;  // "{8-4-4-4-12}" in upper case
    std::int64_t unix_seconds = 0;

    static RppStamps fresh();
};

// The whole project text: header, markers and regions, one TRACK block per
// track (folders by their ISBUS values) with its items. Cannot fail.
std::string write_rpp_project(const ConvProject& project);
std::string write_rpp_project(const ConvProject& project, const RppStamps& stamps);

// A new random version-4 GUID in braces and upper case.
std::string rpp_guid();

// One text as a project token: control characters become spaces, so no
// name or path can break a line, then it is quoted as the tokenizer needs.
std::string rpp_text_token(std::string_view text);

// One note-on or note-off of a MIDI item, 960 ticks per quarter note.
struct RppMidiEvent {
    std::int64_t tick = 0;
    std::uint8_t status = 0;
    std::uint8_t key = 0;
    std::uint8_t velocity = 0;
};

// Stable: by tick; at one tick everything else before note-ons, so a note
// ending where the next one starts is closed first; then by key.
void sort_midi_events(std::vector<RppMidiEvent>& events);

}  // namespace tolvane
