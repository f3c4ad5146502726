/*
 * Finds audio file paths as strings in the raw bytes of a Bitwig project and resolves them against
 * its media subfolders and the project folder.
 */
#include "core/parse/readers.h"

#include "core/parse/file_bytes.h"
#include "core/parse/media_ref.h"
#include "core/parse/path_strings.h"

namespace tolvane {

namespace fs = std::filesystem;

ParsedSession read_bitwig_project(const fs::path& path) {
    const FileBytes file = read_session_file(path, "opening");
    // This reference points into file, which must therefore outlive the search below.
    const std::string& bytes = file.bytes();
    const fs::path folder = session_folder(path);
    const std::vector<fs::path> search = {folder / "samples", folder / "recordings", folder / "bounce",
                                          folder / "audio", folder};
    ParsedSession session = ParsedSession::fresh(kSecondsUnit);
    session.media = resolve_path_strings(find_path_strings(bytes, PathPattern::AudioFiles), search, std::nullopt);
    return finish_parsed_session(std::move(session));
}

}  // namespace tolvane
