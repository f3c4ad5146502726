#pragma once
// Puts a finished file on disk without ever leaving half a file under its
// final name.

#include <filesystem>
#include <string_view>

namespace tolvane {

// The sibling a target is first written as: its extension replaced by
// "partial" ("01 Song.wav" → "01 Song.partial"), or ".partial" appended to a
// name without one.
std::filesystem::path partial_path(const std::filesystem::path& target);

// Creates the target's folder and its missing ancestors, writes `bytes` to
// the partial sibling, forces it to the disk, and only then renames it over
// the target. A failure leaves an earlier target untouched. Throws Error:
// "writing {target}: ..." when the partial file cannot be created, the
// system's text for other failures.
void write_via_partial(const std::filesystem::path& target, std::string_view bytes);

}  // namespace tolvane
