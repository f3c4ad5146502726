#pragma once
// Decompressing a gzip file into memory with a bound on its size.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace tolvane {

struct GunzipResult {
    std::string bytes;      // at most `cap` + 1 bytes
    bool over_cap = false;  // more than `cap` bytes would have come out
};

// Reads the file through a 32 KiB buffer and decompresses its first gzip
// member (anything after it is ignored), collecting at most `cap` + 1 bytes:
// `over_cap` says when that many came. Throws Error: "opening {path}" over the
// system's reason when the file cannot be opened; `context` over the reason
// when the data is unreadable, not gzip or cut short.
GunzipResult gunzip_file(const std::filesystem::path& path, std::size_t cap, std::string_view context);

}  // namespace tolvane
