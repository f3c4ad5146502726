#pragma once
// Guessing the client a loose folder of sessions was made for, from the
// folder's path: a "Clients" folder, a library's client folders, or the
// nearest folder above that reads like a name.

#include <filesystem>
#include <optional>
#include <string>

namespace tolvane {

struct CandidateRoot {
    std::string path;
    std::string kind;  // "library" or "index"
};

// The user's home folder for the guesses: $HOME, else $USERPROFILE.
std::optional<std::filesystem::path> home_for_guesses();

// The client of `folder`, or the empty text. A folder candidate starts the
// upward walk at its parent (its own name is the project's); a loose
// candidate at the folder itself.
std::string guess_client(const std::filesystem::path& folder, const std::optional<CandidateRoot>& root,
                         bool folder_candidate, const std::optional<std::filesystem::path>& home);

}  // namespace tolvane
