/*
 * Converts a Live set into the converter's project: it unpacks the file, parses the XML, and reads
 * tempo, locators and tracks. The tempo comes first, because locator and clip positions are scaled
 * by the beat length it gives. Tracks are read into a flat list in document order, each with its
 * id and its group's id, and nested into a tree at the end. Whatever cannot be carried over is
 * told through warnings on the project, while a set that is too large or has no LiveSet element
 * fails.
 */
#include "core/convert/ableton_reader.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>

#include <fmt/format.h>

#include "base/error.h"
#include "core/convert/ableton_clips.h"
#include "core/convert/session_paths.h"
#include "core/convert/number_text.h"
#include "core/parse/gzip_file.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBeta = "Ableton conversion is in beta: check clip positions after opening.";
// The group id of tracks that belong to no group; nest_tracks_by_group starts its walk from it.
constexpr std::string_view kTopLevel = "-1";

// A track as read from the flat list, with the two ids that are needed until it has been placed in
// the tree.
struct LiveTrackEntry {
    std::string id;
    std::string group_id;
    ConvTrack track;
};

std::optional<std::string_view> value_attr(const XmlElement* element) {
    if (!element) return std::nullopt;
    return xml_attr_str(*element, "Value");
}

std::string track_name(const XmlElement& track) {
    const XmlElement* name = track.child("Name");
    if (!name) return "Track";
    // A name typed by the user wins if it is not empty; the effective name is taken even when
    // empty, and "Track" remains for a track with neither.
    if (auto user = value_attr(name->child("UserName")); user && !user->empty()) return std::string(*user);
    if (auto effective = value_attr(name->child("EffectiveName"))) return std::string(*effective);
    return "Track";
}

// The tempo envelope's events, in document order: Live 8 keeps them under
// the tempo itself, later versions in the main track's envelope whose
// target is the tempo's automation target.
std::vector<const XmlElement*> tempo_events(const XmlElement& main) {
    std::vector<const XmlElement*> events;
    const XmlElement* tempo = main.path({"DeviceChain", "Mixer", "Tempo"});
    if (!tempo) return events;
    const XmlElement* list = tempo->path({"ArrangerAutomation", "Events"});
    if (!list) {
        const XmlElement* automation_target = tempo->child("AutomationTarget");
        const XmlElement* envelopes = main.path({"AutomationEnvelopes", "Envelopes"});
        if (!automation_target || !envelopes) return events;
        const auto id = xml_attr_str(*automation_target, "Id");
        if (!id) return events;
        for (const auto& envelope : envelopes->children) {
            if (envelope.name != "AutomationEnvelope") continue;
            // The id is known to be present here, so an envelope without a readable target
            // compares unequal and is skipped.
            if (value_attr(envelope.path({"EnvelopeTarget", "PointeeId"})) != id) continue;
            list = envelope.path({"Automation", "Events"});
            // The first envelope for the tempo decides, even if it holds no events.
            break;
        }
    }
    if (!list) return events;
    for (const auto& event : list->children) {
        if (event.name == "FloatEvent") events.push_back(&event);
    }
    return events;
}

// The set's tempo, then a warning counting the envelope's later points
// when any of them would have changed it. The first event is the envelope's
// start, far before the arrangement; Live 8 has no other tempo.
void read_tempo(const XmlElement& main, ConvProject& project) {
    const std::vector<const XmlElement*> events = tempo_events(main);
    // The manual value comes before the envelope. If neither can be read, the project keeps the
    // tempo it was created with.
    if (auto tempo = live_value(main, {"DeviceChain", "Mixer", "Tempo", "Manual"})) {
        project.tempo = *tempo;
    } else if (!events.empty()) {
        if (auto initial = xml_attr_f64(*events.front(), "Value")) project.tempo = *initial;
    }
    if (events.size() < 2) return;
    // Points that repeat the tempo change nothing: 120, 120, 120 gives no warning, while 120, 120,
    // 140 warns of 2 points. A point whose value cannot be read counts as a change.
    const bool changes = std::any_of(events.begin() + 1, events.end(), [&](const XmlElement* event) {
        return xml_attr_f64(*event, "Value") != std::optional<double>(project.tempo);
    });
    if (!changes) return;
    // Counts each point after the first, including those that repeat the tempo.
    const std::size_t later = events.size() - 1;
    add_warning(project,
                fmt::format("Tempo changes were flattened to the starting tempo ({} tempo {} after the start).", later,
                            later == 1 ? "point" : "points"));
}

