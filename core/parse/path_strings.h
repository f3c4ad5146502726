#pragma once
// Media paths written as text inside binary project files (Cubase, Bitwig,
// Resolve archives, Logic project data): finding them in 8-bit and UTF-16LE
// runs, and resolving them to media references.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/parse/parsed_session.h"

namespace tolvane {

enum class PathPattern {
    AudioFiles = 0,  // names ending in an audio extension
    MediaFiles = 1,  // audio or video extensions
};

// Ordered byte for byte, without repeats.
using FoundPathSet = std::set<std::string>;

// The regular expression a pattern stands for: a run of 1 to 400 printable
// characters (U+0020 to U+007E, U+0080 to U+00FF, letter case ignored),
// lazily, then "." and an extension, then a word boundary. Matched over raw
// bytes: ill-formed UTF-8 never matches.
std::string path_pattern_source(PathPattern pattern);

// The spans [begin, end) of the pattern's leftmost, non-overlapping matches,
// exactly as the regular expression gives them, found in one pass: the
// extensions are searched first and each run is measured backwards from
// its extension, so input without extensions costs no more than a search.
std::vector<std::pair<std::size_t, std::size_t>> path_pattern_matches(std::string_view data, PathPattern pattern);

// The UTF-16LE text runs of binary data as UTF-8, each followed by one NUL:
// units U+0020 to U+D7FF, at least 5 in a row, first those at even offsets,
// then those at odd ones; a run still open at the end of the data is dropped.
std::string extract_utf16_strings(std::string_view data);

// Path texts found in the data itself and in its UTF-16 runs.
FoundPathSet find_path_strings(std::string_view data, PathPattern pattern);

// Calls `visit` with each match, in order, of the path-run pattern: a drive
// ("C:\" or "C:/") or one of "/Users/", "/Volumes/", "/home/", "/media/",
// "/mnt/", then 1 to 300 printable characters; first over the raw bytes,
// then over the UTF-16 runs.
void for_each_path_run(std::string_view data, const std::function<void(std::string_view)>& visit);

// Media references of found path texts: an absolute text (or one whose
// second character is ":") as it stands; a relative one looked up in the
// search folders in order, as written (backslashes made slashes) and then by
// its file name, the first regular file winning; found nowhere, the
// fallback folder joined with the file name (missing), or nothing without one.
std::vector<MediaRef> resolve_path_strings(const FoundPathSet& found,
                                           const std::vector<std::filesystem::path>& search_folders,
                                           const std::optional<std::filesystem::path>& fallback_folder);

// One text field of an FL Studio project: UTF-16LE when its byte count is
// even and at least half its units have a zero high byte, else UTF-8; NULs
// at the end removed.
std::string decode_flp_text(std::string_view bytes);

}  // namespace tolvane
