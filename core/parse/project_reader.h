#pragma once
// The one entry to the project-file readers: a session path and its DAW
// kind in, its ParsedSession out. Reads files only; never writes and never
// looks at the index.

#include <filesystem>

#include "core/model/daw.h"
#include "core/parse/parsed_session.h"

namespace tolvane {

// Throws Error whose text is the message with its chain of causes, e.g.
// "No project reader for Pro Tools yet" or "reading /x/a.rpp: No such file
// or directory (os error 2)".
ParsedSession read_project_file(const std::filesystem::path& path, DawKind kind);

}  // namespace tolvane
