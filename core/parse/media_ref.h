#pragma once
// Making media references: where a session's relative media paths are
// looked up, and whether each file is there.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/parse/parsed_session.h"

namespace tolvane {

// The folder relative media of a session are resolved against: the folder
// holding it (the empty path for a bare file name, so relative media stay
// relative), "." when the path has no parent at all.
std::filesystem::path session_folder(const std::filesystem::path& session);

// Whether the path's metadata can be read, links followed: a folder counts,
// a broken link or an inaccessible path does not.
bool path_exists(const std::filesystem::path& path);
// Whether the path names a regular file, links followed.
bool is_regular_file_path(const std::filesystem::path& path);

// Whether a path text from a session file is absolute. A text made on
// Windows ("C:\…", "\\server\…") is judged by the Windows rules, so it is
// never resolved against a folder here.
bool is_absolute_path_text(std::string_view text);

// A relative path text as this system's paths read it. Windows separates
// folders with "\": a text from a session made there, or one holding "\"
// and no "/", has its backslashes read as separators. Other texts are
// returned unchanged.
std::string relative_text_separators(std::string_view text, bool made_on_windows);

// The reference of a path as it stands.
MediaRef media_ref_for(const std::filesystem::path& path);
// An absolute text as it stands, any other joined onto the folder.
MediaRef resolve_project_media(const std::filesystem::path& folder, std::string_view text);

}  // namespace tolvane
