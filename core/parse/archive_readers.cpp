/*
 * Reads two archive-based session formats entry by entry, one by searching the raw bytes for media
 * paths and the other by collecting media references from its XML.
 */
#include "core/parse/readers.h"

#include "core/parse/media_ref.h"
#include "core/parse/path_strings.h"
#include "core/parse/project_archive.h"
#include "core/parse/text_decode.h"
#include "core/parse/xml_media_refs.h"

namespace tolvane {

namespace fs = std::filesystem;

ParsedSession read_resolve_archive(const fs::path& path) {
    FoundPathSet found;
    read_project_archive(path, [&](ArchiveEntry&& entry) {
        for (auto& text : find_path_strings(entry.content, PathPattern::MediaFiles)) {
            // No folder is given to resolve against below, so relative strings are dropped:
            // "C:\a.wav" passes by its second character, "a.wav" does not.
            if (is_absolute_path_text(text) || second_character_is_colon(text)) found.insert(text);
        }
    });
    ParsedSession session = ParsedSession::fresh(kSecondsUnit);
    session.media = resolve_path_strings(found, {}, std::nullopt);
    return finish_parsed_session(std::move(session));
}

ParsedSession read_studio_pro_song(const fs::path& path) {
    XmlMediaRefCollector collector(session_folder(path));
    read_project_archive(path, [&](ArchiveEntry&& entry) { collector.add(entry); });
    return collector.finish();
}

}  // namespace tolvane
