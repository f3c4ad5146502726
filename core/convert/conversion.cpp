/*
 * Turns one project file into another format by way of the in-memory model. The source's format
 * picks the reader, and the target picks the writer, which builds its result in memory. That
 * result goes to a pending file, which is then published under a free name. Warnings from reading,
 * building and archiving gather in the model's list, so the summary is filled last.
 */
#include "core/convert/conversion.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "base/error.h"
#include "base/json.h"
#include "base/text.h"
#include "core/convert/ableton_reader.h"
#include "core/convert/conv_model.h"
#include "core/convert/dawproject_reader.h"
#include "core/convert/dawproject_writer.h"
#include "core/convert/pending_output.h"
#include "core/convert/rpp_reader.h"
#include "core/convert/rpp_writer.h"
#include "core/convert/session_paths.h"
#include "core/files/paths.h"
#include "core/parse/file_bytes.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

std::string read_utf8_file(const fs::path& file) {
    return with_context("reading " + path_to_text(file), [&] {
        std::string bytes = read_file_bytes(file).take();
        if (!is_valid_utf8(bytes)) throw Error("stream did not contain valid UTF-8");
        return bytes;
    });
}

// The media folder goes to the DAWproject reader alone, which extracts audio into it; the REAPER
// reader gets the source's folder instead.
ConvProject read_source(const fs::path& source, ProjectFormat format, const fs::path& media_folder) {
    switch (format) {
        case ProjectFormat::Reaper: return read_rpp_model(read_utf8_file(source), folder_of(source));
        case ProjectFormat::Dawproject: return read_dawproject(source, media_folder);
        case ProjectFormat::Ableton: return read_ableton_set(source);
    }
    throw Error("Unknown source format");
}

std::string stem_of(const fs::path& path) {
    const std::string stem = path_to_text(path.stem());
    return stem;
}

}  // namespace

void to_json(Json& out, const ConversionSummary& summary) {
    out = Json::object();
    out["output"] = summary.output;
    out["tracks"] = summary.tracks;
    out["audioClips"] = summary.audio_clips;
    out["midiClips"] = summary.midi_clips;
    out["markers"] = summary.markers;
    out["warnings"] = summary.warnings;
}

void to_json(Json& out, const ConvertTarget& target) {
    out = Json::object();
    out["format"] = format_json_name(target.format);
    out["label"] = format_label(target.format);
}

std::vector<ConvertTarget> convert_targets(const fs::path& source) {
    std::vector<ConvertTarget> targets;
    if (auto format = source_format_of(source)) {
        for (ProjectFormat target : supported_targets(*format)) targets.push_back({target});
    }
    return targets;
}

// An n of 0 or 1 gives the unnumbered name, so Song becomes "Song (converted)" and, for n = 2,
// "Song (converted 2)". An empty stem becomes "Project".
fs::path converted_output_candidate(const fs::path& source, ProjectFormat target, std::uint32_t n) {
    std::string stem = stem_of(source.filename());
    if (stem.empty()) stem = "Project";
    const std::string_view extension = format_extension(target);
    const std::string name = n <= 1 ? fmt::format("{} (converted).{}", stem, extension)
                                    : fmt::format("{} (converted {}).{}", stem, n, extension);
    return folder_of(source) / name;
}

ConversionSummary run_conversion(const fs::path& source, ProjectFormat target, bool embed_audio) {
    const auto format = source_format_of(source);
    if (!format) throw Error("Unknown source format");
    const auto targets = supported_targets(*format);
    // Checked before the source is read, so an unsupported pair fails before audio can be
    // extracted into the media folder.
    if (std::find(targets.begin(), targets.end(), target) == targets.end()) {
        throw Error(fmt::format("{} can't be converted to {} yet", format_label(*format), format_label(target)));
    }
    const fs::path output_folder = folder_of(source);
    ConvProject project = read_source(source, *format, output_folder / "Media");
    // The Live set reader leaves the name empty, so the source's file name stands in before a
    // writer sees the model.
    if (project.name.empty()) project.name = stem_of(source.filename());

    // The whole output is made in memory first, so a failure to build it
    // never leaves a file behind.
    std::optional<std::string> text;
    // Exactly one of `text` and `document` gets a value, and the writing step below tells the two
    // targets apart by whether `text` is set.
    std::optional<DawprojectDocument> document;
    if (target == ProjectFormat::Reaper) {
        text = write_rpp_project(project);
    } else {
        document = build_dawproject(project, embed_audio);
        for (const auto& warning : document->warnings) add_warning(project, warning);
    }
    PendingOutput output(output_folder, converted_output_candidate(source, target, 1));
    if (text) {
        output.write_all(*text);
    } else {
        // The archive writer works on the path rather than through `output`, so the pending file
        // is released to it first. The call still runs inside writing().
        output.release();
        const auto warnings = output.writing([&] { return write_dawproject_archive(*document, output.path()); });
        for (const auto& warning : warnings) add_warning(project, warning);
    }
    // The name is settled only here and may carry a number, so the summary reports `written` and
    // not the first candidate.
    const fs::path written =
        output.publish([&](std::uint32_t n) { return converted_output_candidate(source, target, n); });

    // Counts come from the model, not from the finished file.
    const ConvCounts counts = count_converted_items(project.tracks);
    ConversionSummary summary;
    summary.output = path_to_text(written);
    summary.tracks = counts.tracks;
    summary.audio_clips = counts.audio_clips;
    summary.midi_clips = counts.midi_clips;
    summary.markers = static_cast<std::uint32_t>(project.markers.size());
    summary.warnings = project.warnings;
    return summary;
}

}  // namespace tolvane
