#pragma once
// The front end carried inside the executable, as the shell hosts serve it.

#include <optional>
#include <string>
#include <string_view>

#include "platform/shell.h"

namespace tolvane::context {

// `body` holds the decompressed bytes; pages (".html") carry their policy.
using ServedAsset = platform::ServedFile;

// The file at `path` (exact, with its leading "/"), ready to send; none when
// the table has no such file or its data does not decompress.
std::optional<ServedAsset> serve_asset(std::string_view path);

// The same file as the table stores it: `body` is one complete Brotli stream,
// to be sent as is with "Content-Encoding: br" to a client that accepts br
// (no decompression here, and nothing for the server to compress again).
std::optional<ServedAsset> serve_asset_brotli(std::string_view path);

}  // namespace tolvane::context
