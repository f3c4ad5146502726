/*
 * Builds the project text by appending indented lines to one string: header, markers, then tracks
 * with their items and sources. Names and paths go through rpp_text_token, so each stays one token
 * on one line. Nested folders are flattened in document order, their ends carried by the ISBUS
 * numbers. GUIDs and the header time come from the RppStamps handed down, so fixed stamps give
 * repeatable text.
 */
#include "core/convert/rpp_writer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/text.h"
#include "core/convert/number_text.h"
#include "core/parse/numbers.h"
#include "core/convert/safe_text.h"
#include "core/parse/rpp_line.h"
#include "platform/random.h"

namespace tolvane {

namespace {

constexpr std::int64_t kTicksPerQuarter = 960;

std::string num(double value) { return plain_decimal_text(value); }

void line(std::string& out, int indent, std::string_view text) {
    out.append(static_cast<std::size_t>(indent), ' ');
    out += text;
    out += '\n';
}

// PEAKCOL of "#rrggbb" (leading "#" removed, first six characters read);
// none when they are not six hexadecimal digits.
std::optional<std::int64_t> peakcol_of(const std::string& color) {
    std::string_view text = color;
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() < 6) return std::nullopt;
    std::uint8_t rgb[3];
    for (int i = 0; i < 3; ++i) {
        const std::string_view pair = text.substr(static_cast<std::size_t>(i) * 2, 2);
        // Checked before parsing, since the fallback to 0 below would turn a bad pair into a wrong
        // color instead of none.
        if (!std::isxdigit(static_cast<unsigned char>(pair[0])) ||
            !std::isxdigit(static_cast<unsigned char>(pair[1]))) {
            return std::nullopt;
        }
        rgb[i] = parse_hex_byte(pair).value_or(0);
    }
    // Red is the lowest byte, and 16777216 sets the bit above the three: "#ff8000" gives 255 + 128
    // * 256 + 0 + 16777216 = 16810239.
    return rgb[0] + rgb[1] * 256 + rgb[2] * 65536 + 16777216;
}

std::string_view source_type_of(const std::string& path) {
    // Separators are searched along with the dot, so a dot in a folder name is not taken for an
    // extension: "a.b/kick" stops at the slash and gives WAVE.
    const auto dot = path.find_last_of("./\\");
    if (dot == std::string::npos || path[dot] != '.') return "WAVE";
    const std::string extension = ascii_lower(std::string_view(path).substr(dot + 1));
    if (extension == "flac") return "FLAC";
    if (extension == "mp3") return "MP3";
    if (extension == "ogg") return "VORBIS";
    if (extension == "opus") return "OPUS";
    return "WAVE";
}

std::uint8_t velocity_byte(double velocity) {
    const double scaled = std::round(velocity * 127);
    // Written as a negation so that NaN also ends here and never reaches the cast. The least value
    // is 1 because MIDI reads a note-on with velocity 0 as a note-off.
    if (!(scaled >= 1)) return 1;
    if (scaled >= 127) return 127;
    return static_cast<std::uint8_t>(scaled);
}

std::vector<RppMidiEvent> midi_events(const MidiContent& midi) {
    std::vector<RppMidiEvent> events;
    events.reserve(midi.notes.size() * 2);
    for (const auto& note : midi.notes) {
        const std::int64_t on = round_to_i64(note.start * kTicksPerQuarter);
        // The note-off comes at least one tick after its note-on, or the sort would put it first.
        // A note at 0 with length 0.0001 rounds to tick 0 at both ends, so its end becomes 1.
        const std::int64_t on_next = on == INT64_MAX ? on : on + 1;
        // The end is rounded, not the length, so a note ending exactly where another starts gets
        // the same tick as that start.
        const std::int64_t off = std::max(round_to_i64((note.start + note.length) * kTicksPerQuarter), on_next);
        const auto channel = static_cast<std::uint8_t>(note.channel % 16);
        events.push_back({on, static_cast<std::uint8_t>(0x90 + channel), note.key, velocity_byte(note.velocity)});
        events.push_back({off, static_cast<std::uint8_t>(0x80 + channel), note.key, 0});
    }
    sort_midi_events(events);
    return events;
}

void write_midi_source(std::string& out, const ConvClip& clip, const MidiContent& midi, double tempo) {
    line(out, 6, "SOFFS 0");
    line(out, 6, "<SOURCE MIDI");
    line(out, 8, "HASDATA 1 960 QN");
    std::int64_t previous = 0;
    for (const auto& event : midi_events(midi)) {
        // Ticks are written as distances from the previous event, which is why the events must be
        // sorted: 0, 960, 960 become 0, 960, 0.
        line(out, 8,
             fmt::format("E {} {:02x} {:02x} {:02x}", event.tick - previous, event.status, event.key, event.velocity));
        previous = event.tick;
    }
    // Seconds to beats to ticks: with 0.5 seconds per beat, a clip of 2 seconds is 4 beats, or
    // 3840 ticks.
    const std::int64_t end = round_to_i64(clip.length / seconds_per_beat(tempo) * kTicksPerQuarter);
    // When notes run past the clip's end the remainder is negative; it is written as 0, and the
    // closing event falls on the last note event.
    const std::int64_t last_delta = std::max<std::int64_t>(end - previous, 0);
    // The closing event is MIDI's all-notes-off controller; its position marks the length of the
    // source.
    line(out, 8, fmt::format("E {} b0 7b 00", last_delta));
    line(out, 6, ">");
}

void write_item(std::string& out, const ConvClip& clip, double tempo, const RppStamps& stamps) {
    line(out, 4, "<ITEM");
    line(out, 6, "POSITION " + num(clip.position));
    line(out, 6, "LENGTH " + num(clip.length));
    line(out, 6, fmt::format("FADEIN 1 {} 0 1 0 0 0", num(clip.fade_in)));
    line(out, 6, fmt::format("FADEOUT 1 {} 0 1 0 0 0", num(clip.fade_out)));
    line(out, 6, fmt::format("MUTE {} 0", clip.mute ? 1 : 0));
    line(out, 6, "IGUID " + stamps.guid());
    line(out, 6, "NAME " + rpp_text_token(clip.name));
    if (const auto* audio = std::get_if<AudioContent>(&clip.content)) {
        line(out, 6, "SOFFS " + num(audio->source_offset));
        line(out, 6, fmt::format("<SOURCE {}", source_type_of(audio->path)));
        line(out, 8, "FILE " + rpp_text_token(audio->path));
        line(out, 6, ">");
    } else {
        // The MIDI branch writes its own SOFFS line, so both kinds of item have exactly one.
        write_midi_source(out, clip, std::get<MidiContent>(clip.content), tempo);
    }
    line(out, 4, ">");
}

void write_track(std::string& out, const ConvTrack& track, int folder, std::int64_t depth, double tempo,
                 const RppStamps& stamps) {
    line(out, 2, "<TRACK " + stamps.guid());
    line(out, 4, "NAME " + rpp_text_token(track.name));
    if (track.color) {
        // A color that cannot be read leaves the line out.
        if (auto peakcol = peakcol_of(*track.color)) line(out, 4, fmt::format("PEAKCOL {}", *peakcol));
    }
    line(out, 4, fmt::format("VOLPAN {} {} -1 -1 1", num(track.volume), num(track.pan)));
    line(out, 4, fmt::format("MUTESOLO {} {} 0", track.mute ? 1 : 0, track.solo ? 2 : 0));
    line(out, 4, fmt::format("ISBUS {} {}", folder, depth));
    for (const auto& clip : track.clips) write_item(out, clip, tempo, stamps);
    line(out, 2, ">");
}

// REAPER keeps tracks flat: a folder track gets ISBUS 1 1, the last track of
// a folder 2 and minus the number of folders it closes, every other 0 0.
void write_tracks(std::string& out, const std::vector<ConvTrack>& tracks, double tempo, const RppStamps& stamps) {
    // The closing depth each open folder hands to its members.
    std::vector<std::int64_t> depths{0};
    // `depths` has one entry for each folder being walked, above a 0 for the top list. Entering a
    // folder pushes, leaving it pops, and a track without children returns false, so it does
    // neither.
    walk_depth_first(
        tracks, [](const ConvTrack& track) -> const std::vector<ConvTrack>& { return track.children; },
        [&](const ConvTrack& track, WalkStep step) {
            const std::int64_t depth = depths.back();
            if (!track.children.empty()) {
                write_track(out, track, 1, 1, tempo, stamps);
                // A folder that is last in its own list passes its parent's closing on to its last
                // member. If A holds only B and B holds only C, A pushes -1, B pushes -2, and C is
                // written as 2 -2. Were B not last, it would push -1 and C would close B alone.
                depths.push_back(step.last ? depth - 1 : -1);
                return true;
            }
            // At the top level the depth is 0, so the last track there closes nothing.
            if (depth < 0 && step.last) {
                write_track(out, track, 2, depth, tempo, stamps);
            } else {
                write_track(out, track, 0, 0, tempo, stamps);
            }
            return false;
        },
        [&](const ConvTrack&) { depths.pop_back(); });
}

}  // namespace

