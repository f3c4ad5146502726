#pragma once
// Handing a path to the desktop: open it with its default program, or show
// it selected in the file manager. Neither waits for the program it starts,
// and neither goes through a shell command line.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace tolvane::platform {

// How long the file manager gets to answer a request to show an item.
inline constexpr std::chrono::milliseconds kFileManagerCallTimeout{3000};

// Opens a folder in the file manager, or a file with the program the desktop
// associates with it. Throws Error with the system's text when nothing could
// be started.
void open_with_default_program(const std::filesystem::path& path);

// Shows the item selected in its folder through the desktop's file manager;
// when the file manager cannot be asked, opens the folder that holds it.
// Throws Error with the system's text when neither works.
void reveal_in_file_manager(const std::filesystem::path& path);

// Replaces both operations for the lifetime of the object, so that tests can
// watch what would be opened without starting programs.
class ScopedDesktopOpenOverride {
public:
    using Handler = std::function<void(const std::string& operation, const std::filesystem::path& path)>;
    explicit ScopedDesktopOpenOverride(Handler handler);
    ~ScopedDesktopOpenOverride();
    ScopedDesktopOpenOverride(const ScopedDesktopOpenOverride&) = delete;
    ScopedDesktopOpenOverride& operator=(const ScopedDesktopOpenOverride&) = delete;

private:
    Handler previous_;
};

}  // namespace tolvane::platform
