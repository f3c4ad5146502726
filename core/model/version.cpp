#include "core/model/version.h"

#include <fmt/format.h>

#include "base/error.h"
#include "base/regex.h"
#include "base/text.h"
#include "core/files/copy.h"
#include "core/files/paths.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

struct VersionPattern {
    Regex regex{"(?i)^(?P<base>.*?)[ _\\-.]+v(?P<n>\\d{1,4})$"};
    std::size_t base = regex.group_index("base");
    std::size_t number = regex.group_index("n");
};

// Compiled once, on first use, by whichever thread comes first.
const VersionPattern& version_pattern() {
    static const VersionPattern pattern;
    return pattern;
}

// A number of ASCII digits; none when any other character is there.
std::optional<std::uint32_t> ascii_number(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value;
}

struct NameParts {
    std::string stem;
    std::string extension;  // without the dot; empty when there is none
};

// Stem and extension of the file name of `path` as text: the extension
// follows the last dot unless that dot leads the name.
std::optional<NameParts> name_parts(const fs::path& path) {
    auto name = file_name_of(path);
    if (!name) return std::nullopt;
    std::string text = path_to_text(*name);
    std::size_t dot = text.rfind('.');
    if (dot == std::string::npos || dot == 0) return NameParts{text, ""};
    return NameParts{text.substr(0, dot), text.substr(dot + 1)};
}

// The next version number of `base` among the entries of `folder`; throws
// Error when the folder cannot be listed.
std::uint32_t next_number_in(const fs::path& folder, const std::string& base) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) throw Error::system(ec);
    std::uint32_t highest = 0;
    // An entry that cannot be read ends the listing early; what was seen counts.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        auto parts = name_parts(it->path().filename());
        if (!parts || parts->stem.empty()) continue;
        VersionSplit split = split_version(parts->stem);
        if (split.version && split.base.size() == base.size() && ascii_iequals(split.base, base)) {
            highest = std::max(highest, *split.version);
        }
    }
    return highest + 1;
}

std::string sought_base(const fs::path& reference) {
    auto parts = name_parts(reference);
    return split_version(parts ? parts->stem : std::string()).base;
}

}  // namespace

VersionSplit split_version(std::string_view raw) {
    const std::string stem = to_valid_utf8(raw);
    const auto& pattern = version_pattern();
    if (auto m = pattern.regex.match(stem)) {
        std::string base(trim_unicode(*m->group(pattern.base)));
        if (!base.empty()) return {std::move(base), ascii_number(*m->group(pattern.number))};
    }
    return {std::string(trim_unicode(stem)), std::nullopt};
}

std::string version_file_name(std::string_view base, std::uint32_t number, std::string_view extension) {
    // No dot without an extension: "Song_v001." would lose its dot on Windows.
    if (extension.empty()) return fmt::format("{}_v{:03}", base, number);
    return fmt::format("{}_v{:03}.{}", base, number, extension);
}

fs::path next_version_path(const fs::path& source, const fs::path& reference) {
    auto folder = parent_folder(reference);
    if (!folder) throw Error("No folder");
    auto parts = name_parts(reference);
    std::string extension = parts ? parts->extension : std::string();
    std::string base = sought_base(reference);
    std::uint32_t number = next_number_in(*folder, base);
    fs::path target = *folder / version_file_name(base, number, extension);

    auto already_exists = [&] { return Error(fmt::format("{} already exists", path_to_text(target))); };
    std::error_code ec;
    if (fs::exists(fs::symlink_status(target, ec))) throw already_exists();
    try {
        copy_file_exclusive(source, target);
    } catch (const Error&) {
        // The exclusive copy removes what it made itself, so anything there
        // now was put there by someone else meanwhile.
        if (fs::exists(fs::symlink_status(target, ec))) throw already_exists();
        throw;
    }
    return target;
}

std::string next_version_name(const fs::path& folder, std::string_view base) {
    std::uint32_t number = 1;
    try {
        number = next_number_in(folder, std::string(base));
    } catch (const Error&) {
        // An unreadable folder counts as empty.
    }
    return version_file_name(base, number, "");
}

std::pair<fs::path, std::uint32_t> next_version_path_with_ext(const fs::path& reference, std::string_view extension) {
    fs::path folder = parent_folder(reference).value_or(fs::path());
    std::string base = sought_base(reference);
    std::uint32_t number = 1;
    try {
        number = next_number_in(folder, base);
    } catch (const Error&) {
        // An unreadable folder counts as empty.
    }
    return {folder / version_file_name(base, number, extension), number};
}

}  // namespace tolvane
