/*
 * Reads the project.xml inside a ZIP archive into a ConvProject, through a context that refers to
 * both the project and the open archive. The order of steps matters: the tempo comes first because
 * beat positions are turned into seconds with it, and clips are filed by track id before the
 * tracks are built, so that a track can take its own from the map. What couldn't be carried over
 * ends as warnings, some of them from counts the context gathered on the way.
 */
#include "core/convert/dawproject_reader.h"

#include <fstream>

#include <fmt/format.h>

#include "base/diagnostics.h"
#include "base/error.h"
#include "core/convert/dawproject_context.h"
#include "core/convert/number_text.h"
#include "core/parse/numbers.h"
#include "core/convert/session_paths.h"
#include "core/convert/tree_walk.h"
#include "core/files/paths.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxMetadataBytes = std::size_t{16} << 20;
constexpr std::string_view kScenes = "Clip launcher scenes aren't carried over.";

// The name is assigned last, so a missing entry, text that doesn't parse or a missing Title leaves
// it empty.
std::string project_name_of(ZipReader& archive) {
    std::string name;
    ignore_failure("reading metadata.xml, which only names the project", [&] {
        const auto text = archive.read_entry("metadata.xml", kMaxMetadataBytes);
        if (!text) return;
        const XmlElement root = parse_xml_dom(*text);
        if (const XmlElement* title = root.child("Title")) name = title->text;
    });
    return name;
}

void read_transport(const XmlElement& root, ConvProject& project) {
    const XmlElement* transport = root.child("Transport");
    if (!transport) return;
    if (const XmlElement* tempo = transport->child("Tempo")) {
        if (auto value = xml_attr_f64(*tempo, "value")) project.tempo = *value;
    }
    if (const XmlElement* signature = transport->child("TimeSignature")) {
        const auto numerator = xml_attr_str(*signature, "numerator");
        const auto denominator = xml_attr_str(*signature, "denominator");
        // Each half falls back to 4 on its own: numerator "3" with no denominator gives 3/4.
        project.time_sig_num = numerator ? parse_u32_decimal(*numerator).value_or(4) : 4;
        project.time_sig_den = denominator ? parse_u32_decimal(*denominator).value_or(4) : 4;
    }
}

std::vector<ConvMarker> read_markers(const XmlElement& markers, double seconds_per_beat) {
    // A missing timeUnit counts as beats, and any value but "beats" as seconds. With 0.5 seconds
    // per beat, a marker at time 8 lands at 4 seconds.
    const bool beats = xml_attr_str(markers, "timeUnit").value_or("beats") == "beats";
    std::vector<ConvMarker> result;
    for (const auto& element : markers.children) {
        if (element.name != "Marker") continue;
        ConvMarker marker;
        marker.name = std::string(xml_attr_str(element, "name").value_or(""));
        marker.position = xml_attr_f64(element, "time").value_or(0) * (beats ? seconds_per_beat : 1.0);
        result.push_back(std::move(marker));
    }
    return result;
}

// The first `count` characters (not bytes) of UTF-8 text: "#RRGGBBAA" gives
// "#RRGGBB".
std::string first_characters(std::string_view text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t seen = 0; end < text.size() && seen < count; ++seen) {
        // One step takes a lead byte and the continuation bytes (10xxxxxx) behind it, so the cut
        // doesn't split a character. Shorter text comes back whole.
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    return std::string(text.substr(0, end));
}

ConvTrack read_track(const XmlElement& element, ClipsByTrack& clips_by_track) {
    ConvTrack track;
    track.name = std::string(xml_attr_str(element, "name").value_or(""));
    if (auto color = xml_attr_str(element, "color")) track.color = first_characters(*color, 7);
    if (const XmlElement* channel = element.child("Channel")) {
        if (const XmlElement* volume = channel->child("Volume")) {
            track.volume = xml_attr_f64(*volume, "value").value_or(1.0);
        }
        if (const XmlElement* pan = channel->child("Pan")) {
            // The file's 0 to 1 becomes -1 to 1: 0.5 gives 0, the centre, and 0.25 gives -0.5.
            if (auto value = xml_attr_f64(*pan, "value")) track.pan = 2 * *value - 1;
        }
        if (const XmlElement* mute = channel->child("Mute")) {
            track.mute = xml_attr_str(*mute, "value") == std::optional<std::string_view>("true");
        }
        track.solo = xml_attr_str(*channel, "solo") == std::optional<std::string_view>("true");
    }
    if (auto id = xml_attr_str(element, "id")) {
        if (auto found = clips_by_track.find(std::string(*id)); found != clips_by_track.end()) {
            // Moved out and erased, so a second track with the same id gets no clips.
            track.clips = std::move(found->second);
            clips_by_track.erase(found);
        }
    }
    return track;
}

