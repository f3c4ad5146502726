#pragma once
// The markers and regions of a REAPER project, as the session reader finds
// them, in the conversion model's form.

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/convert/conv_model.h"

namespace tolvane {

std::vector<ConvMarker> read_rpp_markers(std::string_view text, const std::filesystem::path& project_folder);

}  // namespace tolvane
