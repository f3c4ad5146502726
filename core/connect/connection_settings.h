#pragma once
// The small rules the connection probes share: which links the user turned
// off, where Live's User Library and the Ableton bridge are, Ardour's OSC
// port, and how names are taken from paths and matched to projects.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/index/database.h"
#include "core/model/project_meta.h"

namespace tolvane {

// On unless the setting connect.<daw> holds exactly "false"; a missing row
// or a failed read counts as on.
bool connection_enabled(Database& db, std::string_view daw);

// The setting ableton.userLibrary as stored when it holds anything but white
// space; else Documents/Ableton/User Library in `home` when it exists, else
// Music/Ableton/User Library when that exists, else the first of the two.
std::filesystem::path ableton_user_library(Database& db, const std::filesystem::path& home);

// The Ableton file bridge: bridge/ableton in the data folder.
std::filesystem::path ableton_bridge_dir(const std::filesystem::path& data_dir);

// ardour.oscPort as an unsigned 16-bit decimal (an optional "+", digits
// only); 3819 for anything else, a missing row or a failed read.
std::uint16_t ardour_osc_port(Database& db);
std::uint16_t parse_osc_port(std::string_view text);

// The file name without its last extension ("" without a file name); a name
// whose only dot leads stays whole. Bytes that are not UTF-8 become U+FFFD.
std::string file_stem_text(const std::filesystem::path& path);

// The first project whose name equals `name` trimmed, ignoring the case of
// A to Z only.
std::optional<std::pair<std::string, ProjectMeta>> find_project_by_name(
    const std::vector<std::pair<std::string, ProjectMeta>>& projects, std::string_view name);

// `text` with / \ : * ? " < > | each replaced by "-"; nothing else changes.
std::string replace_path_chars(std::string_view text);

}  // namespace tolvane
