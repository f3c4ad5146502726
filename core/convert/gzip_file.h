#pragma once
// Reading a gzip-compressed file whole, with a bound on what it may expand to.

#include <cstddef>
#include <filesystem>
#include <string>

namespace tolvane {

// The decompressed content of the first gzip member of `file` (bytes after
// it are ignored), read through a 32 KiB buffer. Fails with "opening {}"
// when the file cannot be opened; with the decoder's message when it is not
// gzip data or is cut short; and when the content would exceed `max_bytes`.
std::string read_gzip_file(const std::filesystem::path& file, std::size_t max_bytes);

}  // namespace tolvane
