#pragma once
// How the media code names and compares paths: comparison keys as text,
// "lies under" on keys, and resolving a session's media reference.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// The comparison key of a path (path_key) as text.
std::string media_key(const std::filesystem::path& path);

// Whether the key `key` is `folder_key` or lies below it, component by
// component (both already keys).
bool key_within(std::string_view key, std::string_view folder_key);

// Component-wise order of two keys: a separator sorts before any other
// character, so a folder's key comes right before everything below it.
bool key_less(std::string_view a, std::string_view b);

// The path a reference names: an absolute reference (a Windows one
// included) as written, any other joined onto `base`. Nothing is normalised
// and the disk is not asked.
std::filesystem::path resolve_media_path(const std::filesystem::path& base, std::string_view reference);

// The components of `path` below `folder` when `path` begins with every
// component of `folder`, compared as written (no normalising, no case
// folding); none otherwise.
std::optional<std::filesystem::path> below_as_written(const std::filesystem::path& path,
                                                      const std::filesystem::path& folder);

// `path` relative to `base` when it lies in or below it (component by
// component, after lexical normalising), else the whole of `path`, as text.
std::string text_relative_if_within(const std::filesystem::path& path, const std::filesystem::path& base);

}  // namespace tolvane
