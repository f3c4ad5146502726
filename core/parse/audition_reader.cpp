/*
 * Builds a ParsedSession from the bytes of an Audition session in one forward pass over its XML
 * tags. Attributes of the matched elements give the sample rate, media paths and plugin names,
 * while audio tracks are counted in a local that is stored once the pass ends.
 */
#include "core/parse/readers.h"

#include <algorithm>
#include <cstdint>

#include "base/error.h"
#include "base/text.h"
#include "core/parse/media_ref.h"
#include "core/parse/numbers.h"
#include "core/parse/xml_attr.h"
#include "core/parse/xml_tokenizer.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// An attribute that is present but empty counts as absent, so it yields neither a path nor a
// plugin name.
std::optional<std::string> non_empty(std::optional<std::string> value) {
    if (value && value->empty()) return std::nullopt;
    return value;
}

bool has_effect_or_rack_ancestor(const XmlTokenizer& xml) {
    const auto open = xml.open_elements();
    return std::any_of(open.begin(), open.end(), [](std::string_view name) {
        const std::string lower = unicode_lower(to_valid_utf8(name));
        return lower.find("effect") != std::string::npos || lower.find("rack") != std::string::npos;
    });
}

std::optional<fs::path> file_media_path(const XmlEvent& file, const fs::path& folder) {
    const auto absolute = non_empty(xml_attr(file, "absolutePath"));
    std::optional<fs::path> relative;
    if (auto text = non_empty(xml_attr(file, "relativePath"))) {
        // On POSIX a backslash is an ordinary name character: unconverted, "Audio\a.wav" would be
        // one file name, not a file in a folder.
        std::replace(text->begin(), text->end(), '\\', '/');
        relative = folder / fs::path(*text);
    }
    // The relative path wins if it exists. Otherwise the absolute one is returned unchecked, and a
    // missing relative path comes last, so the reference is still listed.
    if (relative && path_exists(*relative)) return relative;
    if (absolute) return fs::path(*absolute);
    return relative;
}

}  // namespace

ParsedSession read_audition_session(std::string_view bytes, const fs::path& session_folder) {
    ParsedSession session = ParsedSession::fresh(kSecondsUnit);
    std::uint32_t audio_tracks = 0;
    XmlTokenizer xml(bytes);
    with_context("reading Audition session XML", [&] {
        for (XmlEvent event = xml.next(); event.kind != XmlEventKind::EndOfInput; event = xml.next()) {
            if (!event.is_tag_with_attributes()) continue;
            if (event.name == "session") {
                const auto rate = xml_attr(event, "sampleRate");
                // A later session tag without a sampleRate clears the rate an earlier one set.
                session.sample_rate = rate ? parse_u32_decimal(*rate) : std::nullopt;
            } else if (event.name == "audioTrack") {
                ++audio_tracks;
            } else if (event.name == "file") {
                if (auto path = file_media_path(event, session_folder)) session.media.push_back(media_ref_for(*path));
            } else if (event.name.ends_with("omponent") && has_effect_or_rack_ancestor(xml)) {
                // The suffix test leaves out the first letter, so "Component" and "component" both
                // get here.
                if (auto name = non_empty(xml_attr(event, "name"))) session.plugins.push_back(std::move(*name));
            }
        }
    });
    session.track_count = audio_tracks;
    return finish_parsed_session(std::move(session));
}

}  // namespace tolvane
