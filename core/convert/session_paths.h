#pragma once
// Paths named inside the project files that conversions read.

#include <filesystem>
#include <string>
#include <string_view>

namespace tolvane {

// `text` unchanged when it is absolute (by Windows rules for texts written on
// Windows, "C:\…" or "\\server\…", else by this system's rules); otherwise
// joined to `folder`.
std::string resolve_session_path(const std::filesystem::path& folder, std::string_view text);

// The folder that holds `path`, "." when it has none.
std::filesystem::path folder_of(const std::filesystem::path& path);

}  // namespace tolvane
