#pragma once
// Reading a DAWproject file (a ZIP archive holding project.xml) into the
// conversion model. Embedded audio is copied out into a media folder so the
// converted project can point at real files.

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "core/convert/conv_model.h"

namespace tolvane {

// Bounds on the work one read does, so a crafted archive cannot exhaust
// memory or the disk.
struct DawprojectLimits {
    std::size_t document_bytes = std::size_t{1} << 30;         // project.xml
    std::uint64_t extracted_bytes = std::uint64_t{32} << 30;   // embedded audio, all entries together
    std::uint64_t free_space_kept = std::uint64_t{256} << 20;  // left free on the media folder's disk
};

// Fails with "opening {}", "not a DAWproject file (zip)", "project.xml is
// missing", the XML reader's errors, or a sentence when a limit is passed or
// the media folder's disk has no room for an embedded file. An embedded
// file that expands far beyond its stored size is not audio: it is left
// out with a warning.
// Files extracted into `media_folder` stay there whatever happens later.
ConvProject read_dawproject(const std::filesystem::path& file, const std::filesystem::path& media_folder,
                            const DawprojectLimits& limits = {});

}  // namespace tolvane
