#pragma once
// Random bytes from the operating system's source, and UUIDs made from them.

#include <cstddef>
#include <string>
#include <vector>

namespace tolvane::platform {

// Fills `out` from the system's random source; throws Error when it fails.
void random_bytes(void* out, std::size_t size);
std::vector<unsigned char> random_bytes(std::size_t size);

}  // namespace tolvane::platform

namespace tolvane {

// UUID version 4 as hyphenated lower-case text: "8-4-4-4-12".
std::string uuid_v4_hyphenated();
// UUID version 4 as 32 lower-case hexadecimal digits.
std::string uuid_v4_simple();

}  // namespace tolvane
