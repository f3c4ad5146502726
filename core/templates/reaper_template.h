#pragma once
// REAPER projects written from a short track list, and the ready-made track
// lists the front end starts from.

#include <string>
#include <utility>
#include <vector>

#include "core/convert/rpp_writer.h"
#include "core/templates/daw_templates.h"

namespace tolvane {

// The project text: header (time, tempo with the beats per bar over 4,
// sample rate, record path "Media"), then one TRACK per track with its
// name, colour (when "#rrggbb") and folder pair; child flags open one-level
// folders under the track before them. Lines end in a line feed. Never fails.
std::string write_template_rpp(const ReaperSpec& spec);
std::string write_template_rpp(const ReaperSpec& spec, const RppStamps& stamps);

using ReaperPreset = std::pair<std::string, ReaperSpec>;

// "Band tracking", "Mixing", "Podcast", "Film cue", in this order.
std::vector<ReaperPreset> reaper_presets();

}  // namespace tolvane
