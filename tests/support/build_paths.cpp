/*
 * Hands out the paths of the generated header as filesystem paths.
 */
#include "tests/support/build_paths.h"

#include "build_paths_generated.h"

namespace tolvane::testing {

std::filesystem::path tolvane_exe() { return kTolvaneExe; }

std::filesystem::path source_dir() { return kSourceDir; }

}  // namespace tolvane::testing
