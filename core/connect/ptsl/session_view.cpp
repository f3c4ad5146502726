/*
 * Collects the tracks, media files, plug-ins and markers of the open session from three commands
 * and writes them as JSON. The track list is required and its errors reach the caller, while the
 * other two commands only leave their part empty when they fail. JSON replies are read through
 * lookups that give null for a missing member or a wrong type. The session text is read line by
 * line: a header line selects a section, and the rows after it go to that section's reader until
 * the next header.
 */
#include "core/connect/ptsl/session_view.h"

#include <limits>
#include <optional>

#include "base/json.h"
#include "base/text.h"
#include "core/connect/ptsl/ptsl_catalogue.h"
#include "core/connect/ptsl/ptsl_driver.h"

namespace tolvane::ptsl {

namespace {

// Gives null for anything but an object, so lookups can be chained without checking each level.
// The pointer is valid only as long as the object it leads into.
const PtslJson* find_member(const PtslJson& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const PtslJson* array_member(const PtslJson& object, const char* key) {
    const PtslJson* value = find_member(object, key);
    return value && value->is_array() ? value : nullptr;
}

// Removes the prefix as often as it stands at the start: "TT_TT_Audio" becomes "Audio". The prefix
// must not be empty, or the loop would never end.
std::string strip_repeated(std::string text, std::string_view prefix) {
    std::size_t at = 0;
    while (std::string_view(text).substr(at).starts_with(prefix)) at += prefix.size();
    return text.substr(at);
}

std::string track_kind(const PtslJson* type) {
    std::string kind;
    if (type && type->is_string()) kind = type->get<std::string>();
    if (type && type->is_number()) kind = type->dump();
    // "TT_" goes first, then "TType_", so "TT_TType_Audio" ends as "Audio". A numeric type has
    // neither and stays as its digits.
    return strip_repeated(strip_repeated(std::move(kind), "TT_"), "TType_");
}

// An attribute that Pro Tools reports as a flag, a number (2 and above is
// set) or a state name.
bool attribute_set(const PtslJson* value) {
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number_unsigned()) return value->get<std::uint64_t>() >= 2;
    if (value->is_number_integer()) return value->get<std::int64_t>() >= 2;
    if (value->is_string()) {
        const auto& text = value->get_ref<const std::string&>();
        // Searched anywhere in the text, so a state name with a prefix in front counts too.
        return text.find("SetExplicitly") != std::string::npos || text.find("SetImplicitly") != std::string::npos;
    }
    return false;
}

// An unsigned 32-bit decimal number with at most one leading "+".
std::optional<std::uint32_t> instance_count(std::string_view text) {
    // "+3" gives 3. "++3" fails at the second sign, and "+" alone leaves an empty text and gives
    // none.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
        // Leaving as soon as 32 bits are exceeded keeps the 64-bit sum from overflowing on long
        // digit strings.
        if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(n);
}

// Returns at least one field, even for an empty line, so the row readers may call front() and
// back(). Empty columns are kept, because the readers find values by position: "A", tab, tab, "B"
// gives three fields.
std::vector<std::string> row_fields(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const auto tab = line.find('\t', start);
        // Without a further tab the count is very large, and substr cuts it at the end of the
        // line.
        fields.emplace_back(trim_unicode(line.substr(start, tab - start)));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    return fields;
}

enum class Section { none, plugins, markers };

// A header line switches the section; none for a row.
std::optional<Section> header_section(std::string_view line) {
    // Spaces and letter case are dropped first, so a spaced-out title such as "M A R K E R S  L I
    // S T I N G" compares as "MARKERSLISTING".
    const std::string key = unicode_upper(remove_unicode_white_space(line));
    if (key.starts_with("PLUG-INSLISTING")) return Section::plugins;
    if (key.starts_with("MARKERSLISTING") || key.starts_with("MEMORYLOCATIONS")) return Section::markers;
    // Must follow the two tests above, since their titles can end in "LISTING" as well. Other
    // listings answer Section::none, which stops rows from being read; that differs from the empty
    // optional below, which leaves the section as it is.
    if (key.ends_with("LISTING") || key.starts_with("TRACKNAME:")) return Section::none;
    return std::nullopt;
}

void read_plugin_row(const std::vector<std::string>& fields, std::vector<ProToolsPlugin>& plugins) {
    // Skips the row of column titles and lines without a second column, so fields[1] exists below.
    if (ascii_iequals(fields.front(), "MANUFACTURER") || fields.size() == 1) return;
    ProToolsPlugin plugin;
    plugin.manufacturer = fields[0];
    plugin.name = fields[1];
    if (fields.size() >= 3) plugin.version = fields[2];
    if (fields.size() >= 4) plugin.format = fields[3];
    // The count is taken from the last column, however many there are. Text that is not a plain
    // number counts as one instance.
    plugin.instances = instance_count(fields.back()).value_or(1);
    plugins.push_back(std::move(plugin));
}

void read_marker_row(const std::vector<std::string>& fields, std::vector<std::string>& markers) {
    // Skips the column titles and rows too short to hold a marker.
    if (fields.front() == "#" || fields.size() < 3) return;
    // The name is the fifth column; a row of three or four columns gives its last one.
    const std::string& name = fields.size() >= 5 ? fields[4] : fields.back();
    if (!name.empty()) markers.push_back(name);
}

}  // namespace

std::vector<ProToolsTrack> tracks_from_reply(const PtslJson& reply) {
    std::vector<ProToolsTrack> tracks;
    const PtslJson* list = array_member(reply, "track_list");
    if (!list) return tracks;
    for (const auto& element : *list) {
        ProToolsTrack track;
        // A track without a textual name is still listed, with the name left at its default.
        if (const PtslJson* name = find_member(element, "name"); name && name->is_string()) {
            track.name = name->get<std::string>();
        }
        track.kind = track_kind(find_member(element, "type"));
        // Stands in for missing attributes. Lookups in a null value find nothing, so all three
        // flags come out false.
        static const PtslJson kNoAttributes = nullptr;
        const PtslJson* found = find_member(element, "track_attributes");
        const PtslJson& attributes = found ? *found : kNoAttributes;
        const PtslJson* muted = find_member(attributes, "is_muted");
        // Only a real true counts here, while the two attributes below also accept numbers and
        // state names.
        track.muted = muted && muted->is_boolean() && muted->get<bool>();
        track.inactive = attribute_set(find_member(attributes, "is_inactive"));
        track.hidden = attribute_set(find_member(attributes, "is_hidden"));
        tracks.push_back(std::move(track));
    }
    return tracks;
}

std::vector<ProToolsMedia> media_from_reply(const PtslJson& reply) {
    std::vector<ProToolsMedia> media;
    const PtslJson* list = array_member(reply, "file_locations");
    if (!list) return media;
    for (const auto& element : *list) {
        const PtslJson* path = find_member(element, "path");
        // An entry without a usable path is dropped, since the path is what identifies the file.
        if (!path || !path->is_string() || path->get_ref<const std::string&>().empty()) continue;
        // A file counts as online unless the reply says otherwise with a boolean.
        ProToolsMedia file{path->get<std::string>(), true};
        const PtslJson* info = find_member(element, "info");
        const PtslJson* online = info ? find_member(*info, "is_online") : nullptr;
        if (online && online->is_boolean()) file.online = online->get<bool>();
        media.push_back(std::move(file));
    }
    return media;
}

SessionInfoListing parse_session_info_text(std::string_view text) {
    SessionInfoListing listing;
    Section section = Section::none;
    std::size_t start = 0;
    // The start may equal the size, which reads one last empty line after a final line break.
    // Setting it to size + 1 is what ends the loop.
    while (start <= text.size()) {
        const auto end = text.find('\n', start);
        const std::string_view line = text.substr(start, end - start);
        start = end == std::string_view::npos ? text.size() + 1 : end + 1;

        // Tested before the line is split, so a title is never taken for a row of the section it
        // closes.
        if (auto header = header_section(line)) {
            section = *header;
            continue;
        }
        const std::vector<std::string> fields = row_fields(line);
        bool blank = true;
        for (const auto& field : fields) blank = blank && field.empty();
        // Blank lines do not end a section.
        if (blank) continue;
        if (section == Section::plugins) read_plugin_row(fields, listing.plugins);
        if (section == Section::markers) read_marker_row(fields, listing.markers);
    }
    return listing;
}

ProToolsSessionInfo ptsl_session_info(PtslClient& client) {
    ProToolsSessionInfo info;
    // Stands outside the try blocks on purpose of the result: without tracks there is no view to
    // return.
    info.tracks = tracks_from_reply(ptsl_run_command(track_list_body(), client, cmd::kTrackList));
    try {
        // Each optional command has its own try block, so losing the media list does not prevent
        // the request for the session text.
        info.media = media_from_reply(ptsl_run_command(file_locations_body(), client, cmd::kFileLocations));
    } catch (const Error&) {
        // The view shows the session without its media list.
    }
    std::string text;
    try {
        const PtslJson reply = ptsl_run_command(session_info_text_body(), client, cmd::kSessionInfoText);
        if (const PtslJson* value = find_member(reply, "session_info"); value && value->is_string()) {
            text = value->get<std::string>();
        }
    } catch (const Error&) {
        // No listing: the view shows no plug-ins or markers.
    }
    // After a failure the text is still empty, which parses to an empty listing and needs no case
    // of its own.
    SessionInfoListing listing = parse_session_info_text(text);
    info.plugins = std::move(listing.plugins);
    info.markers = std::move(listing.markers);
    return info;
}

void to_json(Json& out, const ProToolsTrack& t) {
    // Starts from an empty object, so nothing that out held before remains.
    out = Json::object();
    out["name"] = t.name;
    out["kind"] = t.kind;
    out["muted"] = t.muted;
    out["inactive"] = t.inactive;
    out["hidden"] = t.hidden;
}

void to_json(Json& out, const ProToolsMedia& m) {
    out = Json::object();
    out["path"] = m.path;
    out["online"] = m.online;
}

void to_json(Json& out, const ProToolsPlugin& p) {
    out = Json::object();
    out["manufacturer"] = p.manufacturer;
    out["name"] = p.name;
    out["version"] = p.version;
    out["format"] = p.format;
    out["instances"] = p.instances;
}

void to_json(Json& out, const ProToolsSessionInfo& info) {
    out = Json::object();
    // Each vector becomes an array, its elements converted by the overloads above; an empty one is
    // written as an empty array.
    out["tracks"] = info.tracks;
    out["media"] = info.media;
    out["plugins"] = info.plugins;
    out["markers"] = info.markers;
}

}  // namespace tolvane::ptsl
