#pragma once
// Where the program keeps its data and where the user's own folders are.

#include <filesystem>
#include <optional>
#include <string_view>

namespace tolvane::platform {

// The program's identifier, the name of its data folder.
inline constexpr std::string_view kAppIdentifier = "app.tolvane.desktop";

enum class KnownFolder { Home, Documents, Music, Desktop, Downloads, Movies };

// The per-user data folder of the program (index, templates, bridges,
// journal backups). Linux: $XDG_DATA_HOME/app.tolvane.desktop, by default
// ~/.local/share/app.tolvane.desktop. Not created here. Throws Error when
// no home folder can be found.
std::filesystem::path data_dir();

// The user's configuration folder: $XDG_CONFIG_HOME, by default ~/.config.
// Throws Error when no home folder can be found.
std::filesystem::path config_home();

// A user folder: the home folder, or one of the user's folders as the
// desktop names them (on Linux the XDG user folders; Movies is the videos
// folder), falling back to the usual name in the home folder. None when no
// home folder can be found. The folder need not exist.
std::optional<std::filesystem::path> known_folder(KnownFolder folder);

// A user folder the system knows: the one the desktop names (on Linux in
// user-dirs.dirs), else the usual folder in the home folder only when it
// exists. None otherwise.
std::optional<std::filesystem::path> known_folder_if_present(KnownFolder folder);

// The label the user sees for a known folder.
constexpr std::string_view known_folder_label(KnownFolder folder) {
    switch (folder) {
        case KnownFolder::Home: return "Home";
        case KnownFolder::Documents: return "Documents";
        case KnownFolder::Music: return "Music";
        case KnownFolder::Desktop: return "Desktop";
        case KnownFolder::Downloads: return "Downloads";
        case KnownFolder::Movies: return "Movies";
    }
    return "";
}

// The per-user folder for sockets and other run-time files, when the system
// provides one ($XDG_RUNTIME_DIR on Linux).
std::optional<std::filesystem::path> runtime_dir();

}  // namespace tolvane::platform
