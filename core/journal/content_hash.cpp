/*
 * Hashes a file block by block, seeding each block with the hash so far, so the result equals one
 * pass over all its bytes.
 */
#include "core/journal/content_hash.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include <fmt/format.h>

#include "base/error.h"

namespace tolvane {

std::string hash_hex(std::uint64_t hash) { return fmt::format("{:016x}", hash); }

std::uint64_t hash_file(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) throw Error::from_errno(errno);
    auto buffer = std::make_unique<char[]>(kHashBlockSize);
    std::uint64_t hash = kFnvOffsetBasis;
    for (;;) {
        std::size_t n = std::fread(buffer.get(), 1, kHashBlockSize, file.get());
        if (n > 0) hash = fnv1a64(std::string_view(buffer.get(), n), hash);
        // A short read means either the end or an error, which only ferror tells apart. An empty
        // file gives kFnvOffsetBasis unchanged.
        if (n < kHashBlockSize) {
            if (std::ferror(file.get())) throw Error::from_errno(errno != 0 ? errno : EIO);
            return hash;
        }
    }
}

}  // namespace tolvane
