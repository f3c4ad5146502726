#include "core/templates/reaper_template.h"

#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "core/parse/numbers.h"
#include "core/parse/rpp_line.h"

namespace tolvane {

namespace {

void line(std::string& out, std::string_view text) {
    out += text;
    out += '\n';
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// PEAKCOL of a colour: leading "#"s removed, exactly six characters read as
// one hexadecimal number (a leading sign allowed, a negative one taken as
// its low 24 bits), red in the high byte; REAPER stores the bytes the other
// way round, with bit 24 saying the colour is set.
std::optional<std::uint32_t> peakcol_of(std::string_view color) {
    while (!color.empty() && color.front() == '#') color.remove_prefix(1);
    if (color.size() != 6) return std::nullopt;
    bool negative = false;
    std::string_view digits = color;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    std::int64_t value = 0;
    for (char c : digits) {
        const int d = hex_digit(c);
        if (d < 0) return std::nullopt;
        value = value * 16 + d;
    }
    const auto rgb = static_cast<std::uint32_t>(negative ? -value : value) & 0xFFFFFFu;
    const std::uint32_t red = (rgb >> 16) & 0xFF;
    const std::uint32_t green = (rgb >> 8) & 0xFF;
    const std::uint32_t blue = rgb & 0xFF;
    return 0x1000000u + blue * 65536 + green * 256 + red;
}

// The ISBUS pair of the track at `i`: a track followed by children opens a
// folder, the last child of a run closes it. The first track is never a child.
std::string_view folder_pair(const std::vector<TrackSpec>& tracks, std::size_t i) {
    const bool child = i > 0 && tracks[i].child;
    if (i + 1 == tracks.size()) return child ? "2 -1" : "0 0";
    const bool next_child = tracks[i + 1].child;
    if (!child) return next_child ? "1 1" : "0 0";
    return next_child ? "0 0" : "2 -1";
}

TrackSpec track(std::string name, std::string color, bool child = false) {
    return TrackSpec{std::move(name), std::move(color), child};
}

}  // namespace

std::string write_template_rpp(const ReaperSpec& spec) { return write_template_rpp(spec, RppStamps::fresh()); }

std::string write_template_rpp(const ReaperSpec& spec, const RppStamps& stamps) {
    std::string out;
    line(out, fmt::format("<REAPER_PROJECT 0.1 \"7.0\" {}", stamps.unix_seconds));
    line(out, fmt::format("  TEMPO {} {} 4", plain_decimal_text(spec.tempo), spec.beats_per_bar));
    line(out, fmt::format("  SAMPLERATE {} 1 0", spec.sample_rate));
    line(out, "  RECORD_PATH \"Media\" \"\"");
    for (std::size_t i = 0; i < spec.tracks.size(); ++i) {
        const TrackSpec& track = spec.tracks[i];
        line(out, "  <TRACK " + stamps.guid());
        // A line break in a name would end the line early.
        line(out, "    NAME " + rpp_text_token(track.name));
        if (auto peakcol = peakcol_of(track.color)) line(out, fmt::format("    PEAKCOL {}", *peakcol));
        line(out, fmt::format("    ISBUS {}", folder_pair(spec.tracks, i)));
        line(out, "  >");
    }
    line(out, ">");
    return out;
}

std::vector<ReaperPreset> reaper_presets() {
    const auto preset = [](std::string name, double tempo, std::vector<TrackSpec> tracks) {
        return ReaperPreset{std::move(name), ReaperSpec{48000, tempo, 4, std::move(tracks)}};
    };
    const std::string drums = "#d4645a";
    const std::string gtr = "#6aa84f";
    const std::string vox = "#a46ad6";
    const std::string grey = "#8a8f98";
    const std::string blue = "#4a86e8";
    const std::string sky = "#5bc0eb";
    return {
        preset(
            "Band tracking", 120,
            {track("Drums", drums), track("Kick", drums, true), track("Snare", drums, true), track("OH L", drums, true),
             track("OH R", drums, true), track("Bass", "#e0a24a"), track("Gtr 1", gtr), track("Gtr 2", gtr),
             track("Keys", blue), track("Vocals", vox), track("Lead Vox", vox, true), track("BGV", vox, true)}),
        preset("Mixing", 120, {track("Stems", grey), track("Print", "#ff5a36"), track("Reference", sky)}),
        preset("Podcast", 120,
               {track("Host", "#3ddc97"), track("Guest", sky), track("Music", "#f5b83d"), track("SFX", grey)}),
        preset("Film cue", 90,
               {track("Picture", grey), track("Dialogue ref", grey), track("Score", vox), track("Strings", vox, true),
                track("Brass", vox, true), track("Perc", vox, true), track("Synths", blue, true)}),
    };
}

}  // namespace tolvane
