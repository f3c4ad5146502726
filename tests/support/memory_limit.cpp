/*
 * Caps a command's address space by putting prlimit in front of it, and reads a process's peak
 * memory from Linux's /proc.
 */
#include "tests/support/memory_limit.h"

#include "tests/fixtures/instrumented_build.h"

#include <fstream>
#include <string>
#include <vector>

namespace tolvane::testing {

ProcessOptions under_address_space_limit(ProcessOptions options, std::uint64_t bytes) {
    // The sanitizers reserve terabytes of address space up front.
    if (kInstrumentedBuild) return options;
    // The "--" ends prlimit's own options, so the program's flags reach it untouched.
    std::vector<std::string> args = {"--as=" + std::to_string(bytes), "--", options.executable.string()};
    args.insert(args.end(), options.args.begin(), options.args.end());
    options.executable = "/usr/bin/prlimit";
    options.args = std::move(args);
    return options;
}

std::optional<std::uint64_t> peak_resident_bytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // stoull skips the blanks and stops at the unit: "VmHWM: 2048 kB" gives 2097152.
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;  // given in kB
    }
    return std::nullopt;
}

}  // namespace tolvane::testing
