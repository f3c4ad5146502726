/*
 * Works out Audacity's current project from the recent-files section of its configuration. Of the
 * places where audacity.cfg may lie, the file modified last is read, and its entry with the lowest
 * number is taken as the project. If that project no longer exists on disk the result is none;
 * later entries are not tried. The time returned is the configuration's, not the project's.
 */
#include "core/connect/audacity/audacity_recent.h"

#include <charconv>
#include <limits>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/text.h"
#include "core/connect/newest_file.h"
#include "core/parse/file_bytes.h"
#include "platform/folder_listing.h"

namespace tolvane {

namespace {

namespace fs = std::filesystem;

// "file" and an unsigned 32-bit decimal (an optional "+", then digits).
std::optional<std::uint32_t> file_number(std::string_view key) {
    if (!key.starts_with("file")) return std::nullopt;
    std::string_view digits = key.substr(4);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    // The digits are checked first because the "+" is already removed: a second sign or a trailing
    // letter, as in "file1a", is refused here.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint32_t number = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Catches numbers that don't fit in 32 bits, such as "file4294967296".
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return number;
}

// Turns each doubled backslash into one and leaves a single one alone; a run of three becomes two,
// as pairs are taken from the left.
std::string single_backslashes(std::string_view value) {
    std::string result;
    for (std::size_t i = 0; i < value.size(); ++i) {
        result += value[i];
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\') ++i;
    }
    return result;
}

}  // namespace

std::optional<fs::path> recent_files_first(std::string_view config_text) {
    bool in_recent = false;
    std::optional<std::uint32_t> best_number;
    std::string best;
    std::size_t start = 0;
    while (start <= config_text.size()) {
        std::size_t end = config_text.find('\n', start);
        if (end == std::string_view::npos) end = config_text.size();
        std::string_view line = config_text.substr(start, end - start);
        // Moved on before any of the continues below, so a skipped line can't stall the loop.
        start = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = trim_unicode(line);
        if (line.starts_with('[')) {
            in_recent = ascii_iequals(line, "[RecentFiles]");
            continue;
        }
        // The split is at the first equals sign, so a path that contains one stays whole.
        const std::size_t equals = line.find('=');
        if (!in_recent || equals == std::string_view::npos) continue;
        const auto number = file_number(ascii_lower(trim_unicode(line.substr(0, equals))));
        const std::string value = single_backslashes(trim_unicode(line.substr(equals + 1)));
        // An empty value is passed over before numbers are compared; otherwise an empty "file1"
        // would beat a filled "file2".
        if (!number || value.empty()) continue;
        // The number decides, not the position: "file2" followed by "file1" gives the value of
        // "file1". On equal numbers, as with "file1" and "file01", the earlier line stays.
        if (!best_number || *number < *best_number) {
            best_number = number;
            best = value;
        }
    }
    if (!best_number) return std::nullopt;
    return fs::path(best);
}

std::optional<RecentProject> find_audacity_recent(const HomeEnv& home) {
    std::vector<fs::path> candidates = {home.home / "Library" / "Application Support" / "audacity" / "audacity.cfg",
                                        home.home / ".config" / "audacity" / "audacity.cfg",
                                        home.home / ".audacity-data" / "audacity.cfg"};
    if (home.app_data) candidates.push_back(*home.app_data / "audacity" / "audacity.cfg");
    NewestFile newest;
    for (const auto& candidate : candidates) {
        const auto facts = platform::file_facts(candidate);
        if (!facts || facts->type != platform::EntryType::File) continue;
        // Times before 1970 count as 0, which is also the lowest time the result can carry.
        newest.offer(candidate, std::max<std::int64_t>(facts->modified_secs, 0));
    }
    if (!newest.path()) return std::nullopt;
    std::string text;
    if (!ignore_failure("reading Audacity's configuration", [&] { text = read_utf8_text(*newest.path()).take(); })) {
        return std::nullopt;
    }
    const auto path = recent_files_first(text);
    if (!path) return std::nullopt;
    const auto facts = platform::file_facts(*path);
    // A folder is accepted as well as a file, so a project's path may name either.
    if (!facts || (facts->type != platform::EntryType::File && facts->type != platform::EntryType::Folder)) {
        return std::nullopt;
    }
    return RecentProject{*path, newest.time()};
}

}  // namespace tolvane
