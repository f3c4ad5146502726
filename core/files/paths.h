#pragma once
// Path rules shared by the index, the scanner, the journal and the watcher:
// lexical normalisation, comparison keys, "lies within" tests and the text
// form of a path. Nothing here touches the file system.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// Lexically normalised: repeated separators and "." steps go, a name
// followed by ".." goes, a ".." with no name before it stays (also right
// after the root). Symbolic links are not resolved.
std::filesystem::path normalize_path(const std::filesystem::path& path);

// The key two paths are compared by (and map keys are made of): the
// normalised path as text, fully lower-cased where the platform's file names
// ignore case (Windows, macOS) and unchanged where they do not (Linux).
// Never used to open files.
std::filesystem::path path_key(const std::filesystem::path& path);

// Whether `path` is `folder` or lies below it, compared component by
// component on their keys: /a/b is within /a, /ab is not.
bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& folder);

// The path as UTF-8 text; ill-formed sequences become U+FFFD.
std::string path_to_text(const std::filesystem::path& path);

// The SQL text prefix of everything below `folder`: its text without
// trailing separators, plus one "/".
std::string sql_prefix_for(const std::filesystem::path& folder);

// The folder that holds `path`: none for the empty path and for a root; the
// empty path for a bare name.
std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path);

// The file name (last component when it is a name, trailing separators
// ignored); none for "", a root or a path ending in "..".
std::optional<std::filesystem::path> file_name_of(const std::filesystem::path& path);

// Whether `text` is a full path by this machine's rules or by Windows rules
// (project files come from Windows too): a root, or a drive or share prefix.
bool is_full_path_anywhere(std::string_view text);

// Whether `relative` names a place inside a folder: no full path by either
// rule set and no ".." step. The empty text is the folder itself.
bool stays_inside_folder(std::string_view relative);

}  // namespace tolvane
