// The arrangement of a DAWproject file: lanes, clips and their notes.
#include <cmath>

#include "core/convert/dawproject_context.h"
#include "core/convert/number_text.h"
#include "core/convert/tree_walk.h"

namespace tolvane {

namespace {

// Used when a Note lacks the attribute or it does not read as a number. The duration is taken in
// the notes' own unit: in seconds at tempo 120 it becomes 0.5 quarter notes.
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

// A missing attribute and text that is not a byte both give the fallback. Values from 128 to 255
// pass, which is why read_notes checks the key again.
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
        // Converted before the subtraction below, because `play_start` arrives in quarter notes
        // whatever the unit.
        if (seconds) {
            time /= beat;
            duration /= beat;
        }
        // Note times count from the start of the content, and playback begins at `play_start`.
        // With a play start of 4, a note at 5 lands at 1, while one at 3 is dropped even if it
        // would still be sounding.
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

// The unit and time offset a Clips element hands to its clips.
struct ClipsScope {
    std::string unit;
    double offset;
};

// Reads the Clip children of `clips`; a container clip's nested clips come
// before its next sibling and land in the same list.
void read_clips(DawprojectReadContext& context, const XmlElement& clips, const std::string& unit,
                std::vector<ConvClip>& out) {
    const double beat = context.seconds_per_beat();
    // The top of this stack is the scope of the element being visited. The visitor pushes just
    // before it returns true, and the last callback pops when the walk leaves that container; one
    // without the other would give later siblings the wrong unit and offset.
    std::vector<ClipsScope> scopes{{unit, 0}};
    walk_depth_first(
        clips.children,
        [](const XmlElement& container) -> const std::vector<XmlElement>& {
            // The walk descends only where the visitor found a Clips child, so the pointer is not
            // null here.
            return container.child("Clips")->children;
        },
        [&](const XmlElement& element, WalkStep) {
            if (element.name != "Clip") return false;
            const ClipsScope scope = scopes.back();
            // Position and length are in the lane's unit: at tempo 120, a time of 8 beats is 4
            // seconds. Content and fades may each name their own unit and fall back to the lane's.
            const double lane_scale = is_beats(scope.unit) ? beat : 1.0;

            ConvClip clip;
            clip.position = number_or(element, "time", 0) * lane_scale;
            clip.length = number_or(element, "duration", 0) * lane_scale;
            const std::string content_unit = attr_or(element, "contentTimeUnit", scope.unit);
            const std::string fade_unit = attr_or(element, "fadeTimeUnit", scope.unit);
            const double fade_scale = is_beats(fade_unit) ? beat : 1.0;
            const double content_scale = is_beats(content_unit) ? beat : 1.0;
            clip.fade_in = number_or(element, "fadeInTime", 0) * fade_scale;
            clip.fade_out = number_or(element, "fadeOutTime", 0) * fade_scale;
            const double play_start = number_or(element, "playStart", 0);
            // Only the exact text "false" mutes; a clip without the attribute plays.
            clip.mute = xml_attr_str(element, "enable") == std::optional<std::string_view>("false");
            clip.name = attr_or(element, "name", "");
            if (element.children.empty()) {
                // An alias: its content lives in the clip it refers to.
                if (xml_attr_str(element, "reference")) ++context.alias_clips;
                return false;
            }
            // The offset is already in seconds, so it is added after the lane's unit has been
            // converted.
            clip.position += scope.offset;

            if (const XmlElement* audio = element.child("Audio")) {
                const XmlElement* file = audio->child("File");
                auto path = file ? resolve_dawproject_file(context, *file) : std::nullopt;
                // A clip whose file cannot be resolved is left out of the list altogether.
                if (!path) return false;
                // The play start is in content units, so 2 beats at tempo 120 start the file 1
                // second in.
                clip.content = AudioContent{std::move(*path), play_start * content_scale};
                out.push_back(std::move(clip));
            } else if (const XmlElement* warps = element.child("Warps")) {
                add_warning(context.project, conv_warning::kWarpedAudio);
                const XmlElement* file = warps->path({"Audio", "File"});
                auto path = file ? resolve_dawproject_file(context, *file) : std::nullopt;
                if (!path) return false;
                double source_offset = 0;
                // Only the first Warp is used: it ties a content time to a place in the file, and
                // the play start is measured from there at unwarped speed. At tempo 120, with a
                // warp at beat 0 holding 0.5 seconds and a play start of beat 4, playback starts
                // at 0.5 + 2 = 2.5 seconds.
                if (const XmlElement* warp = warps->child("Warp")) {
                    const double warp_scale = is_beats(attr_or(*warps, "contentTimeUnit", "seconds")) ? beat : 1.0;
                    source_offset = number_or(*warp, "contentTime", 0) * warp_scale +
                                    (play_start - number_or(*warp, "time", 0)) * content_scale;
                    // Written as a negation so that NaN becomes 0 as well as a negative offset.
                    if (!(source_offset >= 0)) source_offset = 0;
                }
                clip.content = AudioContent{std::move(*path), source_offset};
                out.push_back(std::move(clip));
            } else if (const XmlElement* notes = element.child("Notes")) {
                // read_notes wants quarter notes: a play start of 1 second at tempo 120 is passed
                // as 2.
                const double start_beats = content_unit == "seconds" ? play_start / beat : play_start;
                clip.content = MidiContent{read_notes(context, *notes, content_unit, start_beats)};
                out.push_back(std::move(clip));
            } else if (const XmlElement* nested = element.child("Clips")) {
                // The offset is where the container's content time 0 falls on the timeline. A
                // container at 10 seconds with a play start of 2 beats at tempo 120 gives 9, so a
                // nested clip at beat 4 lands at 11 seconds. The container itself is not added to
                // the list.
                scopes.push_back(
                    {attr_or(*nested, "timeUnit", content_unit), clip.position - play_start * content_scale});
                return true;
            }
            return false;
        },
        [&](const XmlElement&) { scopes.pop_back(); });
}

// The unit and track reference a Lanes element hands down.
struct LanesScope {
    std::string unit;
    std::optional<std::string> track;
};

// `inherited` is a copy, so an element's own attributes replace the unit or track for itself and
// what it holds, while the enclosing scope stays as it was.
LanesScope scope_of(const XmlElement& lanes, LanesScope inherited) {
    if (auto own = xml_attr_str(lanes, "timeUnit")) inherited.unit = std::string(*own);
    if (auto own = xml_attr_str(lanes, "track")) inherited.track = std::string(*own);
    return inherited;
}

}  // namespace

// Walks nested Lanes with a scope stack, as read_clips does for containers: each Lanes pushes its
// scope before the walk enters it and the last callback pops it. Times are in beats and no track
// is set until an element says otherwise.
void read_dawproject_lanes(DawprojectReadContext& context, const XmlElement& lanes, ClipsByTrack& clips_by_track) {
    std::vector<LanesScope> scopes{scope_of(lanes, {"beats", std::nullopt})};
    walk_depth_first(
        lanes.children, [](const XmlElement& inner) -> const std::vector<XmlElement>& { return inner.children; },
        [&](const XmlElement& child, WalkStep) {
            if (child.name == "Lanes") {
                scopes.push_back(scope_of(child, scopes.back()));
                return true;
            }
            if (child.name == "Clips") {
                // This scope is not pushed, because the walk does not enter Clips; read_clips
                // handles everything below.
                const LanesScope scope = scope_of(child, scopes.back());
                // Clips no track claims are read, so their warnings stand and
                // their embedded audio is extracted, and then dropped.
                if (scope.track) {
                    // Clips elements that name the same track append to one list, in document
                    // order.
                    read_clips(context, child, scope.unit, clips_by_track[*scope.track]);
                } else {
                    std::vector<ConvClip> unclaimed;
                    read_clips(context, child, scope.unit, unclaimed);
                }
            } else if (child.name == "Points") {
                add_warning(context.project, conv_warning::kAutomation);
            }
            return false;
        },
        [&](const XmlElement&) { scopes.pop_back(); });
}

}  // namespace tolvane