RppStamps RppStamps::fresh() { return RppStamps{rpp_guid, tolvane::unix_seconds()}; }

std::string rpp_guid() {
    unsigned char bytes[16];
    platform::random_bytes(bytes, sizeof bytes);
    // Sets the version digit to 4 and, in byte 8, the two variant bits to binary 10, leaving 122
    // random bits.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    std::string hex;
    for (unsigned char b : bytes) hex += fmt::format("{:02X}", b);
    return fmt::format("{{{}-{}-{}-{}-{}}}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4), hex.substr(16, 4),
                       hex.substr(20));
}

// Controls are replaced before quoting, so the quotes are chosen for the text that is really
// written.
std::string rpp_text_token(std::string_view text) { return rpp_quote(controls_to_spaces(text)); }

void sort_midi_events(std::vector<RppMidiEvent>& events) {
    std::stable_sort(events.begin(), events.end(), [](const RppMidiEvent& a, const RppMidiEvent& b) {
        if (a.tick != b.tick) return a.tick < b.tick;
        // The mask drops the channel, so note-ons of all 16 channels compare alike.
        const bool a_on = (a.status & 0xF0) == 0x90;
        const bool b_on = (b.status & 0xF0) == 0x90;
        if (a_on != b_on) return !a_on;
        return a.key < b.key;
    });
}

