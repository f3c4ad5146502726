/*
 * Lists the media of a Cubase project by searching its raw bytes for audio file paths. The same
 * bytes are scanned for paths of existing folders, which extend the list of places where those
 * files are looked for.
 */
#include "core/parse/readers.h"

#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/parse/file_bytes.h"
#include "core/parse/media_ref.h"
#include "core/parse/path_strings.h"
#include "platform/path_rules.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// The error code overload turns a missing or unreadable path into false instead of an exception.
bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(fs::status(path, ec));
}

// A path compared component by component: repeated and trailing
// separators and "." steps make no difference.
std::vector<std::string> components_of(std::string_view text) {
    std::vector<std::string> parts;
    for (const auto& component : platform::PathRules::for_text(text).components(text)) parts.push_back(component.text);
    return parts;
}

}  // namespace

std::vector<fs::path> cubase_search_folders(const fs::path& session, std::string_view bytes) {
    const fs::path folder = session_folder(session);
    std::vector<fs::path> folders = {folder / "Audio", folder / "Edits", folder};
    std::set<std::vector<std::string>> seen;
    for_each_path_run(bytes, [&](std::string_view match) {
        // Spaces at the end of a run would make the folder test look for a different name.
        std::string text = to_valid_utf8(match);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (!is_folder(fs::path(text))) return;
        // "/a/b/" and "/a//b" have equal components, so the second is dropped. The set starts
        // empty, so a run naming one of the three initial folders is still added once.
        if (!seen.insert(components_of(text)).second) return;
        folders.emplace_back(text);
    });
    return folders;
}

ParsedSession read_cubase_project(const fs::path& path) {
    const FileBytes file = read_session_file(path, "opening");
    const std::string& bytes = file.bytes();
    ParsedSession session = ParsedSession::fresh(kSecondsUnit);
    session.media = resolve_path_strings(find_path_strings(bytes, PathPattern::AudioFiles),
                                         cubase_search_folders(path, bytes), session_folder(path) / "Audio");
    return finish_parsed_session(std::move(session));
}

}  // namespace tolvane
