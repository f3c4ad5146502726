#pragma once
// Reading a DAWproject file (a ZIP archive holding project.xml) into the
// conversion model. Embedded audio is copied out into a media folder so the
// converted project can point at real files.

#include <filesystem>

#include "core/convert/conv_model.h"

namespace tolvane {

// Fails with "opening {}", "not a DAWproject file (zip)", "project.xml is
// missing", or the XML reader's errors. Files extracted into
// `media_folder` stay there whatever happens later.
ConvProject read_dawproject(const std::filesystem::path& file, const std::filesystem::path& media_folder);

}  // namespace tolvane
