#pragma once
// Writing the conversion model as a DAWproject file: a ZIP archive holding
// project.xml, metadata.xml and, when asked, copies of the clips' audio.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/convert/conv_model.h"

namespace tolvane {

// One audio file copied into the archive.
struct DawprojectEntry {
    std::string name;    // "audio/…"
    std::string source;  // the clip's path
};

// Everything the archive will hold, built in memory before any file is made.
struct DawprojectDocument {
    std::string project_xml;
    std::string metadata_xml;
    std::vector<DawprojectEntry> embedded;  // sorted by entry name
    std::vector<std::string> warnings;      // files kept outside the archive
};

// project.xml and metadata.xml of `project`. With `embed_audio`, each clip
// file that reads as audio gets an entry; any other file stays an external
// reference and is named in a warning.
DawprojectDocument build_dawproject(const ConvProject& project, bool embed_audio);

// The text of metadata.xml: the project name as title.
std::string write_dawproject_metadata(std::string_view project_name);

// Writes the archive of `document` to `file`, which is absent or an empty
// temporary file of the caller's (it is replaced). Audio is streamed in a
// piece at a time. Returns warnings for audio files
// that could no longer be opened. Throws Error.
std::vector<std::string> write_dawproject_archive(const DawprojectDocument& document,
                                                  const std::filesystem::path& file);

// Builds and writes the DAWproject file at `path`, which must not exist
// yet: the archive is written under a temporary name beside it and renamed
// into place only when complete, so a failure leaves nothing behind.
// Returns the warnings of the build and the archive. Throws Error.
std::vector<std::string> write_dawproject(const ConvProject& project, const std::filesystem::path& path,
                                          bool embed_audio);

}  // namespace tolvane
