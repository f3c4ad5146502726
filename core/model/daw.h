#pragma once
// The thirteen DAW kinds, their static catalogue, and recognising a DAW from
// a session file, a bundle folder or a running process.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"

namespace tolvane {

// The ordinal is the stored byte and the catalogue order: never reorder.
enum class DawKind : std::uint8_t {
    Reaper = 0,
    ProTools = 1,
    Resolve = 2,
    Audacity = 3,
    Ardour = 4,
    Ableton = 5,
    StudioPro = 6,
    Cubase = 7,
    Logic = 8,
    FlStudio = 9,
    Bitwig = 10,
    Audition = 11,
    GarageBand = 12,
};

inline constexpr std::size_t kDawKindCount = 13;

enum class CapabilityLevel : std::uint8_t { Full, Partial };

// One thing the program can do for a DAW.
struct Capability {
    std::string_view key;    // "base.index", "live.marker", ...
    std::string_view label;  // shown to the user
    CapabilityLevel level = CapabilityLevel::Full;
    bool available = true;
};

struct DawInfo {
    DawKind kind;
    std::string_view key;                             // what the index, templates and commands carry
    std::string_view name;                            // display name
    std::string_view short_code;                      // two- or three-letter code
    std::vector<std::string_view> extensions;         // session files, lower case, no dot
    std::vector<std::string_view> bundle_extensions;  // session bundle folders
    // Patterns of Windows process names (also what the front end is shown).
    std::vector<std::string_view> process_names;
    // Executable names of the Linux builds; a trailing "*" matches any
    // continuation. Tried only for names without ".exe".
    std::vector<std::string_view> linux_process_names;
    std::vector<Capability> capabilities;
};

// Thirteen records in kind order; constants of the program.
const std::array<DawInfo, kDawKindCount>& daw_catalog();
const DawInfo& daw_info(DawKind kind);

// The kind whose key equals `key` byte for byte.
std::optional<DawKind> daw_from_key(std::string_view key);
std::string_view daw_key(DawKind kind);
// The identifier the front end's catalogue uses: the key, except
// "garage-band" for GarageBand.
std::string_view daw_catalog_id(DawKind kind);

// The extension of the file name (after the last dot; none without a dot,
// for a name whose only dot leads, or for an empty extension) as text,
// lower-cased in ASCII only.
std::optional<std::string> lower_extension(const std::filesystem::path& path);

// The kind of a session file, from its extension.
std::optional<DawKind> daw_from_extension(const std::filesystem::path& path);
// The kind of a session bundle folder (Logic, GarageBand), from its extension.
std::optional<DawKind> daw_from_bundle(const std::filesystem::path& path);
// The same from a final name alone (as the file system has it), for walks
// that have the name and not yet a path.
std::optional<DawKind> daw_from_file_name(std::string_view name);
std::optional<DawKind> daw_from_bundle_name(std::string_view name);
// The kind of DAW a process is, from its executable name (Windows names such
// as "REAPER.exe" and Linux names such as "ardour8").
std::optional<DawKind> daw_from_process_name(std::string_view name);

std::string_view capability_level_text(CapabilityLevel level);  // "full" or "partial"
// {key, label, level, available}
void to_json(Json& out, const Capability& capability);
// {id, key, name, short, extensions, bundleExtensions, processNames, capabilities}
void to_json(Json& out, const DawInfo& info);

}  // namespace tolvane
