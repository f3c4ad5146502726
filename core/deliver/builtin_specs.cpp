/*
 * Builds a list of delivery specs as plain values, in three layers. The loudness helpers make a
 * rule that either only checks a ceiling or also normalizes to a target, item() puts such a rule
 * beside a format and its numbers, and make_builtin_spec() wraps the items with the default
 * namings and the built-in mark. builtin_specs() stacks the results, and its push order is the
 * order callers see. The description texts repeat numbers that the items hold separately, so a
 * changed rate, ceiling or target has to be changed in both places.
 */
#include "core/deliver/builtin_specs.h"

#include <utility>

namespace tolvane {

namespace {

// `bits` and `kbps` are told apart by position alone: "24, nullopt" makes a 24-bit WAV, "nullopt,
// 320" a 320 kbps MP3. An empty `loudness` leaves the item without any rule.
Item item(std::string label, AppliesTo applies_to, FileFormat format, std::uint32_t sample_rate,
          std::optional<std::uint32_t> bits, std::optional<std::uint32_t> kbps, std::optional<LoudnessRule> loudness) {
    Item i;
    i.label = std::move(label);
    i.applies_to = applies_to;
    i.format = format;
    i.sample_rate = sample_rate;
    i.bits = bits;
    i.kbps = kbps;
    i.loudness = loudness;
    return i;
}

// A rule that only checks the ceiling.
LoudnessRule ceiling_only(double ceiling) { return LoudnessRule{std::nullopt, 1.0, ceiling, false}; }

// The last field, true here and false in ceiling_only(), is what asks for the level to be changed.
// normalize_to(-23.0, 0.5, -1.0) aims at -23 and accepts -23.5 to -22.5, under a ceiling of -1.
LoudnessRule normalize_to(double target, double tolerance, double ceiling) {
    return LoudnessRule{target, tolerance, ceiling, true};
}

}  // namespace

std::string default_naming() { return "{n} {title} ({item})"; }

// {stem} tells apart two stems that share their number, title and item.
std::string default_stem_naming() { return "{n} {title} - {stem} ({item})"; }

Spec make_builtin_spec(std::string id, std::string name, std::string description, std::vector<Item> items, bool zip) {
    Spec spec;
    spec.id = std::move(id);
    spec.name = std::move(name);
    spec.description = std::move(description);
    spec.items = std::move(items);
    spec.naming = default_naming();
    spec.stem_naming = default_stem_naming();
    spec.zip = zip;
    spec.builtin = true;
    return spec;
}

// The texts use U+2212 for minus signs and U+00B1 for tolerances.
std::vector<Spec> builtin_specs() {
    using enum FileFormat;
    constexpr auto mix = AppliesTo::mix;
    std::vector<Spec> specs;
    // Both items carry a rule with no target, which is how loudness stays reported but unchanged,
    // as the text promises.
    specs.push_back(make_builtin_spec(
        "streaming", "Streaming release",
        "24-bit WAV for the distributor and a 320 kbps MP3, checked for a \u22121 dBTP ceiling. Loudness is "
        "reported, not changed: services normalize playback themselves.",
        {item("WAV 24-bit", mix, wav, 44100, 24, std::nullopt, ceiling_only(-1.0)),
         item("MP3 320", mix, mp3, 44100, std::nullopt, 320, ceiling_only(-1.0))},
        false));
    specs.push_back(make_builtin_spec(
        "cd", "CD master", "44.1 kHz 16-bit WAV with dither, checked against a \u22120.3 dBTP ceiling, ready for DDP.",
        {item("CD 16-bit", mix, wav, 44100, 16, std::nullopt, ceiling_only(-0.3))}, false));
    specs.push_back(make_builtin_spec("hires", "Hi-res master", "96 kHz 24-bit WAV for hi-res stores and archives.",
                                      {item("Hi-res 96k", mix, wav, 96000, 24, std::nullopt, ceiling_only(-1.0))},
                                      false));
    // No loudness rule at all, not even a ceiling, unlike the streaming MP3 with the same rate and
    // bitrate.
    specs.push_back(make_builtin_spec("review", "Client review", "MP3 320 of each mix for listening and notes.",
                                      {item("Review", mix, mp3, 44100, std::nullopt, 320, std::nullopt)}, true));
    // The two items split the sources between them: stems go to the first, the mix to the second.
    specs.push_back(make_builtin_spec("stems", "Stems", "Every stem as 48 kHz 24-bit WAV, zipped with the mix.",
                                      {item("Stem", AppliesTo::stems, wav, 48000, 24, std::nullopt, std::nullopt),
                                       item("Mix", mix, wav, 48000, 24, std::nullopt, std::nullopt)},
                                      true));
    specs.push_back(make_builtin_spec(
        "ebu-r128", "Broadcast (EBU R128)",
        "48 kHz 24-bit WAV normalized to \u221223 LUFS (\u00b10.5), true peak at most \u22121 dBTP.",
        {item("R128", AppliesTo::all, wav, 48000, 24, std::nullopt, normalize_to(-23.0, 0.5, -1.0))}, false));
    // The tolerance is four times that of R128: -24 with 2 either way accepts -26 to -22.
    specs.push_back(make_builtin_spec(
        "atsc", "US broadcast (ATSC A/85)",
        "48 kHz 24-bit WAV normalized to \u221224 LKFS (\u00b12), true peak at most \u22122 dBTP.",
        {item("A85", AppliesTo::all, wav, 48000, 24, std::nullopt, normalize_to(-24.0, 2.0, -2.0))}, false));
    // Both items share one rule, so the MP3 and its master aim at the same loudness.
    specs.push_back(make_builtin_spec(
        "podcast", "Podcast",
        "Stereo MP3 at 128 kbps normalized to \u221216 LUFS (\u00b11), \u22121 dBTP, plus a WAV master.",
        {item("Podcast MP3", mix, mp3, 44100, std::nullopt, 128, normalize_to(-16.0, 1.0, -1.0)),
         item("Master WAV", mix, wav, 48000, 24, std::nullopt, normalize_to(-16.0, 1.0, -1.0))},
        false));
    return specs;
}

}  // namespace tolvane
