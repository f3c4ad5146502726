#include "core/deliver/render_item.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/text.h"
#include "core/deliver/decode_audio.h"
#include "core/deliver/flac_writer.h"
#include "core/deliver/mp3_encoder.h"
#include "core/deliver/pcm.h"
#include "core/deliver/pcm_files.h"
#include "core/deliver/resample.h"
#include "core/deliver/write_via_partial.h"

namespace tolvane {

namespace {

constexpr std::uint32_t kDefaultSourceDepth = 24;
constexpr std::uint32_t kMp3HighestRate = 48000;
constexpr std::uint32_t kMp3FamilyRate = 44100;
// Check margins: measured figures are shown to one decimal.
constexpr double kLoudnessMargin = 0.05;
constexpr double kTruePeakMargin = 0.05;
constexpr double kClippingLevel = -0.001;  // dBFS

// The working copy with `n` channels, one frame per whole source frame: one
// channel averages the source's; more take source channel k, or the last
// one when the source has fewer.
std::vector<float> convert_channels(const std::vector<float>& samples, std::size_t from, std::size_t n) {
    const std::size_t source_channels = from == 0 ? 1 : from;
    const std::size_t frames = samples.size() / source_channels;
    std::vector<float> out;
    out.reserve(frames * n);
    for (std::size_t f = 0; f < frames; ++f) {
        const float* frame = samples.data() + f * source_channels;
        if (n == 1) {
            float sum = 0.0f;
            for (std::size_t c = 0; c < source_channels; ++c) sum += frame[c];
            out.push_back(sum / static_cast<float>(source_channels));
        } else {
            for (std::size_t k = 0; k < n; ++k) out.push_back(frame[std::min(k, source_channels - 1)]);
        }
    }
    return out;
}

std::uint32_t output_rate(const Item& item, std::uint32_t source_rate) {
    std::uint32_t rate = item.sample_rate.value_or(source_rate);
    if (item.format == FileFormat::mp3 && rate > kMp3HighestRate) {
        rate = rate % kMp3FamilyRate == 0 ? kMp3FamilyRate : kMp3HighestRate;
    }
    return rate;
}

// The depth written, or none for MP3.
std::optional<std::uint32_t> output_depth(const Item& item, const DecodedAudio& audio) {
    const std::uint32_t requested = item.bits.value_or(audio.bits.value_or(kDefaultSourceDepth));
    switch (item.format) {
        case FileFormat::aiff:
        case FileFormat::flac: return std::clamp<std::uint32_t>(requested, 16, 24);
        case FileFormat::wav: return wav_depth(requested);
        case FileFormat::mp3: return std::nullopt;
    }
    return std::nullopt;
}

Measured rounded(const LoudnessReading& r) {
    const auto finite = [](double v) {
        return std::isfinite(v) ? std::optional<double>(round_to(v, 1)) : std::nullopt;
    };
    return Measured{finite(r.integrated), round_to(r.range, 1), finite(r.true_peak), finite(r.sample_peak)};
}

// The gain that brings `level` to the rule's target without passing its
// ceiling, and whether the ceiling is what held it back.
struct NormalisingGain {
    double db = 0.0;
    bool limited_by_ceiling = false;
};

NormalisingGain normalising_gain(const LoudnessRule& rule, const LoudnessReading& level) {
    const double a = *rule.target - level.integrated;
    const double b = rule.ceiling - level.true_peak;
    return NormalisingGain{std::isnan(b) ? a : std::min(a, b), a > b};
}

void apply_gain(std::vector<float>& samples, double db) {
    if (db == 0.0) return;
    const auto factor = static_cast<float>(std::pow(10.0, db / 20.0));
    for (float& s : samples) s *= factor;
}

void clamp_to_full_scale(std::vector<float>& samples) {
    for (float& s : samples) s = std::clamp(s, -1.0f, 1.0f);
}

// Encoding changes the waveform: the peaks an MP3 decodes to can pass the
// ceiling the samples kept, and its loudness shifts a little. So the figures
// are those of the file, decoded again; when a normalised file misses its
// ceiling or its target, the gain is corrected by what was measured and the
// file encoded again, a few times at most. What is reported is always what
// the last file measures, over the ceiling or not.
constexpr int kMp3Encodings = 3;
constexpr double kMp3PeakMargin = 0.1;     // dB kept below the ceiling when correcting
constexpr double kMp3LoudnessSlack = 0.1;  // LU off the target that is left alone

LoudnessReading encode_measured_mp3(const LameLibrary& lame, const std::filesystem::path& target, DecodedAudio& work,
                                    std::uint32_t kbps, const Mp3Tags& tags, const std::optional<LoudnessRule>& rule,
                                    NormalisingGain& gain) {
    const bool normalizes = rule && rule->normalize && rule->target;
    for (int encoding = 1;; ++encoding) {
        encode_mp3(lame, target, work.samples, work.channels, work.sample_rate, kbps, tags);
        if (work.frames() == 0) return LoudnessReading{};
        const DecodedAudio written = decode_audio(target);
        const LoudnessReading measured = measure_loudness(written.samples, written.channels, written.sample_rate);
        if (!normalizes || encoding == kMp3Encodings || !std::isfinite(measured.integrated)) return measured;
        const double over = measured.true_peak - rule->ceiling;
        const double to_target = *rule->target - measured.integrated;
        const double headroom = std::max(0.0, -over - kMp3PeakMargin);
        double correction = 0.0;
        if (over > 0.0) {
            correction = -(over + kMp3PeakMargin);
        } else if (std::fabs(to_target) > kMp3LoudnessSlack) {
            correction = std::min(to_target, headroom);
        }
        if (std::fabs(correction) < 0.01) return measured;
        if (to_target > correction) gain.limited_by_ceiling = true;
        gain.db += correction;
        apply_gain(work.samples, correction);
    }
}

// A number in its shortest decimal form: 1, 0.5, 2.25.
std::string shortest(double value) { return fmt::format("{}", value); }

std::vector<Check> run_checks(const Item& item, const LoudnessReading& after, bool limited_by_ceiling,
                              std::size_t frames) {
    std::vector<Check> checks;
    if (item.loudness) {
        const LoudnessRule& rule = *item.loudness;
        if (rule.target) {
            const double target = *rule.target;
            Check c{"Loudness", false, ""};
            if (!std::isfinite(after.integrated)) {
                c.detail = "silent";
            } else {
                const double diff = std::fabs(after.integrated - target);
                c.ok = diff <= rule.tolerance + kLoudnessMargin;
                if (!c.ok && limited_by_ceiling) {
                    c.detail = fmt::format(
                        "{:.1f} LUFS; reaching {:.1f} would exceed the {:.1f} dBTP ceiling "
                        "(limit it in the master)",
                        after.integrated, target, rule.ceiling);
                } else {
                    c.detail = fmt::format("{:.1f} LUFS (target {:.1f} \u00b1{})", after.integrated, target,
                                           shortest(rule.tolerance));
                }
            }
            checks.push_back(std::move(c));
        }
        checks.push_back(Check{"True peak", after.true_peak <= rule.ceiling + kTruePeakMargin,
                               fmt::format("{:.1f} dBTP (ceiling {:.1f})", after.true_peak, rule.ceiling)});
    }
    if (after.sample_peak >= kClippingLevel) checks.push_back(Check{"Clipping", false, "samples reach 0 dBFS"});
    if (frames == 0) checks.push_back(Check{"Length", false, "empty"});
    return checks;
}

}  // namespace

std::uint32_t wav_depth(std::uint32_t requested) {
    if (requested <= 16) return 16;
    if (requested < 32) return 24;
    return 32;
}

Error no_audio_error(const std::filesystem::path& path) {
    return Error(fmt::format("{} has no audio", to_valid_utf8(path.string())));
}

Error missing_rate_error(const std::filesystem::path& path) {
    return Error(fmt::format("{}: unknown sample rate", to_valid_utf8(path.string())));
}

FileResult render_item(const DeliveryJob& job, const Source& source, const Item& item, const DecodedAudio& audio,
                       LoudnessReading before, const std::string& date, UsedNames& used_names,
                       const LameLibrary& lame) {
    // 1. Working copy and channels.
    DecodedAudio work;
    work.bits = audio.bits;
    work.sample_rate = audio.sample_rate;
    work.channels = audio.channels;
    if (item.channels && *item.channels != 0 && *item.channels != audio.channels) {
        work.channels = static_cast<std::size_t>(*item.channels);
        work.samples = convert_channels(audio.samples, audio.channels, work.channels);
    } else {
        work.samples = audio.samples;
    }
    if (item.channels) before = measure_loudness(work.samples, work.channels, work.sample_rate);

    // 2. Output rate and conversion come before the gain: a true peak
    // measured at the source rate does not hold at another, so a gain worked
    // out there could put the file over its ceiling.
    const std::uint32_t rate = output_rate(item, audio.sample_rate);
    const bool resampled = rate != audio.sample_rate;
    if (resampled) work = resample_audio(work, rate);

    // 3. Normalising gain, from the level of the audio at the output rate.
    const bool normalizes = item.loudness && item.loudness->normalize && item.loudness->target;
    const LoudnessReading level =
        normalizes && resampled ? measure_loudness(work.samples, work.channels, work.sample_rate) : before;
    NormalisingGain gain;
    if (normalizes && std::isfinite(level.integrated)) {
        gain = normalising_gain(*item.loudness, level);
        apply_gain(work.samples, gain.db);
    }

    // 4. An integer file holds nothing beyond full scale: the audio is cut
    // there now, so what is measured is what is written.
    const std::optional<std::uint32_t> depth = output_depth(item, audio);
    const bool integer_file = depth && *depth < 32;
    if (integer_file) clamp_to_full_scale(work.samples);

    // 5. The after measurement, before dither. An MP3 is measured once
    // encoded, from the file.
    LoudnessReading after;
    if (item.format != FileFormat::mp3) after = measure_loudness(work.samples, work.channels, work.sample_rate);

    // 6. Bit depth and dither.
    if (integer_file && !work.samples.empty()) {
        const bool untouched = gain.db == 0.0 && !resampled && audio.bits && *depth >= *audio.bits;
        if (!untouched) apply_dither(work.samples, *depth);
    }

    // 7. The name is taken before encoding, so a failed render still holds it.
    NamingValues values;
    values.project = job.project_name;
    values.client = job.client;
    values.title = source.title;
    values.n = source.number;
    values.item = item.label;
    values.stem = source.stem.value_or("");
    values.format = item.format;
    values.sample_rate = rate;
    values.bits = depth;
    values.kbps = item.kbps;
    values.date = date;
    values.revision = job.revision;
    const std::string& naming = source.kind == SourceKind::stem ? job.spec.stem_naming : job.spec.naming;
    const DeliverableName name = make_deliverable_name(naming, values, used_names, job.folder);

    // 8. Encoding and writing.
    const std::uint32_t kbps = item.kbps.value_or(kMp3DefaultKbps);
    switch (item.format) {
        case FileFormat::wav:
            write_via_partial(name.path, wav_file_bytes(work.samples, work.channels, rate, *depth));
            break;
        case FileFormat::aiff:
            write_via_partial(name.path, aiff_file_bytes(work.samples, work.channels, rate, *depth));
            break;
        case FileFormat::flac: write_flac(name.path, work, *depth); break;
        case FileFormat::mp3:
            after = encode_measured_mp3(lame, name.path, work, kbps,
                                        Mp3Tags{source.title, job.client, job.project_name}, item.loudness, gain);
            break;
    }

    // 9 and 10. Checks and the record.
    const std::size_t frames = work.frames();
    FileResult result;
    result.name = name.file_name;
    result.path = to_valid_utf8(name.path.string());
    result.item = item.label;
    result.title = source.title;
    result.source = source.path;
    result.format = std::string(format_display_name(item.format));
    result.sample_rate = rate;
    result.bits = depth;
    if (item.format == FileFormat::mp3) result.kbps = kbps;
    result.channels = work.channels;
    result.seconds = round_to(static_cast<double>(frames) / (rate == 0 ? 1.0 : static_cast<double>(rate)), 2);
    result.before = rounded(before);
    result.after = rounded(after);
    result.gain_db = round_to(gain.db, 2);
    result.checks = run_checks(item, after, gain.limited_by_ceiling, frames);
    result.ok = std::all_of(result.checks.begin(), result.checks.end(), [](const Check& c) { return c.ok; });
    return result;
}

}  // namespace tolvane
