#pragma once
// Making, changing and removing DAW templates in the store.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/templates/daw_templates.h"

namespace tolvane {

// Copies a session file or bundle into a new template of its DAW (the
// DAW's default when it has no template yet). An empty `name` is derived
// from the file name without its version ("Song_v003.rpp" gives "Song").
// Throws Error: "That isn't a session file Tolvane recognises", "No file
// name", "copying {}", or the system's text.
DawTemplate import_daw_template(const std::filesystem::path& templates_dir, const std::filesystem::path& source,
                                std::string_view name);

// A new REAPER template generated from `spec`, its file named after the
// cleaned name. Fails with "Give the template a name" for a blank name.
DawTemplate create_reaper_template(const std::filesystem::path& templates_dir, std::string_view name,
                                   const ReaperSpec& spec);

// Imports a session file or bundle as its DAW's only default, named
// "{DAW} starting session"; answers that name. "Not a session file" when no
// DAW knows the path.
std::string make_daw_template(const std::filesystem::path& templates_dir, const std::filesystem::path& path);

// A generated template with a new name and spec; its project file is
// rewritten under the name it was created with.
DawTemplate update_reaper_template(const std::filesystem::path& templates_dir, std::string_view id,
                                   std::string_view name, const ReaperSpec& spec);

void rename_daw_template(const std::filesystem::path& templates_dir, std::string_view id, std::string_view name);

// Moves the template's folder to the trash (never deletes it for good: when
// the trash refuses, the folder stays and the Error says so), then makes the
// first remaining template of the DAW its default when the deleted one was.
void delete_daw_template(const std::filesystem::path& templates_dir, std::string_view id);

// "{name} copy": a copy of the session file with the same source, or a
// project generated afresh from the same spec.
DawTemplate duplicate_daw_template(const std::filesystem::path& templates_dir, std::string_view id);

}  // namespace tolvane
