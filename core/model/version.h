#pragma once
// Numbered versions of a session: reading the number out of a name, and
// choosing the name of the next version in a folder (Song_v001.rpp, ...).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tolvane {

struct VersionSplit {
    std::string base;
    std::optional<std::uint32_t> version;

    bool operator==(const VersionSplit&) const = default;
};

// Splits a file stem into its base and version: "Song - V12" is ("Song", 12).
// The version is a run of separators (blank, "_", "-", "."), the letter v in
// either case and one to four digits at the end; digits of other scripts
// match but give no number. Without a version the base is the whole stem,
// trimmed. Never fails.
VersionSplit split_version(std::string_view stem);

// The file name of version `number`: base, "_v", at least three digits, and
// "." with the extension when there is one.
std::string version_file_name(std::string_view base, std::uint32_t number, std::string_view extension);

// Copies `source` to the next free version name beside `reference`, one
// above the highest version of the reference's base among all entries of its
// folder (whatever their extension; bases compared ignoring ASCII case), with
// the reference's extension. The copy is created exclusively. Fails with
// "No folder" when the reference has none, "{path} already exists" when the
// name is taken, or the file system's error of listing the folder or copying.
std::filesystem::path next_version_path(const std::filesystem::path& source, const std::filesystem::path& reference);

// The file name, without extension, of the next version of `base` in
// `folder`: one above the highest version of that base (ASCII case ignored)
// among all entries, whatever their extension ("Intro_v008"). An unreadable
// or missing folder counts as empty; never fails.
std::string next_version_name(const std::filesystem::path& folder, std::string_view base);

// The path and number the next version of `reference` would have with
// extension `extension`. Creates nothing and never fails: an unreadable
// folder counts as empty.
std::pair<std::filesystem::path, std::uint32_t> next_version_path_with_ext(const std::filesystem::path& reference,
                                                                           std::string_view extension);

}  // namespace tolvane
