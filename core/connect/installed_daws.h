#pragma once
// Which DAWs seem installed, by the names of folders and files in the
// places programs are installed to. Nothing is run and no file is opened.

#include <filesystem>
#include <string>
#include <vector>

#include "core/connect/home_env.h"

namespace tolvane {

// The places looked at: on Linux /opt, the bin folders of the system and
// the user, and the exported launchers of Flatpak; on Windows the Program
// Files folders and the vendor folders in them.
std::vector<std::filesystem::path> installed_daw_roots(const HomeEnv& home);

// The DAW keys, in catalogue order, whose name fragments occur in the name
// of an entry of a root or one of the first 40 entries of a folder in a
// root (folders ending in ".app" are not looked into).
std::vector<std::string> detect_installed_daws(const std::vector<std::filesystem::path>& roots);

}  // namespace tolvane
