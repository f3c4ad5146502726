// The arrangement of a DAWproject file: lanes, clips and their notes.
#include <cmath>

#include "core/convert/dawproject_context.h"
#include "core/convert/number_text.h"

namespace tolvane {

namespace {

constexpr double kDefaultNoteDuration = 0.25;
constexpr double kDefaultVelocity = 0.8;
constexpr std::uint8_t kDefaultKey = 60;

bool is_beats(std::string_view unit) { return unit == "beats"; }

std::string attr_or(const XmlElement& element, std::string_view name, std::string_view fallback) {
    return std::string(xml_attr_str(element, name).value_or(fallback));
}

double number_or(const XmlElement& element, std::string_view name, double fallback) {
    return xml_attr_f64(element, name).value_or(fallback);
}

std::uint8_t byte_or(const XmlElement& element, std::string_view name, std::uint8_t fallback) {
    const auto text = xml_attr_str(element, name);
    return text ? parse_u8(*text).value_or(fallback) : fallback;
}

std::vector<ConvNote> read_notes(DawprojectReadContext& context, const XmlElement& notes, std::string_view unit,
                                 double play_start) {
    const double beat = context.seconds_per_beat();
    const bool seconds = unit == "seconds";
    std::vector<ConvNote> result;
    for (const auto& element : notes.children) {
        if (element.name != "Note") continue;
        double time = number_or(element, "time", 0);
        double duration = number_or(element, "duration", kDefaultNoteDuration);
        if (seconds) {
            time /= beat;
            duration /= beat;
        }
        const double start = time - play_start;
        if (start < 0) continue;
        const std::uint8_t key = byte_or(element, "key", kDefaultKey);
        // MIDI has no keys above 127; such a note cannot be played.
        if (key > 127) {
            add_warning(context.project, conv_warning::kKeysAbove127);
            continue;
        }
        ConvNote note;
        note.start = start;
        note.length = duration;
        note.key = key;
        note.velocity = number_or(element, "vel", kDefaultVelocity);
        note.channel = byte_or(element, "channel", 0);
        result.push_back(note);
    }
    return result;
}

// One Clips element being read: its Clip children in turn, a container
// clip's nested Clips read before the next sibling.
struct ClipsFrame {
    const XmlElement* clips;
    std::string unit;
    double offset;
    std::size_t next = 0;
};

void read_clips(DawprojectReadContext& context, const XmlElement& clips, const std::string& unit,
                std::vector<ConvClip>& out) {
    const double beat = context.seconds_per_beat();
    std::vector<ClipsFrame> stack{{&clips, unit, 0}};
    while (!stack.empty()) {
        ClipsFrame& frame = stack.back();
        if (frame.next == frame.clips->children.size()) {
            stack.pop_back();
            continue;
        }
        const XmlElement& element = frame.clips->children[frame.next++];
        if (element.name != "Clip") continue;
        const std::string lane_unit = frame.unit;
        const double offset = frame.offset;
        const double lane_scale = is_beats(lane_unit) ? beat : 1.0;

        ConvClip clip;
        clip.position = number_or(element, "time", 0) * lane_scale;
        clip.length = number_or(element, "duration", 0) * lane_scale;
        const std::string content_unit = attr_or(element, "contentTimeUnit", lane_unit);
        const std::string fade_unit = attr_or(element, "fadeTimeUnit", lane_unit);
        const double fade_scale = is_beats(fade_unit) ? beat : 1.0;
        const double content_scale = is_beats(content_unit) ? beat : 1.0;
        clip.fade_in = number_or(element, "fadeInTime", 0) * fade_scale;
        clip.fade_out = number_or(element, "fadeOutTime", 0) * fade_scale;
        const double play_start = number_or(element, "playStart", 0);
        clip.mute = xml_attr_str(element, "enable") == std::optional<std::string_view>("false");
        clip.name = attr_or(element, "name", "");
        if (element.children.empty()) continue;
        clip.position += offset;

        if (const XmlElement* audio = element.child("Audio")) {
            const XmlElement* file = audio->child("File");
            auto path = file ? resolve_dawproject_file(context, *file) : std::nullopt;
            if (!path) continue;
            clip.content = AudioContent{std::move(*path), play_start * content_scale};
            out.push_back(std::move(clip));
        } else if (const XmlElement* warps = element.child("Warps")) {
            add_warning(context.project, conv_warning::kWarpedAudio);
            const XmlElement* file = warps->path({"Audio", "File"});
            auto path = file ? resolve_dawproject_file(context, *file) : std::nullopt;
            if (!path) continue;
            double source_offset = 0;
            if (const XmlElement* warp = warps->child("Warp")) {
                const double warp_scale = is_beats(attr_or(*warps, "contentTimeUnit", "seconds")) ? beat : 1.0;
                source_offset = number_or(*warp, "contentTime", 0) * warp_scale +
                                (play_start - number_or(*warp, "time", 0)) * content_scale;
                if (!(source_offset >= 0)) source_offset = 0;
            }
            clip.content = AudioContent{std::move(*path), source_offset};
            out.push_back(std::move(clip));
        } else if (const XmlElement* notes = element.child("Notes")) {
            const double start_beats = content_unit == "seconds" ? play_start / beat : play_start;
            clip.content = MidiContent{read_notes(context, *notes, content_unit, start_beats)};
            out.push_back(std::move(clip));
        } else if (const XmlElement* nested = element.child("Clips")) {
            const std::string nested_unit = attr_or(*nested, "timeUnit", content_unit);
            stack.push_back({nested, nested_unit, clip.position - play_start * content_scale});
        }
    }
}

// One Lanes element being read, with the unit and track it hands down.
struct LanesFrame {
    const XmlElement* lanes;
    std::string unit;
    std::optional<std::string> track;
    std::size_t next = 0;
};

LanesFrame enter_lanes(const XmlElement& lanes, std::string unit, std::optional<std::string> track) {
    if (auto own = xml_attr_str(lanes, "timeUnit")) unit = std::string(*own);
    if (auto own = xml_attr_str(lanes, "track")) track = std::string(*own);
    return {&lanes, std::move(unit), std::move(track)};
}

}  // namespace

void read_dawproject_lanes(DawprojectReadContext& context, const XmlElement& lanes, ClipsByTrack& clips_by_track) {
    std::vector<LanesFrame> stack{enter_lanes(lanes, "beats", std::nullopt)};
    while (!stack.empty()) {
        LanesFrame& frame = stack.back();
        if (frame.next == frame.lanes->children.size()) {
            stack.pop_back();
            continue;
        }
        const XmlElement& child = frame.lanes->children[frame.next++];
        if (child.name == "Lanes") {
            LanesFrame inner = enter_lanes(child, frame.unit, frame.track);
            stack.push_back(std::move(inner));
        } else if (child.name == "Clips") {
            std::string unit = attr_or(child, "timeUnit", frame.unit);
            std::optional<std::string> track = frame.track;
            if (auto own = xml_attr_str(child, "track")) track = std::string(*own);
            // Clips no track claims are dropped; their audio is not extracted.
            if (!track) continue;
            read_clips(context, child, unit, clips_by_track[*track]);
        } else if (child.name == "Points") {
            add_warning(context.project, conv_warning::kAutomation);
        }
    }
}

}  // namespace tolvane
