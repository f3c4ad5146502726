#pragma once
// The first session of a new unit or project: a copy of a DAW template, or
// a minimal session written here for the DAWs whose format we can write
// (REAPER, and DAWproject for Studio Pro, Cubase and Bitwig).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/daw.h"

namespace tolvane {

inline constexpr std::string_view kMadeFromTemplate = "template";
inline constexpr std::string_view kMadeGenerated = "generated";
inline constexpr std::string_view kMadeDawproject = "dawproject";

struct InitialSession {
    std::filesystem::path path;
    std::string how;  // one of the kMade... texts
};

// Creates `folder` (with parents) and the first session of `name` in it,
// named as the next free version (Intro_v001): a copy of `template_path`
// with its extension when given, else a generated file for the DAW. None
// when the DAW's format is not one we write. Throws Error: the file
// system's, "template has no extension", "copying {}".
std::optional<InitialSession> create_initial_session(const std::filesystem::path& folder, std::string_view name,
                                                     DawKind daw,
                                                     const std::optional<std::filesystem::path>& template_path,
                                                     std::uint32_t sample_rate);

// Copies a file, or a folder with everything in it, to `destination`
// (missing parents created). Links inside a folder are made again as links
// and never followed, so a link to an ancestor cannot make the copy endless.
// A file that cannot be copied fails with "copying {source}"; anything else
// with the file system's text. What was copied stays.
void copy_dir_all(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace tolvane
