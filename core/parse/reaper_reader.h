#pragma once
// Reading a REAPER project's text: tempo, sample rate, track count, media,
// plug-in names, markers and regions. One pass over the lines; chunk
// nesting is not tracked.

#include <filesystem>
#include <string_view>

#include "core/parse/parsed_session.h"

namespace tolvane {

// Never fails: any text, even empty, gives a record (timeUnit "seconds").
// Relative media paths are resolved against `folder`.
ParsedSession read_reaper_project(std::string_view text, const std::filesystem::path& folder);

}  // namespace tolvane
