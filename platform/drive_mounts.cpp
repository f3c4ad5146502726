#include "platform/drive_mounts.h"

#include <array>
#include <vector>

#include "platform/path_rules.h"

namespace tolvane::platform {

namespace {

// The fixed places where desktops mount removable and network drives.
constexpr std::array<std::string_view, 3> kDrivePlaces = {"/media", "/run/media", "/mnt"};

// Undoes the octal escapes of a mount table field ("\040" is a blank).
std::string unescape_field(std::string_view field) {
    const auto octal = [&](std::size_t at) { return at < field.size() && field[at] >= '0' && field[at] <= '7'; };
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += field[i];
    }
    return out;
}

// The mount points of a table: the second field of every line that is not
// blank or a comment, when it is a full path.
std::vector<std::string> mount_points(std::string_view table) {
    const PathRules rules = PathRules::posix();
    std::vector<std::string> points;
    while (!table.empty()) {
        const auto end = table.find('\n');
        std::string_view line = table.substr(0, end);
        table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
        std::vector<std::string_view> fields;
        for (std::size_t at = 0; at < line.size();) {
            while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
            const std::size_t start = at;
            while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\r') ++at;
            if (at > start) fields.push_back(line.substr(start, at - start));
        }
        if (fields.size() < 2 || fields[0].starts_with('#')) continue;
        std::string point = unescape_field(fields[1]);
        if (rules.is_absolute(point)) points.push_back(rules.normalize(point));
    }
    return points;
}

// Whether `path` is `folder` or lies below it; both normalised.
bool at_or_below(std::string_view path, std::string_view folder) {
    if (folder == "/") return true;
    return path == folder || (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

}  // namespace

bool unmounted_drive_place(std::string_view folder, const MountTables& tables) {
    const PathRules rules = PathRules::posix();
    if (!rules.is_absolute(folder)) return false;
    const std::string where = rules.normalize(folder);
    std::vector<std::string> places(kDrivePlaces.begin(), kDrivePlaces.end());
    for (auto& point : mount_points(tables.fstab)) {
        if (point != "/") places.push_back(std::move(point));  // the system's own disk is no drive
    }
    const std::vector<std::string> mounted = mount_points(tables.mounts);
    for (const auto& place : places) {
        if (!at_or_below(where, place)) continue;
        bool something_mounted = false;
        for (const auto& point : mounted) {
            something_mounted = something_mounted || (at_or_below(point, place) && at_or_below(where, point));
        }
        if (!something_mounted) return true;
    }
    return false;
}

bool unmounted_drive_place(const std::filesystem::path& folder) {
    return unmounted_drive_place(std::string_view(folder.native()), read_mount_tables());
}

}  // namespace tolvane::platform
