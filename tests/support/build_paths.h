#pragma once
// Where this build put the program and where its checkout is. Both are known
// only when the build is configured; they reach the code through this one
// unit, so that every other test object is the same in every checkout and
// clones share the compiler cache.

#include <filesystem>

namespace tolvane::testing {

std::filesystem::path tolvane_exe();
std::filesystem::path source_dir();

}  // namespace tolvane::testing