LiveTrackEntry read_track(const XmlElement& element, const LiveClipContext& context, ConvProject& project,
                          std::size_t& unresolved_clips) {
    LiveTrackEntry entry;
    ConvTrack& track = entry.track;
    track.name = track_name(element);
    if (const XmlElement* mixer = element.path({"DeviceChain", "Mixer"})) {
        track.volume = live_value(*mixer, {"Volume", "Manual"}).value_or(1.0);
        track.pan = live_value(*mixer, {"Pan", "Manual"}).value_or(0.0);
        const auto speaker = value_attr(mixer->path({"Speaker", "Manual"}));
        // The speaker is the track's on switch, so "false" means muted; a track without one stays
        // audible.
        track.mute = speaker && *speaker == "false";
    }
    // One device of any kind is enough for the warning, as devices are not read.
    if (const XmlElement* devices = element.path({"DeviceChain", "DeviceChain", "Devices"});
        devices && !devices->children.empty()) {
        add_warning(project, conv_warning::kPlugins);
    }
    // Audio clips go in before MIDI clips, each kind in document order, so the list is not sorted
    // by position.
    for (const XmlElement* clip : arrangement_clips(element, "AudioClip")) {
        if (auto read = read_live_audio_clip(*clip, context, project)) {
            track.clips.push_back(std::move(*read));
        } else {
            // Counted across tracks by the caller's variable, so that the whole set gets one
            // warning with a total.
            ++unresolved_clips;
        }
    }
    for (const XmlElement* clip : arrangement_clips(element, "MidiClip")) {
        track.clips.push_back(read_live_midi_clip(*clip, context, project));
    }
    entry.id = std::string(xml_attr_str(element, "Id").value_or(""));
    entry.group_id = std::string(value_attr(element.child("TrackGroupId")).value_or(kTopLevel));
    return entry;
}

// Places every entry under its group, in document order, whatever the order
// of a group and its members; chains that never reach the top level (a
// cycle) are left out. Built without recursion, so no chain of groups is
// too long.
std::vector<ConvTrack> nest_tracks_by_group(std::vector<LiveTrackEntry> entries) {
    std::set<std::string> ids;
    for (const auto& entry : entries) ids.insert(entry.id);
    std::map<std::string, std::vector<std::size_t>> members;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // A track whose group is not in the set moves to the top level, as it would otherwise
        // never be reached and would be lost.
        if (ids.count(entries[i].group_id) == 0) entries[i].group_id = std::string(kTopLevel);
        // Indices are added in rising order, which is what keeps members in document order.
        members[entries[i].group_id].push_back(i);
    }
    // Each entry is taken once: the first group (in walk order) whose id it
    // names gets it, as removing it from the list would.
    std::vector<bool> placed(entries.size(), false);
    // Marking entries as placed also ends the walk: none is handed out twice, so even groups that
    // share an id cannot make it go round forever.
    auto take_members = [&](const std::string& id) {
        std::vector<std::size_t> taken;
        auto found = members.find(id);
        if (found == members.end()) return taken;
        for (std::size_t index : found->second) {
            if (!placed[index]) {
                placed[index] = true;
                taken.push_back(index);
            }
        }
        return taken;
    };
    // Walk order: a group's members are gathered right after it is taken,
    // before its later siblings, as a depth-first nesting would.
    struct Level {
        std::vector<std::size_t> indices;
        std::size_t next = 0;
        std::size_t owner;  // entry index whose children these are; npos for the top
    };
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<std::vector<std::size_t>> children_of(entries.size());
    std::vector<std::size_t> top;
    std::vector<Level> stack;
    // Take A (id 1) and D (id 4) at the top, with B and C in group 1, in the order A, B, C, D. The
    // walk takes A and D, then finds B and C under A, and ends with top = {0, 3} and
    // children_of[0] = {1, 2}.
    stack.push_back({take_members(std::string(kTopLevel)), 0, kNone});
    while (!stack.empty()) {
        Level& level = stack.back();
        // A level is finished when its members have been walked; its list then goes to the group
        // that owns it, or becomes the top.
        if (level.next == level.indices.size()) {
            if (level.owner == kNone) {
                top = level.indices;
            } else {
                children_of[level.owner] = level.indices;
            }
            stack.pop_back();
            continue;
        }
        // The index is copied before the push below, since growing the stack can move its levels
        // and leave the reference dangling.
        const std::size_t index = level.indices[level.next++];
        stack.push_back({take_members(entries[index].id), 0, index});
    }
    // Assemble bottom-up: a member is complete before its group takes it.
    std::vector<std::size_t> order;
    // Filled back to front, because the walk takes from the back and should meet tracks in
    // document order.
    std::vector<std::size_t> walk(top.rbegin(), top.rend());
    while (!walk.empty()) {
        const std::size_t index = walk.back();
        walk.pop_back();
        order.push_back(index);
        for (auto it = children_of[index].rbegin(); it != children_of[index].rend(); ++it) walk.push_back(*it);
    }
    // Going through the order backwards meets children before their group. For the example above,
    // the order 0, 1, 2, 3 is worked as 3, 2, 1, 0. The other way round, a group would be moved
    // into its parent before its own members were in it, and they would be lost.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        ConvTrack& track = entries[*it].track;
        // Moving is possible because an index stands in one list at most, so no track is taken
        // from twice.
        for (std::size_t child : children_of[*it]) track.children.push_back(std::move(entries[child].track));
    }
    std::vector<ConvTrack> tracks;
    for (std::size_t index : top) tracks.push_back(std::move(entries[index].track));
    return tracks;
}

}  // namespace

