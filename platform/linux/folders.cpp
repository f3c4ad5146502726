#include "platform/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/error.h"

namespace tolvane::platform {

namespace fs = std::filesystem;

namespace {

// An environment variable that holds an absolute path; the XDG rules say a
// relative value is to be ignored.
std::optional<fs::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return std::nullopt;
    return fs::path(value);
}

std::optional<fs::path> home_folder() {
    if (auto home = absolute_env("HOME")) return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/') {
        return fs::path(found->pw_dir);
    }
    return std::nullopt;
}

fs::path require_home() {
    auto home = home_folder();
    if (!home) throw Error("Your home folder couldn't be found. Set HOME and start Tolvane again.");
    return *home;
}

// The variable of ~/.config/user-dirs.dirs that names a known folder.
std::string_view user_dirs_key(KnownFolder folder) {
    switch (folder) {
    case KnownFolder::Documents: return "XDG_DOCUMENTS_DIR";
    case KnownFolder::Music: return "XDG_MUSIC_DIR";
    case KnownFolder::Desktop: return "XDG_DESKTOP_DIR";
    case KnownFolder::Downloads: return "XDG_DOWNLOAD_DIR";
    case KnownFolder::Movies: return "XDG_VIDEOS_DIR";
    case KnownFolder::Home: break;
    }
    return "";
}

// The folder's usual English name in the home folder when user-dirs.dirs
// does not name it.
std::string_view fallback_name(KnownFolder folder) {
    switch (folder) {
    case KnownFolder::Documents: return "Documents";
    case KnownFolder::Music: return "Music";
    case KnownFolder::Desktop: return "Desktop";
    case KnownFolder::Downloads: return "Downloads";
    case KnownFolder::Movies: return "Videos";
    case KnownFolder::Home: break;
    }
    return "";
}

// The value of `key` in user-dirs.dirs: lines of XDG_xxx_DIR="$HOME/Name" or
// XDG_xxx_DIR="/absolute/path", with backslash escapes inside the quotes.
std::optional<fs::path> read_user_dir(const fs::path& file, std::string_view key, const fs::path& home) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::optional<fs::path> result;
    std::string line;
    while (std::getline(in, line)) {
        std::size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos || line[i] == '#') continue;
        std::size_t eq = line.find('=', i);
        if (eq == std::string::npos) continue;
        std::string_view name = std::string_view(line).substr(i, eq - i);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        if (name != key) continue;
        std::string value;
        std::size_t j = line.find_first_not_of(" \t", eq + 1);
        if (j == std::string::npos) continue;
        if (line[j] == '"') {
            bool closed = false;
            for (++j; j < line.size(); ++j) {
                if (line[j] == '\\' && j + 1 < line.size()) {
                    value += line[++j];
                } else if (line[j] == '"') {
                    closed = true;
                    break;
                } else {
                    value += line[j];
                }
            }
            if (!closed) continue;
        } else {
            value = line.substr(j);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
        }
        if (value == "$HOME") {
            result = home;
        } else if (value.starts_with("$HOME/")) {
            std::string rest = value.substr(6);
            result = rest.empty() ? home : home / rest;
        } else if (value.starts_with('/')) {
            result = fs::path(value);
        }
        // Later lines win, as when the file is read by a shell.
    }
    return result;
}

}  // namespace

fs::path config_home() {
    if (auto config = absolute_env("XDG_CONFIG_HOME")) return *config;
    return require_home() / ".config";
}

fs::path data_dir() {
    fs::path base;
    if (auto data = absolute_env("XDG_DATA_HOME")) base = *data;
    else base = require_home() / ".local" / "share";
    return base / kAppIdentifier;
}

std::optional<fs::path> known_folder(KnownFolder folder) {
    auto home = home_folder();
    if (!home) return std::nullopt;
    if (folder == KnownFolder::Home) return home;
    fs::path config = absolute_env("XDG_CONFIG_HOME").value_or(*home / ".config");
    if (auto named = read_user_dir(config / "user-dirs.dirs", user_dirs_key(folder), *home)) return named;
    return *home / fallback_name(folder);
}

std::optional<fs::path> known_folder_if_present(KnownFolder folder) {
    auto found = known_folder(folder);
    const auto home = home_folder();
    if (!found || !home || folder == KnownFolder::Home) return found;
    // Anything but the usual folder was named by the desktop and counts as
    // it is; the usual folder counts only when it is there.
    if (*found != *home / fallback_name(folder)) return found;
    std::error_code ec;
    if (!fs::is_directory(*found, ec)) return std::nullopt;
    return found;
}

std::optional<fs::path> runtime_dir() { return absolute_env("XDG_RUNTIME_DIR"); }

}  // namespace tolvane::platform
