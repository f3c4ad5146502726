#pragma once
// Reading a REAPER project's text into the conversion model.

#include <filesystem>
#include <string_view>

#include "core/convert/conv_model.h"

namespace tolvane {

// Tracks with their folders, audio and MIDI items, markers and regions,
// tempo, time signature and sample rate. Relative media paths are joined to
// `project_folder`. Never fails: what cannot be read takes its default, what
// the model cannot hold is dropped with a warning.
ConvProject read_rpp_model(std::string_view text, const std::filesystem::path& project_folder);

}  // namespace tolvane
