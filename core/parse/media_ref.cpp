/*
 * Path helpers shared by the session readers: they decide whether a path text is absolute, join
 * relative ones onto a folder and record whether the file is on the disk. The disk checks report
 * failures as "not there" instead of throwing.
 */
#include "core/parse/media_ref.h"

#include <system_error>
#include <type_traits>

#include "base/text.h"
#include "core/files/paths.h"
#include "platform/path_rules.h"

namespace tolvane {

namespace fs = std::filesystem;

fs::path session_folder(const fs::path& session) { return parent_folder(session).value_or(fs::path(".")); }

bool path_exists(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // The error has to be tested as well: a status of unknown type, as for an unreadable path,
    // counts as existing for fs::exists.
    return !ec && fs::exists(status);
}

bool is_regular_file_path(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::status(path, ec));
}

bool is_absolute_path_text(std::string_view text) { return platform::PathRules::for_text(text).is_absolute(text); }

std::string relative_text_separators(std::string_view text, bool made_on_windows) {
    std::string result(text);
    if (text.find('\\') == std::string_view::npos || is_absolute_path_text(text)) return result;
    // A backslash is a legal character in POSIX file names, so "a/b\c" is left alone unless the
    // session was made on Windows, while "a\b" becomes "a/b".
    if (!made_on_windows && text.find('/') != std::string_view::npos) return result;
    for (char& c : result) {
        if (c == '\\') c = '/';
    }
    return result;
}

MediaRef media_ref_for(const fs::path& path) { return MediaRef{path_to_text(path), path_exists(path)}; }

MediaRef resolve_project_media(const fs::path& folder, std::string_view text) {
    if (is_absolute_path_text(text)) return media_ref_for(fs::path(text));
    if constexpr (std::is_same_v<fs::path::value_type, char>) {
        // A session names thousands of files: joining the texts as the
        // path operator would (one separator unless the folder is empty or
        // ends in one) saves splitting both paths for each.
        const std::string& base = folder.native();
        std::string joined;
        joined.reserve(base.size() + 1 + text.size());
        joined += base;
        if (!base.empty() && base.back() != fs::path::preferred_separator) joined += fs::path::preferred_separator;
        joined += text;
        // The disk is asked with the original bytes, before any repair to UTF-8, since the
        // repaired text could name another file.
        const bool exists = path_exists(fs::path(joined));
        if (!is_valid_utf8(joined)) joined = to_valid_utf8(joined);
        return MediaRef{std::move(joined), exists};
    } else {
        return media_ref_for(folder / fs::path(text));
    }
}

}  // namespace tolvane
