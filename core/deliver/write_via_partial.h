#pragma once
// Puts a finished deliverable on disk without ever leaving half a file under
// its final name.

#include <filesystem>
#include <string_view>

namespace tolvane {

// Creates the target's folder and its missing ancestors, then writes `bytes`
// through write_atomic (a hidden temporary sibling, forced to the disk, then
// renamed over the target). A failure leaves an earlier target untouched and
// no temporary file. Throws Error: "writing {target}: ...", or the system's
// text when the folder cannot be made.
void write_via_partial(const std::filesystem::path& target, std::string_view bytes);

}  // namespace tolvane