// A missing element and a value that is not a number look the same to the caller, which then puts
// in its own default.
std::optional<double> live_value(const XmlElement& element, std::initializer_list<std::string_view> path) {
    const XmlElement* at = element.path(path);
    if (!at) return std::nullopt;
    return xml_attr_f64(*at, "Value");
}

ConvProject read_ableton_set(const fs::path& set) {
    const GunzipResult xml = gunzip_file(set, kMaxConvertedLiveSetBytes, "decompressing the Live set");
    // The size limit is tested before parsing, so a set cut off at the cap is not read as if it
    // were whole.
    if (xml.over_cap) {
        throw Error(fmt::format("the Live set is larger than {} uncompressed, more than Tolvane reads",
                                byte_size_text(kMaxConvertedLiveSetBytes)))
            .context("decompressing the Live set");
    }
    // Relative sample paths are worked out from the folder the set lies in.
    return read_ableton_document(xml.bytes, folder_of(set));
}

ConvProject read_ableton_document(std::string_view xml, const fs::path& set_folder) {
    const XmlElement root = parse_xml_dom(xml);
    const XmlElement* live_set = root.child("LiveSet");
    if (!live_set) throw Error("Not a Live set");

    ConvProject project;
    add_warning(project, kBeta);
    const XmlElement* main = live_set->child("MainTrack");
    // The main track goes by one of two element names; with neither, the tempo stays at the
    // project's default.
    if (!main) main = live_set->child("MasterTrack");
    if (main) read_tempo(*main, project);
    // Built after the tempo is known and then shared by locators and clips; a locator at beat 16
    // with 0.5 s a beat lands at 8 s.
    LiveClipContext context{seconds_per_beat(project.tempo), set_folder};

    if (const XmlElement* locators = live_set->path({"Locators", "Locators"})) {
        for (const auto& locator : locators->children) {
            if (locator.name != "Locator") continue;
            ConvMarker marker;
            marker.name = std::string(value_attr(locator.child("Name")).value_or(""));
            marker.position = live_value(locator, {"Time"}).value_or(0) * context.seconds_per_beat;
            project.markers.push_back(std::move(marker));
        }
    }

    std::vector<LiveTrackEntry> entries;
    std::size_t unresolved_clips = 0;
    if (const XmlElement* tracks = live_set->child("Tracks")) {
        for (const auto& element : tracks->children) {
            // Other elements in the list are passed over. Group tracks must be kept, or their
            // members would have no parent and move to the top level.
            if (element.name != "AudioTrack" && element.name != "MidiTrack" && element.name != "GroupTrack") continue;
            entries.push_back(read_track(element, context, project, unresolved_clips));
        }
    }
    if (unresolved_clips > 0) {
        add_warning(project, fmt::format("{} audio {} no sample file Tolvane could find and {} left out.",
                                         unresolved_clips, unresolved_clips == 1 ? "clip names" : "clips name",
                                         unresolved_clips == 1 ? "was" : "were"));
    }
    // Nesting waits until the last track is read, since a group and its members may come in any
    // order.
    project.tracks = nest_tracks_by_group(std::move(entries));
    return project;
}

}  // namespace tolvane
