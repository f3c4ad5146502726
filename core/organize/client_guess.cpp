/*
 * Turns a folder's path into a client name by three guesses in a fixed order: the folder after one
 * with a listed client word, the first folder below a library root, then an upward walk to a name
 * that reads like a client's. The first guess that succeeds wins, and the empty text means there
 * was none. The word tables are lower case, so names go through unicode_lower before they are
 * looked up.
 */
#include "core/organize/client_guess.h"

#include <array>
#include <cstdlib>

#include "base/text.h"
#include "core/files/paths.h"
#include "core/media/media_paths.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// A folder with one of these names holds one folder per client.
constexpr auto kClientFolderWords = std::to_array<std::string_view>({"clients", "artists", "customers", "jobs"});

// Folders the upward walk passes over: system, DAW and cloud folders.
constexpr auto kSkippedFolders = std::to_array<std::string_view>({
    "users",      "home",         "desktop",
    "documents",  "downloads",    "music",
    "movies",     "videos",       "pictures",
    "public",     "library",      "audio",
    "work",       "studio",       "files",
    "stuff",      "misc",         "other",
    "old",        "new",          "temp",
    "tmp",        "inbox",        "volumes",
    "mnt",        "media",        "reaper",
    "ableton",    "logic",        "garageband",
    "fl studio",  "image-line",   "bitwig studio",
    "studio one", "presonus",     "cubase",
    "nuendo",     "steinberg",    "pro tools",
    "avid",       "audacity",     "ardour",
    "mixbus",     "resolve",      "davinci resolve",
    "adobe",      "audition",     "user library",
    "dropbox",    "google drive", "my drive",
    "onedrive",   "icloud drive", "mobile documents",
    "wetransfer", "external",
});

// A word of a folder name that says the folder is no client.
constexpr auto kDisqualifyingWords = std::to_array<std::string_view>({
    "disk",    "media",    "ideas",    "beats",    "demos",    "mixes",     "drive",      "backup",
    "folder",  "project",  "session",  "backups",  "archive",  "bounces",   "renders",    "exports",
    "samples", "projects", "sessions", "archives", "untitled", "templates", "recordings",
});

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& words, std::string_view word) {
    for (const auto w : words) {
        if (w == word) return true;
    }
    return false;
}

std::string name_text(const fs::path& folder) {
    const auto name = file_name_of(folder);
    return name ? path_to_text(*name) : std::string();
}

// Compares by media_key rather than by the text of the paths, the same key the session checks use.
bool same_folder(const fs::path& a, const fs::path& b) { return media_key(a) == media_key(b); }

// The topmost match wins: "/Vol/Clients/Nova/Song" gives "Nova", in the folder's own spelling. A
// client folder that ends the path, with or without a trailing slash, has no child to name and
// gives none.
std::optional<std::string> client_folder_child(const fs::path& folder) {
    for (auto it = folder.begin(); it != folder.end(); ++it) {
        const auto next = std::next(it);
        if (next == folder.end() || next->empty()) break;
        if (listed(kClientFolderWords, unicode_lower(path_to_text(*it)))) return path_to_text(*next);
    }
    return std::nullopt;
}

// Needs two levels below the library root, client and project: with root "/Lib", "/Lib/Nova/Song"
// gives "Nova", while "/Lib/Song" has one level and gives none.
std::optional<std::string> library_client(const fs::path& folder, const std::optional<CandidateRoot>& root) {
    if (!root || root->kind != "library" || !path_is_within(folder, fs::path(root->path))) return std::nullopt;
    const auto below = below_as_written(normalize_path(folder), normalize_path(fs::path(root->path)));
    if (!below || std::distance(below->begin(), below->end()) < 2) return std::nullopt;
    return path_to_text(*below->begin());
}

// Whether a trimmed folder name reads like a client's.
bool reads_like_client(const std::string& trimmed, const std::optional<std::string>& home_name) {
    const std::string lower = unicode_lower(trimmed);
    if (lower.size() < 2) return false;
    if (home_name && ascii_iequals(trimmed, *home_name)) return false;
    if (listed(kSkippedFolders, lower)) return false;
    // One bad word refuses the whole name: "Nova Demos" fails by "demos", "Nova 2024" by its
    // number.
    for (const auto word : alphanumeric_words(lower)) {
        if (listed(kDisqualifyingWords, word) || all_numeric(word)) return false;
    }
    return true;
}

}  // namespace

std::optional<fs::path> home_for_guesses() {
    for (const char* variable : {"HOME", "USERPROFILE"}) {
        if (const char* value = std::getenv(variable)) return fs::path(value);
    }
    return std::nullopt;
}

std::string guess_client(const fs::path& folder, const std::optional<CandidateRoot>& root, bool folder_candidate,
                         const std::optional<fs::path>& home) {
    if (auto client = client_folder_child(folder)) return *client;
    if (auto client = library_client(folder, root)) return *client;

    std::optional<std::string> home_name;
    // The home folder's name is compared as well as its path, so a folder of that name elsewhere
    // is not taken for a client.
    if (home) home_name = std::string(trim_unicode(name_text(*home)));
    fs::path at = folder;
    if (folder_candidate) {
        const auto parent = parent_folder(folder);
        if (!parent) return {};
        at = *parent;
    }
    for (;;) {
        // The walk ends without a guess at the home folder, the candidate's root or the top of the
        // file system. These tests come before the name test, so none of those folders can become
        // the client.
        if (at.empty()) return {};
        if (home && same_folder(at, *home)) return {};
        if (root && same_folder(at, fs::path(root->path))) return {};
        const auto parent = parent_folder(at);
        if (!parent) return {};
        const std::string trimmed(trim_unicode(name_text(at)));
        if (reads_like_client(trimmed, home_name)) return trimmed;
        at = *parent;
    }
}

}  // namespace tolvane
