#pragma once
// What follows a new version made by a DAW: the user's note filed on the new
// file and the file brought into the index, both under the shared
// connection. Failures are reported and dropped: the version stands without.

#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.h"

namespace tolvane {

// The note is trimmed; it is filed when something is left or a tag is given.
void record_new_version(AppState& state, const std::string& path, std::string_view note,
                        const std::optional<std::string>& tag);

}  // namespace tolvane
