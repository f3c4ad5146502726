/*
 * Answers questions about paths from their text, by handing the native string to PathRules and
 * wrapping the result again. Comparisons go through the key, so spelling differences that
 * normalising removes don't count. The two checks for foreign text apply both the native and the
 * Windows rules, and stays_inside_folder builds on is_full_path_anywhere.
 */
#include "core/files/paths.h"

#include "base/text.h"
#include "platform/path_rules.h"

namespace tolvane {

using platform::PathRules;

std::filesystem::path normalize_path(const std::filesystem::path& path) {
    return std::filesystem::path(PathRules::native().normalize(path.native()));
}

std::filesystem::path path_key(const std::filesystem::path& path) {
    return std::filesystem::path(PathRules::native().key(path.native()));
}

bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const auto rules = PathRules::native();
    auto inner = rules.components(rules.key(path.native()));
    auto outer = rules.components(rules.key(folder.native()));
    // An empty folder contains nothing here, and a folder with more components than the path can't
    // hold it. For /a/b in /a, the two outer components are compared with the first two of three.
    if (outer.empty() || outer.size() > inner.size()) return false;
    for (std::size_t i = 0; i < outer.size(); ++i) {
        if (outer[i].kind != inner[i].kind) return false;
        // Roots match by kind alone, since their text may be spelled with different separators.
        if (outer[i].kind != platform::PathComponent::Kind::Root && outer[i].text != inner[i].text) return false;
    }
    return true;
}

std::string path_to_text(const std::filesystem::path& path) { return to_valid_utf8(path.native()); }

std::string sql_prefix_for(const std::filesystem::path& folder) {
    // The closing separator keeps /a/bc out of the prefix for /a/b. The root "/" is stripped to
    // nothing and gets its separator back.
    const auto rules = PathRules::native();
    std::string text = path_to_text(folder);
    while (!text.empty() && rules.is_separator(text.back())) text.pop_back();
    text += rules.preferred_separator();
    return text;
}

std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path) {
    auto parent = PathRules::native().parent(path.native());
    if (!parent) return std::nullopt;
    return std::filesystem::path(*parent);
}

std::optional<std::filesystem::path> file_name_of(const std::filesystem::path& path) {
    auto name = PathRules::native().file_name(path.native());
    if (!name) return std::nullopt;
    return std::filesystem::path(*name);
}

namespace {

using platform::PathComponent;

// A root, a drive or share prefix, by one rule set.
bool has_root_or_prefix(const PathRules& rules, std::string_view text) {
    // The component loop is still needed after this test: "C:x" has a drive prefix but neither a
    // root nor an absolute form.
    if (rules.has_root(text) || rules.is_absolute(text)) return true;
    for (const auto& component : rules.components(text)) {
        if (component.kind == PathComponent::Kind::Root || component.kind == PathComponent::Kind::Prefix) return true;
    }
    return false;
}

bool has_parent_step(const PathRules& rules, std::string_view text) {
    for (const auto& component : rules.components(text)) {
        if (component.kind == PathComponent::Kind::Parent) return true;
    }
    return false;
}

}  // namespace

bool is_full_path_anywhere(std::string_view text) {
    return has_root_or_prefix(PathRules::native(), text) || has_root_or_prefix(PathRules::windows(), text);
}

bool stays_inside_folder(std::string_view relative) {
    // Both rule sets must agree: on Linux "a\..\b" is one plain name, but by Windows rules it
    // contains a parent step.
    return !is_full_path_anywhere(relative) && !has_parent_step(PathRules::native(), relative) &&
           !has_parent_step(PathRules::windows(), relative);
}

}  // namespace tolvane
