#pragma once
// The delivery's ZIP archive, beside the delivery folder in the deliverables
// folder: every delivered file stored as it is, then both sheets deflated.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/deliver/delivery_sheets.h"
#include "core/deliver/file_result.h"

namespace tolvane {

// "{project} - {spec} r{revision}" made safe as a file name, without ".zip".
std::string archive_base_name(std::string_view project, std::string_view spec, std::uint32_t revision);

// Writes the archive into `folder` under a hidden temporary name, then gives
// the whole archive the name "{base}.zip", or "{base} (2).zip", "(3)" ...
// when the name is taken: an earlier archive is never touched, and a killed
// run leaves no broken archive under a real name.
// The files are read from `delivery_folder` by their names. Returns the
// archive's path. On failure the half-written archive is removed and the
// error (the system's or the archive library's text) is thrown.
std::filesystem::path write_delivery_archive(const std::filesystem::path& folder, std::string_view base,
                                             const std::filesystem::path& delivery_folder,
                                             const std::vector<FileResult>& files, const SheetPaths& sheets);

}  // namespace tolvane
