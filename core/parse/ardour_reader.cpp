/*
 * Reads Ardour session XML of several generations into a ParsedSession. The event loop feeds tag()
 * and end(), which count tracks and collect plug-ins, sources and locations as they appear.
 * Positions and source files are left as text until finish(), since converting them needs the
 * sample rate, tempo and superclock rate of the whole document, and finding the files needs the
 * disk. Routes without presentation flags are judged only when they close, because the signs of a
 * track may come from their children.
 */
#include "core/parse/readers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/files/paths.h"
#include "core/parse/media_ref.h"
#include "core/parse/numbers.h"
#include "core/parse/xml_attr.h"
#include "core/parse/xml_tokenizer.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// This and the next two values stand in only when positions are converted; the session's own
// sample rate and tempo are not overwritten by them.
constexpr double kDefaultSampleRate = 48000;
constexpr double kDefaultTempo = 120;
constexpr double kDefaultSuperclockRate = 282240000;
// Divides positions that start with "b": "b1920" is one beat.
constexpr double kTicksPerBeat = 1920;

constexpr std::array<std::string_view, 9> kPluginTypes = {"lv2",     "vst3",    "clap",      "lxvst",      "ladspa",
                                                          "mac-vst", "luaproc", "audiounit", "windows-vst"};
// Looked for as parts of a location's flags text; one match is enough to keep the location out of
// the markers.
constexpr std::array<std::string_view, 5> kSkippedLocationFlags = {"IsSessionRange", "IsAutoLoop", "IsAutoPunch",
                                                                   "IsSkip", "IsXrun"};

struct Source {
    // Either an absolute path or a name to be looked for under the interchange folder.
    std::string name;
    std::string type;
};

struct Location {
    std::string name;
    // Kept as written, because the unit depends on the first character and the rates may not have
    // been read yet.
    std::string start;
    std::string end;
    std::string flags;
};

// Attributes that made a route a track before presentation flags existed.
constexpr std::array<std::string_view, 5> kOlderTrackAttributes = {"diskstream-id", "diskstream", "audio-playlist",
                                                                   "midi-playlist", "playlist"};

// The route being read, for sessions without presentation flags.
struct OlderRoute {
    std::size_t depth = 0;  // open elements outside it
    bool presentation = false;
    bool track = false;
    // Overrides `track`: a master, monitor or control bus is not counted even if it has a
    // diskstream or playlist.
    bool main_bus = false;
};

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// A rate or tempo used to turn positions into seconds: one that is zero,
// negative or not finite would make every position infinite or NaN, so the
// default stands in for it.
double usable_or(std::optional<double> value, double fallback) {
    return value && std::isfinite(*value) && *value > 0 ? *value : fallback;
}

class ArdourReader {
public:
    explicit ArdourReader(const fs::path& folder) : folder_(folder) {}