bool is_master(const XmlElement& track) {
    const XmlElement* channel = track.child("Channel");
    return channel && xml_attr_str(*channel, "role") == std::optional<std::string_view>("master");
}

// Track elements nest inside their parents; a master track is left out
// with everything inside it.
std::vector<ConvTrack> read_tracks(const XmlElement& structure, ClipsByTrack& clips_by_track) {
    std::vector<ConvTrack> tracks;
    // The back is the list the next track joins. The pointers stay valid because a list grows only
    // while it is at the back, when none of its members' children lists is on the stack.
    std::vector<std::vector<ConvTrack>*> lists{&tracks};
    walk_depth_first(
        structure.children, [](const XmlElement& track) -> const std::vector<XmlElement>& { return track.children; },
        [&](const XmlElement& child, WalkStep) {
            // False keeps the walk out of the element's children. No list is pushed then, so the
            // leaving step, which pops one, must run just for elements accepted here.
            if (child.name != "Track" || is_master(child)) return false;
            std::vector<ConvTrack>& list = *lists.back();
            list.push_back(read_track(child, clips_by_track));
            lists.push_back(&list.back().children);
            return true;
        },
        [&](const XmlElement&) { lists.pop_back(); });
    return tracks;
}

bool any_has_children(const std::vector<const XmlElement*>& elements) {
    for (const XmlElement* element : elements) {
        if (!element->children.empty()) return true;
    }
    return false;
}

}  // namespace

ConvProject read_dawproject(const fs::path& file, const fs::path& media_folder, const DawprojectLimits& limits) {
    {
        // Tells a file that can't be opened, reported with the system's error, from one that isn't
        // a ZIP. The block closes the stream before the archive opens the file.
        std::ifstream probe(file, std::ios::binary);
        if (!probe) throw Error::from_errno(errno).context("opening " + path_to_text(file));
    }
    std::optional<ZipReader> archive;
    try {
        archive.emplace(file);
    } catch (const Error& error) {
        throw error.context("not a DAWproject file (zip)");
    }
    std::optional<std::string> document = archive->read_entry("project.xml", limits.document_bytes);
    if (!document) throw Error("project.xml is missing");

    ConvProject project;
    project.name = project_name_of(*archive);
    const XmlElement root = parse_xml_dom(*document);
    // Frees the XML text, which can be large, before the audio is extracted; the tree in root has
    // to own its strings for this.
    document.reset();

    // Filled by position, so the values must follow the struct's member order. The project is held
    // by reference, so seconds_per_beat sees the tempo that read_transport sets afterwards.
    DawprojectReadContext context{project, folder_of(file),        media_folder,           *archive, {},
                                  0,       limits.extracted_bytes, limits.free_space_kept, {},       0};
    ClipsByTrack clips_by_track;
    read_transport(root, project);
    if (const XmlElement* arrangement = root.child("Arrangement")) {
        if (const XmlElement* lanes = arrangement->child("Lanes")) {
            read_dawproject_lanes(context, *lanes, clips_by_track);
        }
        if (const XmlElement* markers = arrangement->child("Markers")) {
            project.markers = read_markers(*markers, context.seconds_per_beat());
        }
        if (arrangement->child("TempoAutomation")) add_warning(project, conv_warning::kTempoFlattened);
    }
    if (const XmlElement* structure = root.child("Structure")) {
        // Clips filed under an id that no kept track has, such as the master's, stay in the map
        // and don't reach the project.
        project.tracks = read_tracks(*structure, clips_by_track);
        if (any_has_children(xml_find_all(*structure, "Devices"))) add_warning(project, conv_warning::kPlugins);
    }
    if (const XmlElement* scenes = root.child("Scenes"); scenes && !scenes->children.empty()) {
        add_warning(project, kScenes);
    }
    if (context.alias_clips > 0) {
        add_warning(project, fmt::format("{} {} another clip's content, which isn't carried over.", context.alias_clips,
                                         context.alias_clips == 1 ? "clip repeats" : "clips repeat"));
    }
    // The set holds an entry once, so this counts files, not the clips that use them. A 200 MiB
    // entry stored in 1 MiB qualifies: 200 / 100 is 2, more than 1.
    if (!context.not_audio.empty()) {
        add_warning(project, fmt::format("{} embedded {} expanded far beyond {} stored size, which audio doesn't, "
                                         "and {} left out.",
                                         context.not_audio.size(), context.not_audio.size() == 1 ? "file" : "files",
                                         context.not_audio.size() == 1 ? "its" : "their",
                                         context.not_audio.size() == 1 ? "was" : "were"));
    }
    return project;
}

}  // namespace tolvane
