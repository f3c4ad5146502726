#pragma once
// The Python 3 interpreter the user installed, for helper scripts run beside
// a DAW.

#include <filesystem>
#include <optional>
#include <string_view>

namespace tolvane::platform {

// The first executable "python3", then "python", in the folders of
// `path_variable` (a PATH value); folders that are not full paths are
// skipped, so nothing depends on the working folder.
std::optional<std::filesystem::path> find_python_on_path(std::string_view path_variable);

// The same for this process's PATH; none without one.
std::optional<std::filesystem::path> find_python();

}  // namespace tolvane::platform
