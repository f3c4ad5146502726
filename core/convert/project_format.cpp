/*
 * Answers questions about the project formats from one constant table: names, labels and
 * extensions by format, and the format for a given name or file extension. Which conversions are
 * offered is decided separately, in the switch of supported_targets.
 */
#include "core/convert/project_format.h"

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

#include "base/error.h"
#include "base/text.h"

namespace tolvane {

namespace {

struct FormatInfo {
    ProjectFormat format;
    std::string_view json_name;
    std::string_view label;
    std::string_view extension;
};

// The rows must stay in the order of the ProjectFormat enumerators, because info() uses the enum
// value as the index.
constexpr std::array<FormatInfo, 3> kFormats{{
    {ProjectFormat::Reaper, "reaper", "REAPER", "rpp"},
    {ProjectFormat::Dawproject, "dawproject", "DAWproject (Cubase, Nuendo, Studio Pro, Bitwig)", "dawproject"},
    {ProjectFormat::Ableton, "ableton", "Ableton Live", "als"},
}};

const FormatInfo& info(ProjectFormat format) { return kFormats[static_cast<std::size_t>(format)]; }

}  // namespace

std::string_view format_json_name(ProjectFormat format) { return info(format).json_name; }
std::string_view format_label(ProjectFormat format) { return info(format).label; }
std::string_view format_extension(ProjectFormat format) { return info(format).extension; }

// The match is exact and case-sensitive. The error spells out the accepted names by hand, so it
// has to change along with the table.
ProjectFormat format_from_json_name(std::string_view text) {
    for (const auto& format : kFormats) {
        if (format.json_name == text) return format.format;
    }
    throw Error(fmt::format("unknown variant `{}`, expected one of `reaper`, `dawproject`, `ableton`", text));
}

std::optional<ProjectFormat> source_format_of(const std::filesystem::path& path) {
    const std::string extension = path.extension().string();
    // The extension includes its dot, so "song." gives "." and is turned away, while "Song.ALS" is
    // looked up as "als".
    if (extension.size() < 2) return std::nullopt;
    const std::string lowered = ascii_lower(std::string_view(extension).substr(1));
    for (const auto& format : kFormats) {
        if (format.extension == lowered) return format.format;
    }
    return std::nullopt;
}

// Ableton appears as a source but not as a target.
std::vector<ProjectFormat> supported_targets(ProjectFormat source) {
    switch (source) {
        case ProjectFormat::Reaper: return {ProjectFormat::Dawproject};
        case ProjectFormat::Dawproject: return {ProjectFormat::Reaper};
        case ProjectFormat::Ableton: return {ProjectFormat::Reaper, ProjectFormat::Dawproject};
    }
    return {};
}

}  // namespace tolvane
