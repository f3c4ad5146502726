#include "platform/folders.h"

#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/file_io.h"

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

// GLib's name of a known folder of the desktop.
std::optional<GUserDirectory> special_dir_of(KnownFolder folder) {
    switch (folder) {
        case KnownFolder::Documents: return G_USER_DIRECTORY_DOCUMENTS;
        case KnownFolder::Music: return G_USER_DIRECTORY_MUSIC;
        case KnownFolder::Desktop: return G_USER_DIRECTORY_DESKTOP;
        case KnownFolder::Downloads: return G_USER_DIRECTORY_DOWNLOAD;
        case KnownFolder::Movies: return G_USER_DIRECTORY_VIDEOS;
        case KnownFolder::Home: break;
    }
    return std::nullopt;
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

// GLib hands the value of user-dirs.dirs back with its shell escapes
// ("\"" for a quote, "\\" for a backslash) still in place.
std::string without_escapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

// The most of user-dirs.dirs read to tell whether it changed: it names a
// handful of folders.
constexpr std::size_t kMaxUserDirsBytes = std::size_t{1} << 20;

// The text of user-dirs.dirs where GLib reads it: empty when there is none,
// none when it cannot be read (GLib is then left to read it each time).
std::optional<std::string> user_dirs_text() {
    try {
        return read_file_if_present(fs::path(g_get_user_config_dir()) / "user-dirs.dirs", kMaxUserDirsBytes)
            .value_or("");
    } catch (const Error&) {
        return std::nullopt;
    }
}

// The folder as ~/.config/user-dirs.dirs (or $XDG_CONFIG_HOME's) names it,
// through GLib; none when the file does not name it.
std::optional<fs::path> named_user_folder(GUserDirectory kind) {
    // Read afresh each time, so a changed file counts without a restart; GLib
    // reads it again only when its text changed. Its reload needs the lock,
    // and many callers at once queued behind reloads that changed nothing.
    const std::optional<std::string> text = user_dirs_text();
    static std::mutex mutex;
    static std::optional<std::string> loaded;  // the text GLib last read, as far as known
    std::lock_guard lock(mutex);
    if (!text || loaded != text) {
        g_reload_user_special_dirs_cache();
        loaded = text;
    }
    const gchar* named = g_get_user_special_dir(kind);
    if (!named) return std::nullopt;
    if (kind == G_USER_DIRECTORY_DESKTOP) {
        // For the desktop GLib answers its own fallback when the file names
        // none; the home folder's own fallback below is the one that counts.
        std::unique_ptr<gchar, decltype(&g_free)> fallback(g_build_filename(g_get_home_dir(), "Desktop", nullptr),
                                                           &g_free);
        if (std::string_view(named) == fallback.get()) return std::nullopt;
    }
    return fs::path(without_escapes(named));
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
    if (const auto kind = special_dir_of(folder)) {
        if (auto named = named_user_folder(*kind)) return named;
    }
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
