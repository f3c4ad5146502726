/*
 * Collects audio file references from the XML entries of an archive. Each entry is tokenized, its
 * "url" values are turned into paths, and those with an audio extension are stored with whether
 * the file exists. The session record and the track count build up across entries, so finish()
 * comes last, after all add() calls.
 */
#include "core/parse/xml_media_refs.h"

#include "base/diagnostics.h"
#include "base/regex.h"
#include "base/text.h"
#include "core/files/paths.h"
#include "core/parse/media_ref.h"
#include "core/parse/text_decode.h"
#include "core/parse/xml_attr.h"
#include "core/parse/xml_tokenizer.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// A name ending, in any letter case, in "." and an audio extension.
const Regex& audio_name_regex() {
    // The static is built once and reused by later calls. The end anchor rejects names such as
    // "take.wav.bak".
    static const Regex regex("(?i)\\.(?:wav|wave|aif|aiff|aifc|flac|mp3|m4a|ogg|caf|w64|rf64|sd2|bwf)\\z");
    return regex;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a trailing "%4" is copied as written.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes += static_cast<char>(high * 16 + low);
                // Decoded bytes are not looked at again: "%2520" becomes "%20", not a space.
                i += 2;
                continue;
            }
        }
        bytes += text[i];
    }
    // Validation waits until all bytes are in place, because one character may span several
    // escapes, as "%C3%A9" does for "é".
    return to_valid_utf8(bytes);
}

XmlMediaRefCollector::XmlMediaRefCollector(fs::path session_folder) : folder_(std::move(session_folder)) {}

void XmlMediaRefCollector::add(const ArchiveEntry& entry) {
    if (!entry.name.ends_with(".xml")) return;
    const bool song = entry.name.ends_with("song.xml");
    XmlTokenizer xml(entry.content);
    // A broken document ends this entry only.
    ignore_failure("reading a broken XML entry of the archive", [&] {
        // References and tracks are recorded as the events arrive, so those found before a
        // tokenizer error are kept.
        for (XmlEvent event = xml.next(); event.kind != XmlEventKind::EndOfInput; event = xml.next()) {
            if (!event.is_tag_with_attributes()) continue;
            if (song && event.name == "MediaTrack") ++tracks_;
            if (auto url = xml_attr(event, "url")) add_url(*url);
        }
    });
}

void XmlMediaRefCollector::add_url(std::string_view value) {
    constexpr std::string_view kFileUrl = "file://";
    if (!value.starts_with("file:")) {
        // Tested before decoding, so a value without the scheme must show its extension unescaped;
        // add_path tests the decoded path once more.
        if (!audio_name_regex().matches(value)) return;
        const std::string decoded = percent_decode(value);
        add_path(is_absolute_path_text(decoded) ? fs::path(decoded) : folder_ / fs::path(decoded));
        return;
    }
    // A "file:" value without the two slashes is dropped rather than joined to the session folder.
    if (!value.starts_with(kFileUrl)) return;
    std::string decoded = percent_decode(value.substr(kFileUrl.size()));
    if (decoded.starts_with("localhost")) decoded.erase(0, 9);
    if (decoded.size() > 3 && decoded.front() == '/' &&
        second_character_is_colon(std::string_view(decoded).substr(1))) {
        decoded.erase(0, 1);
    }
    add_path(fs::path(decoded));
}

void XmlMediaRefCollector::add_path(const fs::path& path) {
    std::string text = path_to_text(path);
    if (!audio_name_regex().matches(text)) return;
    session_.media.push_back(MediaRef{std::move(text), path_exists(path)});
}

ParsedSession XmlMediaRefCollector::finish() {
    if (tracks_ > 0) session_.track_count = tracks_;
    // The record is moved out, so the collector has no usable session left after this call.
    return finish_parsed_session(std::move(session_));
}

}  // namespace tolvane
