#pragma once
// Rewriting a file in place so that readers and crashes only ever see the old
// content or the complete new one.

#include <filesystem>
#include <string_view>

namespace tolvane {

// Writes `bytes` to a temporary file of its own beside `target` (the target's
// name, a random part and ".tmp", created exclusively), forces it to the
// disk, gives it the target's permission bits, and renames it over the
// target. On failure the temporary file is removed and the target is as it
// was. Concurrent writers never see each other's temporary files, so the
// target always holds one writer's complete bytes. Throws Error with the
// file system's text and no context; callers add theirs ("writing {}").
void write_atomic(const std::filesystem::path& target, std::string_view bytes);

}  // namespace tolvane
