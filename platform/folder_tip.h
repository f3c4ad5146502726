#pragma once
// The tooltip a file manager shows for a folder. Windows Explorer reads it
// from the folder's desktop.ini; Linux file managers have no such file, so
// the Linux implementation writes nothing.

#include <filesystem>
#include <string_view>

namespace tolvane::platform {

// Gives `folder` the tip `text`, leaving a tip file that the program did not
// write untouched. May throw Error; callers ignore failures.
void write_folder_tip(const std::filesystem::path& folder, std::string_view text);

}  // namespace tolvane::platform
