#include "core/convert/rpp_markers.h"

namespace tolvane {

// TODO: take the markers of the REAPER session reader once it lands.
std::vector<ConvMarker> read_rpp_markers(std::string_view, const std::filesystem::path&) { return {}; }

}  // namespace tolvane
