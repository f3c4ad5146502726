/*
 * Turns stored settings, folders and names into values the connection code can use directly. A
 * setting that is missing, unreadable or malformed falls back to a default instead of failing. The
 * name helpers work on text alone, without the database or the disk.
 */
#include "core/connect/connection_settings.h"

#include <charconv>

#include "base/diagnostics.h"
#include "base/text.h"
#include "core/files/paths.h"
#include "core/index/settings.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// The stored value of `key`; none for a missing row or a failed read.
std::optional<std::string> setting_or_none(Database& db, std::string_view key) {
    std::optional<std::string> value;
    ignore_failure("reading a connection setting", [&] { value = get_setting(db, key); });
    return value;
}

// An error while looking counts as not there.
bool path_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

}  // namespace

bool connection_enabled(Database& db, std::string_view daw) {
    return setting_switch_on(db, std::string(kSettingConnectPrefix) + std::string(daw));
}

fs::path ableton_user_library(Database& db, const fs::path& home) {
    if (const auto stored = setting_or_none(db, kSettingAbletonUserLibrary)) {
        // Trimming only decides whether anything was stored; the path keeps its outer spaces.
        if (!trim_unicode(*stored).empty()) return fs::path(*stored);
    }
    const fs::path documents = home / "Documents" / "Ableton" / "User Library";
    if (path_exists(documents)) return documents;
    const fs::path music = home / "Music" / "Ableton" / "User Library";
    if (path_exists(music)) return music;
    // Neither folder exists here, so callers must not take the returned path as proof of one.
    return documents;
}

fs::path ableton_bridge_dir(const fs::path& data_dir) { return data_dir / "bridge" / "ableton"; }

// "+3819" gives 3819 and "0" gives 0, while "-1", "80x", "3819 " and "65536" give the default. The
// plus is removed by hand because from_chars does not accept it, and only one is.
std::uint16_t parse_osc_port(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return kDefaultArdourOscPort;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses digits followed by anything else, which from_chars alone would accept.
    if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return kDefaultArdourOscPort;
    return static_cast<std::uint16_t>(value);
}

std::uint16_t ardour_osc_port(Database& db) {
    const std::optional<std::string> value = setting_or_none(db, kSettingArdourOscPort);
    return value ? parse_osc_port(*value) : kDefaultArdourOscPort;
}

// "song.v2.rpp" gives "song.v2"; a path ending in a separator gives "".
std::string file_stem_text(const fs::path& path) {
    if (!path.has_filename()) return {};
    return to_valid_utf8(path.stem().string());
}

// Only the wanted name is trimmed. With duplicates the earliest in the list wins, and the caller
// gets a copy.
std::optional<std::pair<std::string, ProjectMeta>> find_project_by_name(
    const std::vector<std::pair<std::string, ProjectMeta>>& projects, std::string_view name) {
    const std::string_view wanted = trim_unicode(name);
    for (const auto& project : projects) {
        if (ascii_iequals(project.second.name, wanted)) return project;
    }
    return std::nullopt;
}

std::string replace_path_chars(std::string_view text) {
    std::string out(text);
    // Each replaced character is one ASCII byte, so the length stays and UTF-8 sequences are not
    // broken: "a/b: c?" becomes "a-b- c-".
    for (char& c : out) {
        if (std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) c = '-';
    }
    return out;
}

}  // namespace tolvane
