#pragma once
// The tip a file manager shows for a project folder: what the project is,
// for whom, and its main technical facts.

#include <filesystem>
#include <string>

#include "core/model/project_meta.h"

namespace tolvane {

// The parts joined with " · ", ending in "Tolvane project"; line breaks
// become spaces. Pure.
std::string folder_tip_text(const ProjectMeta& meta);

// Gives the project folder its tip through the platform (nothing is written
// on Linux). Never fails; callers cannot tell whether a tip was written.
void write_folder_meta(const std::filesystem::path& project_dir, const ProjectMeta& meta);

}  // namespace tolvane
