#pragma once
// Bringing files the user hands over into a project: each goes into the
// project sub-folder that suits its kind, under a name that is free, and
// never over a file that is already there.

#include <filesystem>
#include <string>
#include <vector>

namespace tolvane {

// The project sub-folder for a file, by its extension in ASCII lower case:
// with a "03_Media" folder in the project, audio "03_Media/Audio", MIDI
// "03_Media/MIDI", video "03_Media/Picture", documents "00_Admin", images
// "01_References", anything else "03_Media"; without one, documents and
// images "References", anything else "Media". Never fails.
std::string suggest_subfolder(const std::filesystem::path& project_dir, const std::filesystem::path& file);

// "name (n).ext" for a name taken already: the number goes before the last
// extension only ("take (2).wav", "README (2)", "a.b (2).c").
std::string numbered_file_name(const std::string& name, unsigned number);

// Copies `source` into the suggested sub-folder (created when missing) and
// returns the copy's path. The name is kept when free, else "stem (2).ext",
// "stem (3).ext", ... The copy is created exclusively, so a file that
// appears meanwhile is never overwritten. Fails with "{source} is not a
// file", "no file name", or the system's error of the folder or the copy.
std::filesystem::path copy_into_folder(const std::filesystem::path& project_dir, const std::filesystem::path& source);

// Copies each file in turn and returns the copies' paths in order. Every
// source is checked first, so a missing file or a folder ends the import
// with copy_into_folder's error before anything is copied. A copy that
// fails on the way ends the import with its error; copies made before it
// stay.
std::vector<std::filesystem::path> import_into_project(const std::filesystem::path& project_dir,
                                                       const std::vector<std::string>& sources);

}  // namespace tolvane