std::string write_rpp_project(const ConvProject& project) { return write_rpp_project(project, RppStamps::fresh()); }

std::string write_rpp_project(const ConvProject& project, const RppStamps& stamps) {
    std::string out;
    line(out, 0, fmt::format("<REAPER_PROJECT 0.1 \"7.0\" {}", stamps.unix_seconds));
    line(out, 2, fmt::format("TEMPO {} {} {}", num(project.tempo), project.time_sig_num, project.time_sig_den));
    line(out, 2, fmt::format("SAMPLERATE {} 1 0", project.sample_rate));
    line(out, 2, "RECORD_PATH \"Media\" \"\"");
    // Markers and regions share one count, starting at 1 in model order.
    std::size_t number = 0;
    for (const auto& marker : project.markers) {
        ++number;
        const std::string name = rpp_text_token(marker.name);
        if (marker.region_end) {
            line(out, 2,
                 fmt::format("MARKER {} {} {} 1 0 1 R {} 0", number, num(marker.position), name, stamps.guid()));
            // A region takes a second line with the same number, an empty name and its end
            // position.
            line(out, 2, fmt::format("MARKER {} {} \"\" 1", number, num(*marker.region_end)));
        } else {
            line(out, 2,
                 fmt::format("MARKER {} {} {} 0 0 1 B {} 0", number, num(marker.position), name, stamps.guid()));
        }
    }
    write_tracks(out, project.tracks, project.tempo, stamps);
    line(out, 0, ">");
    return out;
}

}  // namespace tolvane
