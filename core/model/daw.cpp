/*
 * Holds one constant table of DAW records and answers lookups against it. The table is built on
 * first use and then only read; lookups by key, extension or process name walk it in order and
 * return the first match, while lookups by kind index it directly. The public extension functions
 * all end in one search that is told which list of a record to compare, so session files and
 * bundle folders follow the same rules. Matching looks at names alone and never at the disk, so
 * the caller has to know whether it holds a file or a folder.
 */
#include "core/model/daw.h"

#include "base/json.h"
#include "base/text.h"
#include "core/files/paths.h"

namespace tolvane {

namespace {

// Lets a table row give its level as a third value. Rows that leave it out take the defaults of
// Capability, which are Full and available.
constexpr auto Partial = CapabilityLevel::Partial;

// Puts the three shared capabilities ahead of the DAW's own ones, and that order is kept as far as
// the JSON. Copying the entries out of the initializer list is enough, because their texts are
// views of string literals that live as long as the program.
std::vector<Capability> with_base(std::initializer_list<Capability> own) {
    std::vector<Capability> out{
        {"base.index", "Find and index sessions"},
        {"base.open", "Open in the right DAW"},
        {"base.watch", "Notice every save"},
    };
    out.insert(out.end(), own.begin(), own.end());
    return out;
}

// A row's position must equal the number of its DawKind, since daw_info uses the kind as an index.
// Values are positional too: after the short code come session extensions, bundle extensions,
// process names and Linux names, so an empty {} has to keep its place. Logic, for example, has {}
// and then {"logicx"}, so it is found as a bundle and never as a session file. A new kind needs a
// new enum value, a larger kDawKindCount and a row at the end.
std::array<DawInfo, kDawKindCount> build_catalog() {
    return {{
        {DawKind::Reaper,
         "reaper",
         "REAPER",
         "RPR",
         {"rpp"},
         {},
         {"reaper"},
         {"reaper"},
         with_base({
             {"read.media", "Read media references"},
             {"read.plugins", "Read plug-ins"},
             {"read.markers", "Read markers and regions"},
             {"versions.own", "REAPER's .rpp-bak and timestamped backups in the history"},
             {"live.status", "Live status in the assistant"},
             {"live.save_version", "Save new version with note"},
             {"live.import", "Drop a file onto a new track"},
             {"live.marker", "Add a marker from the assistant"},
             {"render.deliverables", "Render mixes and stems for deliverables"},
         })},
        {DawKind::ProTools,
         "pro-tools",
         "Pro Tools",
         "PT",
         {"ptx", "ptf"},
         {},
         {"pro tools"},
         {},
         with_base({
             {"read.media", "Tracks and media, while the session is open in Pro Tools", Partial},
             {"read.plugins", "Plug-ins, while the session is open in Pro Tools", Partial},
             {"versions.own", "Session File Backups in the history"},
             {"live.status", "Live status in the assistant"},
             {"live.save_version", "Save new version with note"},
             {"live.import", "Import a file into the session"},
             {"live.marker", "Create memory locations"},
             {"render.deliverables", "Bounce mixes for deliverables"},
         })},
        {DawKind::Resolve,
         "resolve",
         "DaVinci Resolve",
         "DVR",
         {"drp"},
         {},
         {"resolve"},
         {"resolve"},
         with_base({
             {"read.media", "Media paths in exported .drp files", Partial},
             {"live.status", "Live status (Studio, external scripting)"},
             {"live.save_version", "Export numbered .drp versions"},
             {"live.import", "Import files to the media pool"},
             {"live.marker", "Add timeline markers"},
         })},
        {DawKind::Audacity,
         "audacity",
         "Audacity",
         "AUD",
         {"aup3"},
         {},
         {"audacity"},
         {"audacity"},
         with_base({
             {"read.media", "Read tracks and labels"},
             {"read.markers", "Read labels"},
             {"live.status", "Which project is open; more with mod-script-pipe"},
             {"live.save_version", "Save new version (mod-script-pipe)"},
             {"live.import", "Import files as new tracks (mod-script-pipe)"},
             {"live.marker", "Add labels (mod-script-pipe)"},
         })},
        {DawKind::Ardour,
         "ardour",
         "Ardour / Mixbus",
         "ARD",
         {"ardour"},
         {},
         {"ardour", "mixbus"},
         {"ardour*", "mixbus*"},
         with_base({
             {"read.media", "Read media references"},
             {"read.plugins", "Read plug-ins"},
             {"read.markers", "Read markers and ranges"},
             {"versions.own", "Session backups (.bak) in the history", Partial},
             {"live.status", "Which session is open; save and markers over OSC"},
             {"live.marker", "Add markers over OSC"},
         })},
        {DawKind::Ableton,
         "ableton",
         "Ableton Live",
         "ALS",
         {"als"},
         {},
         {"ableton live", "live"},
         {},
         with_base({
             {"read.media", "Read samples"},
             {"read.plugins", "Read devices and plug-ins"},
             {"read.markers", "Read locators"},
             {"versions.own", "Backup folder in the history"},
             {"live.status", "Live status via a control surface script"},
             {"live.marker", "Add locators"},
             {"live.import", "Drop files onto new audio tracks (Live 12.0.5+)", Partial},
         })},
        {DawKind::StudioPro,
         "studio-pro",
         "Fender Studio Pro",
         "S1",
         {"song"},
         {},
         {"studio one", "studio pro"},
         {},
         with_base({
             {"read.media", "Read media references", Partial},
             {"versions.own", "History folder in the history"},
         })},
        {DawKind::Cubase,
         "cubase",
         "Cubase / Nuendo",
         "CPR",
         {"cpr", "npr"},
         {},
         {"cubase", "nuendo"},
         {},
         with_base({
             {"read.media", "Read media references", Partial},
             {"versions.own", ".bak and Auto Saves in the history"},
         })},
        {DawKind::Logic,
         "logic",
         "Logic Pro",
         "LGC",
         {},
         {"logicx"},
         {"logic pro"},
         {},
         with_base({
             {"read.media", "Read media, tempo and track count from the bundle", Partial},
             {"versions.own", "Project File Backups listed (restore in Logic)", Partial},
         })},
        {DawKind::FlStudio,
         "fl-studio",
         "FL Studio",
         "FLP",
         {"flp"},
         {},
         {"fl studio", "fl64"},
         {},
         with_base({
             {"read.media", "Read samples"},
             {"read.plugins", "Read plug-ins"},
             {"read.markers", "Read playlist markers", Partial},
             {"versions.own", "Backup folder in the history", Partial},
         })},
        {DawKind::Bitwig,
         "bitwig",
         "Bitwig Studio",
         "BWS",
         {"bwproject"},
         {},
         {"bitwig"},
         {"bitwig-studio", "bitwigstudio"},
         with_base({
             {"read.media", "Read media references", Partial},
             {"versions.own", "Backups folder in the history", Partial},
         })},
        {DawKind::Audition,
         "audition",
         "Adobe Audition",
         "AU",
         {"sesx"},
         {},
         {"adobe audition"},
         {},
         with_base({
             {"read.media", "Read tracks, files and effects"},
             {"read.plugins", "Read effects"},
         })},
        {DawKind::GarageBand,
         "garageband",
         "GarageBand",
         "GB",
         {},
         {"band"},
         {"garageband"},
         {},
         with_base({
             {"read.media", "Read media, tempo and track count from the bundle", Partial},
         })},
    }};
}

// Plain range test, independent of the locale and defined for negative char values, which
// std::isdigit is not.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A pattern with a space may occur anywhere; any other must start the name
// and end there or be followed by a space, a hyphen or a digit, so that
// "reaper64" is REAPER but "reaperclone" is not.
bool windows_pattern_matches(std::string_view name, std::string_view pattern) {
    // "ableton live" is found inside "ableton live 12 suite" wherever it stands. The one-word
    // pattern "live" goes on to the stricter test below, so "live 12" matches but "oliver" does
    // not, although it contains "live".
    if (pattern.find(' ') != std::string_view::npos) return name.find(pattern) != std::string_view::npos;
    if (!name.starts_with(pattern)) return false;
    if (name.size() == pattern.size()) return true;
    // In range: the name starts with the pattern and is not the same length, so at least one more
    // character follows.
    char next = name[pattern.size()];
    return next == ' ' || next == '-' || is_ascii_digit(next);
}

bool linux_name_matches(std::string_view name, std::string_view pattern) {
    // The star is cut off and the rest is a prefix, so "ardour*" accepts "ardour8" and also plain
    // "ardour". A pattern without a star must equal the whole name.
    if (pattern.ends_with('*')) return name.starts_with(pattern.substr(0, pattern.size() - 1));
    return name == pattern;
}

// The extension as the name has it: after the last dot; none without a
// dot, for a name whose only dot leads, or for an empty extension.
std::optional<std::string_view> raw_extension(std::string_view name) {
    // Only the last dot counts: "mix.v2.rpp" gives "rpp", while "song.rpp-bak" gives "rpp-bak" and
    // so is not taken for a session. ".rpp" and "mix." give nothing.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
    // A view into the caller's name, valid only as long as that text is.
    return name.substr(dot + 1);
}

// Catalogue extensions are lower-case ASCII, so comparing the raw bytes
// without regard to ASCII case is the same as comparing the lower-cased
// text, and allocates nothing (a walk asks this of every file).
std::optional<DawKind> find_by_extension(std::string_view name, std::vector<std::string_view> DawInfo::*list) {
    // `list` is a pointer to a member of DawInfo and selects the extensions to search, so one loop
    // serves files and bundles. If two records ever listed the same extension, the earlier one in
    // the catalogue would win.
    auto ext = raw_extension(name);
    if (!ext) return std::nullopt;
    for (const auto& info : daw_catalog()) {
        for (auto candidate : info.*list) {
            if (ascii_iequals(candidate, *ext)) return info.kind;
        }
    }
    return std::nullopt;
}

// Reduces the path to its final name first, so dots in folder names cannot be mistaken for an
// extension. A path without a final name gives no kind. The view handed on points into `name`,
// which outlives the call, and the result is a plain value.
std::optional<DawKind> find_by_extension(const std::filesystem::path& path,
                                         std::vector<std::string_view> DawInfo::*list) {
    auto name = file_name_of(path);
    if (!name) return std::nullopt;
    return find_by_extension(std::string_view(name->native()), list);
}

}  // namespace

// The local static is initialised once, on the first call, even when several threads arrive
// together. Callers share that one table, so references and views taken from it remain usable
// while the program runs.
const std::array<DawInfo, kDawKindCount>& daw_catalog() {
    static const std::array<DawInfo, kDawKindCount> catalog = build_catalog();
    return catalog;
}

// Relies on the table being in kind order. at() throws std::out_of_range for a value outside the
// enum, such as a stored byte of 13 cast to DawKind, instead of reading past the table.
const DawInfo& daw_info(DawKind kind) { return daw_catalog().at(static_cast<std::size_t>(kind)); }

// Letter case counts, so "Reaper" gives nothing. Nor does "garage-band", which is a catalogue id
// and not a key; the key is "garageband".
std::optional<DawKind> daw_from_key(std::string_view key) {
    for (const auto& info : daw_catalog()) {
        if (info.key == key) return info.kind;
    }
    return std::nullopt;
}

std::string_view daw_key(DawKind kind) { return daw_info(kind).key; }

// Only for what the front end reads; anything that goes back through daw_from_key needs daw_key
// instead.
std::string_view daw_catalog_id(DawKind kind) {
    return kind == DawKind::GarageBand ? std::string_view("garage-band") : daw_key(kind);
}

// A file name may hold bytes that are not UTF-8, so the extension is made valid before it is
// returned as text. The result is a string of its own, because the view it comes from ends with
// `name`.
std::optional<std::string> lower_extension(const std::filesystem::path& path) {
    auto name = file_name_of(path);
    if (!name) return std::nullopt;
    auto ext = raw_extension(name->native());
    if (!ext) return std::nullopt;
    return ascii_lower(to_valid_utf8(*ext));
}

std::optional<DawKind> daw_from_extension(const std::filesystem::path& path) {
    return find_by_extension(path, &DawInfo::extensions);
}

std::optional<DawKind> daw_from_bundle(const std::filesystem::path& path) {
    return find_by_extension(path, &DawInfo::bundle_extensions);
}

// Expects a final name without folders. Given "dir/.rpp", the dot would no longer be the first
// character and "rpp" would count as an extension.
std::optional<DawKind> daw_from_file_name(std::string_view name) {
    return find_by_extension(name, &DawInfo::extensions);
}

std::optional<DawKind> daw_from_bundle_name(std::string_view name) {
    return find_by_extension(name, &DawInfo::bundle_extensions);
}

// Works in two passes: the process patterns of all DAWs first, then the Linux names, the latter
// only for names that had no ".exe". "bitwig-studio" already matches in the first pass, as a
// hyphen follows "bitwig"; "bitwigstudio" fails there and is found in the second.
std::optional<DawKind> daw_from_process_name(std::string_view raw) {
    // Lower-cased before anything is compared, because the patterns and the ".exe" test are in
    // lower case.
    std::string name = ascii_lower(trim_unicode(raw));
    bool windows_executable = name.size() >= 4 && name.ends_with(".exe");
    if (windows_executable) name.resize(name.size() - 4);
    for (const auto& info : daw_catalog()) {
        for (auto pattern : info.process_names) {
            if (windows_pattern_matches(name, pattern)) return info.kind;
        }
    }
    // A Windows name ends here, so "bitwigstudio.exe" gives nothing. The empty name, which ".exe"
    // alone also leaves, has nothing to match.
    if (windows_executable || name.empty()) return std::nullopt;
    for (const auto& info : daw_catalog()) {
        for (auto pattern : info.linux_process_names) {
            if (linux_name_matches(name, pattern)) return info.kind;
        }
    }
    return std::nullopt;
}

std::string_view capability_level_text(CapabilityLevel level) {
    return level == CapabilityLevel::Partial ? "partial" : "full";
}

// The level is written as a word, so the JSON does not depend on the enum's numbers.
void to_json(Json& out, const Capability& capability) {
    out = Json::object();
    out["key"] = capability.key;
    out["label"] = capability.label;
    out["level"] = capability_level_text(capability.level);
    out["available"] = capability.available;
}

// "id" and "key" differ for GarageBand only. The Linux process names are left out, and each
// capability is written by the overload above.
void to_json(Json& out, const DawInfo& info) {
    out = Json::object();
    out["id"] = daw_catalog_id(info.kind);
    out["key"] = info.key;
    out["name"] = info.name;
    out["short"] = info.short_code;
    out["extensions"] = info.extensions;
    out["bundleExtensions"] = info.bundle_extensions;
    out["processNames"] = info.process_names;
    out["capabilities"] = info.capabilities;
}

}  // namespace tolvane