    void tag(const XmlEvent& event, const XmlTokenizer& xml) {
        const std::string_view name = event.name;
        const std::string_view parent = xml.parent();
        const auto attr = [&](std::string_view key) { return xml_exact_attr(event, key); };
        if (name == "Session") {
            // Only a Session at the root sets the sample rate; the open elements do not include
            // the tag being read.
            if (xml.open_elements().empty()) {
                const auto rate = attr("sample-rate");
                session_.sample_rate = rate ? parse_u32_decimal(*rate) : std::nullopt;
            }
        } else if (name == "TempoMap") {
            if (auto rate = attr("superclocks-per-second")) {
                // An unreadable value leaves the one found earlier in place.
                if (auto value = parse_decimal_float(*rate)) superclock_rate_ = value;
            }
        } else if (name == "Tempo") {
            // The first tempo that parses wins. "npm" is preferred to "beats-per-minute", and a
            // Tempo with neither, or with an unreadable number, leaves the search open for the
            // next one.
            if (!session_.tempo && xml.inside("TempoMap")) {
                auto bpm = attr("npm");
                if (!bpm) bpm = attr("beats-per-minute");
                if (bpm) session_.tempo = parse_finite_decimal(*bpm);
            }
        } else if (name == "Route") {
            if (parent == "Routes") {
                route_ = OlderRoute{};
                // The route itself is not among the open elements yet, so this is the depth that
                // end() sees again once the route has closed.
                route_->depth = xml.open_elements().size();
                route_->main_bus = contains(attr("flags").value_or(""), "MasterOut") ||
                                   contains(attr("flags").value_or(""), "MonitorOut") ||
                                   contains(attr("flags").value_or(""), "ControlOut");
                route_->track = std::any_of(kOlderTrackAttributes.begin(), kOlderTrackAttributes.end(),
                                            [&](std::string_view key) { return attr(key).has_value(); });
                // An empty tag brings no end event, so the route has to be closed here.
                if (event.kind == XmlEventKind::EmptyTag) end_route();
            }
        } else if (name == "Diskstream") {
            if (parent == "Route" && route_) route_->track = true;
        } else if (name == "PresentationInfo") {
            if (parent == "Route") {
                // Marks the route as judged by its flags, so end_route does not count it a second
                // time.
                if (route_) route_->presentation = true;
                const std::string flags = attr("flags").value_or("");
                if (contains(flags, "AudioTrack") || contains(flags, "MidiTrack")) ++tracks_;
            }
        } else if (name == "Processor") {
            if (xml.inside("Route")) {
                const auto plugin = attr("name");
                if (is_plugin_type(attr("type")) && plugin && !plugin->empty()) session_.plugins.push_back(*plugin);
            }
        } else if (name == "Insert") {
            // Ardour 2: the plug-in's name is its redirect's IO name.
            if (xml.inside("Route") && is_plugin_type(attr("type"))) {
                const auto plugin = attr("name");
                // Only a start tag can have a Redirect inside it; an empty Insert must not leave
                // the flag set for whatever follows.
                if (plugin && !plugin->empty()) session_.plugins.push_back(*plugin);
                else insert_pending_ = event.kind == XmlEventKind::StartTag;
            }
        } else if (name == "IO") {
            if (insert_pending_ && parent == "Redirect" && xml.inside("Insert")) {
                const auto plugin = attr("name");
                if (plugin && !plugin->empty()) session_.plugins.push_back(*plugin);
                // Cleared whether or not a name was found, so only the first IO directly under a
                // Redirect of the Insert is asked.
                insert_pending_ = false;
            }
        } else if (name == "Source") {
            // Sources with a playlist attribute are left out of the media. A missing type counts
            // as "audio", which decides the folder searched in add_media.
            if (parent == "Sources" && !attr("playlist")) {
                if (auto source = attr("name")) sources_.push_back(Source{*source, attr("type").value_or("audio")});
            }
        } else if (name == "Location") {
            if (parent == "Locations") {
                locations_.push_back(Location{attr("name").value_or(""), attr("start").value_or(""),
                                              attr("end").value_or(""), attr("flags").value_or("")});
            }
        }
    }

    void end(std::string_view name, const XmlTokenizer& xml) {
        // An Insert that closes without a name must not take the name of a later IO.
        if (name == "Insert") insert_pending_ = false;
        // The depth check keeps a Route nested inside the current one from closing it early.
        if (name == "Route" && route_ && xml.open_elements().size() == route_->depth) end_route();
    }

