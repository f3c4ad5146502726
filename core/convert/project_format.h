#pragma once
// The formats conversions read and write, and which pairs are supported.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace tolvane {

enum class ProjectFormat { Reaper, Dawproject, Ableton };

std::string_view format_json_name(ProjectFormat format);  // "reaper", "dawproject", "ableton"
std::string_view format_label(ProjectFormat format);      // "REAPER", …
std::string_view format_extension(ProjectFormat format);  // "rpp", "dawproject", "als"

// The format named by `text`; throws Error "unknown variant `x`, expected
// one of `reaper`, `dawproject`, `ableton`" for any other text.
ProjectFormat format_from_json_name(std::string_view text);

// The format whose extension equals the path's, ignoring ASCII case; none
// for other extensions and for a path without one.
std::optional<ProjectFormat> source_format_of(const std::filesystem::path& path);

// What `source` converts to, in the order offered to the user.
std::vector<ProjectFormat> supported_targets(ProjectFormat source);

}  // namespace tolvane
