#pragma once
// The program the benchmarks start: $TOLVANE_EXE, else the one built
// beside them (the benchmark lives in <build>/tests; the program in <build>).
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tolvane::bench {

inline std::filesystem::path tolvane_executable() {
    if (const char* given = std::getenv("TOLVANE_EXE")) return given;
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "tolvane";
}

}  // namespace tolvane::bench
