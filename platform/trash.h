#pragma once
// The desktop's trash (the Recycle Bin on Windows, the freedesktop Trash on
// Linux): files and folders put there can be brought back by the user.

#include <filesystem>
#include <functional>

namespace tolvane::platform {

// Moves a file, link or folder to the trash. Throws Error whose text is the
// system's own description of why it could not.
void trash_path(const std::filesystem::path& path);

// Replaces trash_path for the lifetime of the object, so tests can make the
// trash fail or watch what goes into it.
class ScopedTrashOverride {
public:
    explicit ScopedTrashOverride(std::function<void(const std::filesystem::path&)> trash);
    ~ScopedTrashOverride();
    ScopedTrashOverride(const ScopedTrashOverride&) = delete;
    ScopedTrashOverride& operator=(const ScopedTrashOverride&) = delete;

private:
    std::function<void(const std::filesystem::path&)> previous_;
};

}  // namespace tolvane::platform
