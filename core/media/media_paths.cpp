/*
 * Gives the media code its path comparisons, on keys for lookup and ordering and on components for
 * re-basing a path from one folder to another.
 */
#include "core/media/media_paths.h"

#include <algorithm>

#include "core/files/paths.h"
#include "core/parse/media_ref.h"

namespace tolvane {

namespace fs = std::filesystem;

std::string media_key(const fs::path& path) { return path_key(path).native(); }

bool key_within(std::string_view key, std::string_view folder_key) {
    // An empty folder key holds nothing. The separator test below keeps "/a/bc" out of "/a/b",
    // which the prefix test alone would let in.
    if (folder_key.empty() || !key.starts_with(folder_key)) return false;
    if (key.size() == folder_key.size()) return true;
    // Keys carry no trailing separator except a bare root ("/").
    return folder_key.back() == fs::path::preferred_separator ||
           key[folder_key.size()] == fs::path::preferred_separator;
}

bool key_less(std::string_view a, std::string_view b) {
    // Other characters are shifted up by one so that rank 0 is the separator's alone. With "/" as
    // separator, "a/b" sorts before "a-b", although "-" has the lower character code.
    const auto rank = [](char c) { return c == fs::path::preferred_separator ? 0 : static_cast<unsigned char>(c) + 1; };
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return rank(a[i]) < rank(b[i]);
    }
    return a.size() < b.size();
}

fs::path resolve_media_path(const fs::path& base, std::string_view reference) {
    if (is_absolute_path_text(reference)) return fs::path(reference);
    return base / fs::path(reference);
}

std::optional<fs::path> below_as_written(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f) {
        // A trailing separator leaves an empty last element: it adds nothing.
        if (f->empty() && std::next(f) == folder.end()) break;
        if (p == path.end() || *p != *f) return std::nullopt;
        ++p;
    }
    fs::path rest;
    for (; p != path.end(); ++p) {
        // Empty elements, such as the one a trailing separator leaves, are dropped, so a path
        // equal to the folder gives an empty rest, not none.
        if (!p->empty()) rest /= *p;
    }
    return rest;
}

std::string text_relative_if_within(const fs::path& path, const fs::path& base) {
    if (!path_is_within(path, base)) return path_to_text(path);
    const fs::path normal = normalize_path(path);
    const fs::path normal_base = normalize_path(base);
    if (normal_base.empty()) return path_to_text(normal);
    return path_to_text(normal.lexically_relative(normal_base));
}

}  // namespace tolvane
