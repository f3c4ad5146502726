#pragma once
// Reading a gzip-compressed stream whole, with a bound on what it may
// expand to.

#include <cstddef>
#include <istream>
#include <string>

namespace tolvane {

// The decompressed content of the first gzip member of `in` (bytes after
// it are ignored), read through a 32 KiB buffer. Fails with the decoder's
// message when it is not gzip data or is cut short, and when the content
// would exceed `max_bytes`.
std::string read_gzip_stream(std::istream& in, std::size_t max_bytes);

}  // namespace tolvane
