#pragma once
// The front end's files as the build stored them in the executable: each one
// Brotli-compressed, keyed by its exact path, with the policy hashes of the
// four scripts. The table itself is generated from the front-end build.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tolvane::context {

struct StoredAsset {
    std::string_view path;      // begins with "/", matched exactly
    const unsigned char* data;  // one complete Brotli stream
    std::size_t stored_size;
    std::size_t file_size;  // size of the decompressed file
};

// Every stored file, sorted bytewise by path (generated).
std::span<const StoredAsset> embedded_assets();

// "'sha256-…'" sources of the assistant window script, the shared script,
// the theme boot script and the main window script, in that order (generated).
std::span<const std::string_view> embedded_script_hashes();

// The entry for exactly this path (case and leading "/" included), or null.
const StoredAsset* find_stored_asset(std::string_view path);

// The file's bytes, decompressed afresh; none when the stream is damaged or
// does not yield the recorded size.
std::optional<std::string> decompress_asset(const StoredAsset& asset);

}  // namespace tolvane::context
