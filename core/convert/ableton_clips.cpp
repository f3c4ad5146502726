/*
 * Reads clip elements of a Live set's XML into the converter's own clips. The caller collects the
 * elements of a track by name and passes them one at a time to the audio or the MIDI reader. Clip
 * positions and lengths are turned from beats into seconds with the set's single tempo, while note
 * times stay in beats, counted from the start of the clip. Both readers add warnings to the
 * project they are given, and the audio reader gives nothing when the sample file cannot be worked
 * out.
 */
#include "core/convert/ableton_clips.h"

#include <algorithm>
#include <cmath>

#include "core/convert/ableton_reader.h"
#include "core/convert/number_text.h"
#include "core/files/paths.h"
#include "core/parse/live_file_ref.h"

namespace tolvane {

namespace {

// Stand in for attributes a note lacks: a quarter of a beat, velocity 100 of 127, and key 60.
constexpr double kDefaultNoteDuration = 0.25;
constexpr double kDefaultVelocity = 100;
constexpr std::uint8_t kDefaultKey = 60;

bool value_is(const XmlElement* element, std::string_view expected) {
    if (!element) return false;
    const auto value = xml_attr_str(*element, "Value");
    return value && *value == expected;
}

std::optional<std::string> value_of(const XmlElement* element) {
    if (!element) return std::nullopt;
    const auto value = xml_attr_str(*element, "Value");
    if (!value) return std::nullopt;
    return std::string(*value);
}

// An empty Value counts as missing, so an empty path or name is not taken for a real one.
std::optional<std::string> non_empty_value_of(const XmlElement* element) {
    auto value = value_of(element);
    if (value && value->empty()) return std::nullopt;
    return value;
}

std::optional<std::string> sample_path(const XmlElement& clip, const LiveClipContext& context) {
    const XmlElement* file_ref = clip.path({"SampleRef", "FileRef"});
    if (!file_ref) return std::nullopt;
    LiveFileRef ref;
    ref.path = non_empty_value_of(file_ref->child("Path"));
    ref.name = non_empty_value_of(file_ref->child("Name"));
    ref.relative_type = value_of(file_ref->child("RelativePathType"));
    ref.has_relative_path = value_of(file_ref->child("HasRelativePath"));
    if (const XmlElement* relative = file_ref->child("RelativePath")) {
        ref.relative_path = non_empty_value_of(relative);
        for (const auto& element : relative->children) {
            if (element.name == "RelativePathElement") {
                // An element without a Dir keeps its place as an empty entry, so the list still
                // has one entry for each step of the path.
                ref.relative_dirs.emplace_back(xml_attr_str(element, "Dir").value_or(""));
            }
        }
    }
    const auto target = live_file_ref_target(ref, context.set_folder);
    if (!target) return std::nullopt;
    return path_to_text(*target);
}

// Seconds into the file at which a clip starting at `p` plays.
double warped_offset(const XmlElement& clip, double p, const LiveClipContext& context, ConvProject& project) {
    // Each marker ties a second in the file to a beat, and the position is read off the straight
    // line between two of them. With markers (0 s, 0) and (4 s, 8), a start at beat 2 has the
    // slope 4 / 8 = 0.5 and gives 0 + 2 * 0.5 = 1 s.
    std::vector<std::pair<double, double>> markers;  // (seconds, beats)
    if (const XmlElement* list = clip.child("WarpMarkers")) {
        for (const auto& marker : list->children) {
            if (marker.name != "WarpMarker") continue;
            const auto seconds = xml_attr_f64(marker, "SecTime");
            const auto beats = xml_attr_f64(marker, "BeatTime");
            if (seconds && beats) markers.emplace_back(*seconds, *beats);
        }
    }
    const std::size_t n = markers.size();
    // With no markers the file is taken to run at the set's tempo from its first second; a single
    // marker below only shifts that line.
    if (n == 0) return p * context.seconds_per_beat;
    if (n == 1) return markers[0].first + (p - markers[0].second) * context.seconds_per_beat;
    // The last pair is the choice when no marker lies at or past p, so the line is carried on
    // beyond the end. A p before the first marker uses the first pair and can give a negative
    // result, which the caller raises to 0. The search relies on markers being in rising order of
    // beats.
    std::size_t j = n - 2;
    for (std::size_t k = 1; k < n; ++k) {
        if (markers[k].second >= p) {
            j = k - 1;
            break;
        }
    }
    const double beats = markers[j + 1].second - markers[j].second;
    // Two markers on practically the same beat would mean a division by zero, so the set's tempo
    // takes the place of their slope.
    const double slope =
        std::abs(beats) > 1e-9 ? (markers[j + 1].first - markers[j].first) / beats : context.seconds_per_beat;
    // Two markers make one steady speed; more can change it within the clip, which a single offset
    // cannot carry.
    if (n > 2) add_warning(project, conv_warning::kWarpedAudio);
    return markers[j].first + (p - markers[j].second) * slope;
}

double clip_start(const XmlElement& clip) { return live_value(clip, {"CurrentStart"}).value_or(0); }

// Without an end the clip gets length 0 rather than a guessed one.
double clip_end(const XmlElement& clip, double start) { return live_value(clip, {"CurrentEnd"}).value_or(start); }

std::string clip_name(const XmlElement& clip) {
    const XmlElement* name = clip.child("Name");
    return name ? std::string(xml_attr_str(*name, "Value").value_or("")) : std::string();
}

// MidiKey: an unsigned byte; 60 when missing or unreadable.
unsigned key_of(const XmlElement& key_track) {
    const XmlElement* key = key_track.child("MidiKey");
    if (!key) return kDefaultKey;
    const auto value = xml_attr_str(*key, "Value");
    if (!value) return kDefaultKey;
    // Values from 128 to 255 pass through on purpose, as the MIDI reader needs to see them to drop
    // the note with a warning; only what does not fit a byte becomes 60.
    return parse_u8(*value).value_or(kDefaultKey);
}

}  // namespace

std::vector<const XmlElement*> arrangement_clips(const XmlElement& track, std::string_view clip_name_wanted) {
    std::vector<const XmlElement*> clips;
    const XmlElement* sequencer = track.path({"DeviceChain", "MainSequencer"});
    if (!sequencer) return clips;
    for (const XmlElement* automation : xml_find_all(*sequencer, "ArrangerAutomation")) {
        const XmlElement* events = automation->child("Events");
        if (!events) continue;
        for (const auto& clip : events->children) {
            // The pointers lead into the XML tree, which must stay alive and unchanged while they
            // are used.
            if (clip.name == clip_name_wanted) clips.push_back(&clip);
        }
    }
    return clips;
}

std::optional<ConvClip> read_live_audio_clip(const XmlElement& clip, const LiveClipContext& context,
                                             ConvProject& project) {
    const double start = clip_start(clip);
    const double end = clip_end(clip, start);
    auto path = sample_path(clip, context);
    // Leaving before warped_offset runs keeps a clip that is left out from adding a warp warning.
    if (!path) return std::nullopt;
    const bool warped = value_is(clip.child("IsWarped"), "true");
    // The point in the sample where playing begins, in beats for a warped clip and in seconds
    // otherwise. LoopStart 4 with StartRelative 2 gives 6, which unwarped is already the offset in
    // the file.
    const double p =
        live_value(clip, {"Loop", "LoopStart"}).value_or(0) + live_value(clip, {"Loop", "StartRelative"}).value_or(0);
    const double offset = warped ? warped_offset(clip, p, context, project) : p;

    ConvClip result;
    result.name = clip_name(clip);
    // Fade lengths follow the same unit as p, so they are scaled for warped clips alone.
    const double fade_unit = warped ? context.seconds_per_beat : 1.0;
    result.fade_in = live_value(clip, {"Fades", "FadeInLength"}).value_or(0) * fade_unit;
    result.fade_out = live_value(clip, {"Fades", "FadeOutLength"}).value_or(0) * fade_unit;
    result.mute = value_is(clip.child("Disabled"), "true");
    // Start and end are in beats whether or not the clip is warped: from 8 to 16 at 0.5 s a beat
    // gives position 4 s and length 4 s.
    result.position = start * context.seconds_per_beat;
    result.length = (end - start) * context.seconds_per_beat;
    result.content = AudioContent{std::move(*path), offset >= 0 ? offset : 0};
    return result;
}

ConvClip read_live_midi_clip(const XmlElement& clip, const LiveClipContext& context, ConvProject& project) {
    const double start = clip_start(clip);
    const double end = clip_end(clip, start);
    const double loop_start = live_value(clip, {"Loop", "LoopStart"}).value_or(0);
    const double length = end - start;

    MidiContent midi;
    if (const XmlElement* key_tracks = clip.path({"Notes", "KeyTracks"})) {
        for (const auto& key_track : key_tracks->children) {
            if (key_track.name != "KeyTrack") continue;
            const unsigned key = key_of(key_track);
            const XmlElement* notes = key_track.child("Notes");
            if (!notes) continue;
            for (const auto& event : notes->children) {
                if (event.name != "MidiNoteEvent") continue;
                // A note without the attribute counts as enabled.
                if (xml_attr_str(event, "IsEnabled") == std::optional<std::string_view>("false")) continue;
                const double t = xml_attr_f64(event, "Time").value_or(0) - loop_start;
                // Keeps notes that begin inside the clip. With LoopStart 4 and length 8, a note at
                // 4 becomes 0 and stays, while one at 12 becomes 8 and is dropped. A note that
                // rings past the clip's end keeps its full length. The key check comes afterwards,
                // so notes outside the clip raise no warning.
                if (!(t >= 0 && t < length)) continue;
                // MIDI has no keys above 127; such a note cannot be played.
                if (key > 127) {
                    add_warning(project, conv_warning::kKeysAbove127);
                    continue;
                }
                ConvNote note;
                note.start = t;
                note.length = xml_attr_f64(event, "Duration").value_or(kDefaultNoteDuration);
                // Scales the MIDI range to 0 to 1: 127 becomes 1.0 and the default 100 about 0.79.
                note.velocity = xml_attr_f64(event, "Velocity").value_or(kDefaultVelocity) / 127.0;
                note.key = static_cast<std::uint8_t>(key);
                note.channel = 0;
                midi.notes.push_back(note);
            }
        }
    }
    // Notes were gathered key by key, so they must be put in order of time. The stable sort keeps
    // notes of a chord in the order of their key tracks.
    std::stable_sort(midi.notes.begin(), midi.notes.end(),
                     [](const ConvNote& a, const ConvNote& b) { return a.start < b.start; });

    ConvClip result;
    result.name = clip_name(clip);
    result.mute = value_is(clip.child("Disabled"), "true");
    result.position = start * context.seconds_per_beat;
    result.length = length * context.seconds_per_beat;
    result.content = std::move(midi);
    return result;
}

}  // namespace tolvane
