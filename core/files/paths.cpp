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
    if (outer.empty() || outer.size() > inner.size()) return false;
    for (std::size_t i = 0; i < outer.size(); ++i) {
        if (outer[i].kind != inner[i].kind) return false;
        if (outer[i].kind != platform::PathComponent::Kind::Root && outer[i].text != inner[i].text) return false;
    }
    return true;
}

std::string path_to_text(const std::filesystem::path& path) { return to_valid_utf8(path.native()); }

std::string sql_prefix_for(const std::filesystem::path& folder) {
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

}  // namespace tolvane
