/*
 * Looks up an embedded file by binary search and unpacks its Brotli stream into a new string. A
 * lookup returns a pointer into the embedded table, which the caller does not own, and that entry
 * is what the decompression takes.
 */
#include "app/context/asset_table.h"

#include <algorithm>

#include <brotli/decode.h>

namespace tolvane::context {

const StoredAsset* find_stored_asset(std::string_view path) {
    const auto table = embedded_assets();
    // Depends on the table's bytewise order. For an unknown path the search stops at the next
    // greater entry or at the end, hence the equality test below.
    const auto it = std::lower_bound(table.begin(), table.end(), path,
                                     [](const StoredAsset& a, std::string_view p) { return a.path < p; });
    if (it == table.end() || it->path != path) return nullptr;
    return &*it;
}

std::optional<std::string> decompress_asset(const StoredAsset& asset) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (state == nullptr) return std::nullopt;

    std::string out;
    out.reserve(asset.stored_size);
    const uint8_t* next_in = asset.data;
    std::size_t available_in = asset.stored_size;
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // Repeats only while the decoder has output left for another chunk. A truncated stream asks
    // for more input instead, which ends the loop and is refused below.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        uint8_t chunk[16384];
        uint8_t* next_out = chunk;
        std::size_t available_out = sizeof chunk;
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - available_out);
    }
    // Freed before the checks, so both returns leave no decoder behind.
    BrotliDecoderDestroyInstance(state);

    // Anything but a finished stream that used all its input is damage.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0 || out.size() != asset.file_size) {
        return std::nullopt;
    }
    return out;
}

}  // namespace tolvane::context
