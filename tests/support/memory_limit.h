#pragma once
// Memory as the tests of bounded reading measure it: the real program run
// under an address-space limit, so that a regression fails its test (an
// allocation fails, or the program ends) instead of taking the machine
// down, and its peak resident memory read from /proc.

#include <sys/types.h>

#include <cstdint>
#include <optional>

#include "tests/support/tolvane_process.h"

namespace tolvane::testing {

inline constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// `options` run through prlimit with RLIMIT_AS at `bytes`; the program
// keeps its process id (prlimit executes it in its place). Unchanged in the
// sanitizers' build, whose shadow memory no such limit allows.
ProcessOptions under_address_space_limit(ProcessOptions options, std::uint64_t bytes);

// The peak resident memory (VmHWM) of a running process; none when it
// cannot be read (the process is gone).
std::optional<std::uint64_t> peak_resident_bytes(pid_t pid);

}  // namespace tolvane::testing
