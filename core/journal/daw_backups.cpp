/*
 * Finds a session's backups in three steps. The session's extension, or failing that its bundle,
 * settles the DAW kind; the kind then selects either a table of folder, prefix and ending rules
 * or, for Logic, a walk inside the package. Both ways append paths to one candidate list, which is
 * cleaned of the session and repeats and turned into history entries. Folders that cannot be
 * listed add nothing and do not stop the search.
 */
#include "core/journal/daw_backups.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/text.h"
#include "core/files/paths.h"
#include "core/model/daw.h"
#include "core/model/version.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// `stem` matches against the session's whole name without its extension, `base` against the part
// split_version returns as its base.
enum class Prefix { stem, base };

// One place a DAW keeps backups: folders below the session's folder, the
// name prefix, and the accepted name endings (lower case).
struct BackupRule {
    std::vector<std::string_view> folders;  // "" is the session's own folder
    Prefix prefix;
    // Owned strings, unlike the folders, which view literals: one rule builds its ending at run
    // time.
    std::vector<std::string> endings;
};

// `lower_ext` comes without its dot: "flp" gives the ending ".flp". A kind with no case here has
// no rules, so nothing is found for it.
std::vector<BackupRule> rules_for(DawKind kind, const std::string& lower_ext) {
    switch (kind) {
        case DawKind::Reaper:
            return {{{""}, Prefix::stem, {".rpp-bak"}}, {{"Backups"}, Prefix::base, {".rpp-bak", ".rpp"}}};
        case DawKind::ProTools: return {{{"Session File Backups"}, Prefix::base, {".ptx", ".ptf"}}};
        case DawKind::Ardour: return {{{""}, Prefix::stem, {".bak"}}};
        case DawKind::Ableton: return {{{"Backup"}, Prefix::base, {".als"}}};
        case DawKind::StudioPro:
            return {{{"History"}, Prefix::base, {".song", ".autosave"}}, {{""}, Prefix::stem, {".autosave"}}};
        case DawKind::Cubase: return {{{"", "Auto Saves"}, Prefix::base, {".bak"}}};
        case DawKind::FlStudio:
        case DawKind::Bitwig: return {{{"Backup", "Backups", "backup", "backups"}, Prefix::base, {"." + lower_ext}}};
        default: return {};
    }
}

bool is_regular_file_following(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool is_folder_following(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The size check comes first because the subtraction would wrap for a text shorter than the
// suffix, and substr would throw.
bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Only the entry's name is lowered here, so `prefix` and `endings` must be lower case already:
// "Song-1.BAK" becomes "song-1.bak" and passes for "song" and ".bak". An error midway keeps what
// was found before it.
void collect_files(const fs::path& folder, const std::string& prefix, const std::vector<std::string>& endings,
                   std::vector<fs::path>& out) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const auto& entry = it->path();
        if (!is_regular_file_following(entry)) continue;
        const std::string name = unicode_lower(path_to_text(entry.filename()));
        if (!starts_with(name, prefix)) continue;
        if (std::any_of(endings.begin(), endings.end(), [&](const auto& e) { return ends_with(name, e); })) {
            out.push_back(entry);
        }
    }
}

void collect_logic_backups(const fs::path& package, std::vector<fs::path>& out) {
    std::error_code ec;
    fs::directory_iterator alternatives(package / "Alternatives", ec);
    for (; !ec && alternatives != fs::directory_iterator(); alternatives.increment(ec)) {
        // A separate error code, so that an alternative without a backups folder is skipped and
        // the outer loop goes on.
        std::error_code inner_ec;
        fs::directory_iterator backups(alternatives->path() / "Project File Backups", inner_ec);
        for (; !inner_ec && backups != fs::directory_iterator(); backups.increment(inner_ec)) {
            if (is_folder_following(backups->path())) out.push_back(backups->path());
        }
    }
}

// A failed query gives 0, so the backup is still listed.
std::uint64_t size_of(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

}  // namespace

std::vector<HistoryEntry> list_daw_backups(const fs::path& session) {
    const auto folder = parent_folder(session);
    if (!folder) return {};
    auto kind = daw_from_extension(session);
    if (!kind) kind = daw_from_bundle(session);
    if (!kind) return {};

    const std::string stem = path_to_text(session.stem());
    const std::string lower_stem = unicode_lower(stem);
    const std::string lower_base = unicode_lower(split_version(stem).base);
    // An empty extension must skip nothing: substr(1) on an empty string throws.
    const std::string lower_ext =
        unicode_lower(path_to_text(session.extension()).substr(session.extension().empty() ? 0 : 1));

    std::vector<fs::path> candidates;
    if (*kind == DawKind::Logic) {
        collect_logic_backups(session, candidates);
    } else {
        for (const auto& rule : rules_for(*kind, lower_ext)) {
            const auto& prefix = rule.prefix == Prefix::stem ? lower_stem : lower_base;
            for (const auto& sub : rule.folders) {
                collect_files(sub.empty() ? *folder : *folder / sub, prefix, rule.endings, candidates);
            }
        }
    }
    std::erase_if(candidates, [&](const fs::path& p) { return p == session; });
    // unique drops only neighbouring equals, so the sort must come first. This order is by path;
    // the order by time is set at the end.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    const std::string source(daw_info(*kind).name);
    std::vector<HistoryEntry> entries;
    entries.reserve(candidates.size());
    for (const auto& candidate : candidates) {
        const auto name = file_name_of(candidate);
        // The last field is false for Logic alone, whose candidates are folders instead of files.
        entries.push_back(HistoryEntry{path_to_text(candidate), history_time_of(candidate), size_of(candidate),
                                       name ? path_to_text(*name) : std::string(), source, *kind != DawKind::Logic});
    }
    sort_newest_first(entries);
    return entries;
}

}  // namespace tolvane
