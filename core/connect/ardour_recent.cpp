/*
 * Finds the session Ardour or Mixbus most probably has open by reading their "recent" lists. The
 * lists of all matching folders under the given roots compete by modification time, and the
 * winner's text is cut into name and folder pairs, of which the first counts. That pair is then
 * checked against the disk, with the newest session file in the same folder as the fallback. A
 * step that finds nothing ends the search with none, without trying an older list or a later pair.
 */
#include "core/connect/ardour_recent.h"

#include <algorithm>

#include "base/diagnostics.h"
#include "base/text.h"
#include "core/connect/newest_file.h"
#include "core/parse/file_bytes.h"
#include "platform/folder_listing.h"
#include "platform/folders.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRecentFile = "recent";
constexpr std::string_view kSessionExtension = ".ardour";

bool is_config_folder_name(std::string_view name) {
    // Compared without regard to case and by prefix, so "Ardour8" and "mixbus10" both pass
    // whatever version follows.
    const std::string lower = unicode_lower(to_valid_utf8(name));
    return lower.starts_with("ardour") || lower.starts_with("mixbus");
}

// Whole Unix seconds of the last write; 0 when unknown or before 1970.
std::int64_t modified_or_zero(const fs::path& path) {
    const auto facts = platform::file_facts(path);
    return facts ? std::max<std::int64_t>(facts->modified_secs, 0) : 0;
}

bool is_file(const fs::path& path) {
    const auto facts = platform::file_facts(path);
    return facts && facts->type == platform::EntryType::File;
}

// The newest file with the extension exactly ".ardour" in `folder`; the later
// one in listing order on equal times.
NewestFile newest_session_in(const fs::path& folder) {
    std::vector<platform::FolderEntry> entries;
    platform::list_folder_entries(folder, entries);
    NewestFile newest;
    for (const auto& entry : entries) {
        const fs::path path = folder / entry.name;
        // The extension is what follows the last dot, so "Song.ardour.bak" doesn't count as a
        // session.
        if (path.extension() == kSessionExtension) newest.offer(path, modified_or_zero(path));
    }
    return newest;
}

}  // namespace

std::vector<fs::path> ardour_config_roots(const HomeEnv& home) {
    std::vector<fs::path> roots{home.home / "Library" / "Preferences", home.home / ".config"};
    const fs::path config = platform::config_home();
    // At this point the last root is the home folder's .config, so this comparison keeps the same
    // folder from being searched twice; it has to come before the next push.
    if (config != roots.back()) roots.push_back(config);
    if (home.local_app_data) roots.push_back(*home.local_app_data);
    return roots;
}

std::vector<std::pair<std::string, std::string>> recent_session_pairs(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    // The bound includes the end of the text: "a\n" gets a second pass with an empty line, which
    // is skipped, and then begin is 3 and the loop ends.
    while (begin <= text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(begin, end - begin);
        while (line.ends_with('\r')) line.remove_suffix(1);
        if (!trim_unicode(line).empty()) lines.emplace_back(line);
        begin = end + 1;
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    // Blank lines are gone before pairing, so they can't shift it: "A", "", "/x", "B" gives (A,
    // /x), and B is left without a partner.
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2) pairs.emplace_back(lines[i], lines[i + 1]);
    return pairs;
}

std::optional<RecentArdourSession> ardour_recent_session(const std::vector<fs::path>& roots) {
    NewestFile newest_list;
    for (const fs::path& root : roots) {
        std::vector<platform::FolderEntry> entries;
        platform::list_folder_entries(root, entries);
        for (const auto& entry : entries) {
            const fs::path folder = root / entry.name;
            if (!is_config_folder_name(entry.name) || !fs::is_directory(folder)) continue;
            const fs::path list = folder / kRecentFile;
            if (!is_file(list)) continue;
            newest_list.offer(list, modified_or_zero(list));
        }
    }
    if (!newest_list.path()) return std::nullopt;
    std::string text;
    if (!ignore_failure("reading Ardour's recent sessions",
                        [&] { text = read_utf8_text(*newest_list.path()).take(); })) {
        return std::nullopt;
    }
    const auto pairs = recent_session_pairs(text);
    if (pairs.empty()) return std::nullopt;
    const auto& [name, folder] = pairs.front();
    // The extension is appended to the name, not swapped in, so a session called "Mix 1.2" gives
    // "Mix 1.2.ardour" and keeps its ".2".
    const fs::path named = fs::path(folder) / (name + std::string(kSessionExtension));
    // The time reported here is that of the list, while the fallback below reports the session
    // file's own.
    if (platform::file_facts(named)) return RecentArdourSession{name, named, newest_list.time()};
    // The session was saved under another name since (a snapshot, a take).
    const NewestFile other = newest_session_in(folder);
    if (!other.path()) return std::nullopt;
    return RecentArdourSession{name, *other.path(), other.time()};
}

}  // namespace tolvane