    ParsedSession finish() {
        session_.track_count = tracks_;
        // Only this local rate falls back to the default; session_.sample_rate stays empty or
        // unusable as it was read.
        const double rate = usable_or(
            session_.sample_rate ? std::optional<double>(*session_.sample_rate) : std::nullopt, kDefaultSampleRate);
        const double bpm = usable_or(session_.tempo, kDefaultTempo);
        const double superclock = usable_or(superclock_rate_, kDefaultSuperclockRate);
        // Three forms of position. At 120 beats per minute "b3840" is 2 beats, so 1 second;
        // "a282240000" at the default superclock rate is 1 second; a plain "96000" at 48000
        // samples per second is 2 seconds. Text that doesn't parse gives nothing.
        const auto seconds = [&](const std::string& text) -> std::optional<double> {
            if (text.starts_with('b')) {
                auto ticks = parse_decimal_float(std::string_view(text).substr(1));
                return ticks ? std::optional(*ticks / kTicksPerBeat * 60 / bpm) : std::nullopt;
            }
            if (text.starts_with('a')) {
                auto ticks = parse_decimal_float(std::string_view(text).substr(1));
                return ticks ? std::optional(*ticks / superclock) : std::nullopt;
            }
            auto samples = parse_decimal_float(text);
            return samples ? std::optional(*samples / rate) : std::nullopt;
        };
        for (Location& location : locations_) {
            const bool skipped = std::any_of(kSkippedLocationFlags.begin(), kSkippedLocationFlags.end(),
                                             [&](std::string_view flag) { return contains(location.flags, flag); });
            if (skipped) continue;
            const auto start = seconds(location.start);
            // Without a readable start there is nowhere to put the marker, so the location is
            // dropped.
            if (!start) continue;
            std::optional<double> end;
            // Other locations are points, so their end is ignored. A range whose end can't be read
            // still becomes a marker, without an end.
            if (contains(location.flags, "IsRangeMarker") || contains(location.flags, "IsSection")) {
                end = seconds(location.end);
            }
            session_.markers.push_back(Marker{std::move(location.name), *start, end});
        }
        sort_markers(session_.markers, MarkerOrder::TotalOrder);
        add_media();
        return finish_parsed_session(std::move(session_));
    }

private:
    static bool is_plugin_type(const std::optional<std::string>& type) {
        return type && std::find(kPluginTypes.begin(), kPluginTypes.end(), *type) != kPluginTypes.end();
    }

    // Sessions before Ardour 5 carry no presentation flags: a route is a
    // track when it has a diskstream or a playlist, unless it is the master
    // or monitor bus.
    void end_route() {
        // Needs a track sign, no presentation flags and no bus flags; a route with flags was
        // already dealt with at its PresentationInfo.
        if (!route_->presentation && route_->track && !route_->main_bus) ++tracks_;
        // Emptied so that a Diskstream or PresentationInfo after this route is not credited to it.
        route_.reset();
    }

    // Turns each source into a media reference, including those whose file is not found, so the
    // session still lists what it needs.
    void add_media() {
        std::vector<fs::path> entries;
        std::error_code ec;
        // The error code form keeps a missing interchange folder from throwing; the list then
        // stays empty and the fallback path below is used.
        for (fs::directory_iterator it(folder_ / "interchange", ec), end; !ec && it != end; it.increment(ec)) {
            entries.push_back(it->path());
        }
        // The session folder's own name, used as the interchange subfolder when no listed one has
        // the file.
        const std::string own = file_name_of(folder_).value_or(fs::path()).string();
        for (const Source& source : sources_) {
            const std::string sub = source.type == "midi" ? "midifiles" : "audiofiles";
            std::optional<fs::path> found;
            if (is_absolute_path_text(source.name)) {
                // Taken as it stands, without checking the disk.
                found = fs::path(source.name);
            } else {
                for (const fs::path& entry : entries) {
                    const fs::path candidate = entry / sub / fs::path(source.name);
                    if (path_exists(candidate)) {
                        found = candidate;
                        // The first subfolder holding the file wins, in the order the directory
                        // listing gives them.
                        break;
                    }
                }
            }
            session_.media.push_back(
                media_ref_for(found.value_or(folder_ / "interchange" / own / sub / fs::path(source.name))));
        }
    }

    // A reference: the caller's folder must stay alive until finish() has looked for the media.
    const fs::path& folder_;
    ParsedSession session_ = ParsedSession::fresh(kSecondsUnit);
    std::optional<double> superclock_rate_;
    std::uint32_t tracks_ = 0;
    // Set only while a route is being read, so it must be tested before use.
    std::optional<OlderRoute> route_;
    bool insert_pending_ = false;
    std::vector<Source> sources_;
    std::vector<Location> locations_;
};

}  // namespace

ParsedSession read_ardour_session(std::string_view bytes, const fs::path& session_folder) {
    ArdourReader reader(session_folder);
    XmlTokenizer xml(bytes);
    with_context("reading Ardour session XML", [&] {
        for (XmlEvent event = xml.next(); event.kind != XmlEventKind::EndOfInput; event = xml.next()) {
            // The tokenizer goes along with end tags too, because closing a route depends on the
            // depth at that moment.
            if (event.is_tag_with_attributes()) reader.tag(event, xml);
            else if (event.kind == XmlEventKind::EndTag) reader.end(event.name, xml);
        }
    });
    return reader.finish();
}

}  // namespace tolvane
