// Serves the embedded front end: the file's bytes, its media type and, for a
// page, the policy with the script hashes.
#include "app/context/assets.h"

#include "app/context/asset_table.h"
#include "app/context/content_policy.h"

namespace tolvane::context {
namespace {

std::string_view media_type_of(std::string_view path) {
    struct Known {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr Known kKnown[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".woff2", "font/woff2"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".txt", "text/plain; charset=utf-8"},
    };
    for (const Known& k : kKnown) {
        if (path.ends_with(k.extension)) return k.type;
    }
    return "application/octet-stream";
}

ServedAsset served_as(std::string_view path, std::string body) {
    ServedAsset served{std::move(body), std::string(media_type_of(path)), {}};
    // Pages hold no inline script or style, so their own hash lists are empty.
    if (path.ends_with(".html"))
        served.content_security_policy = page_content_security_policy(embedded_script_hashes());
    return served;
}

}  // namespace

std::optional<ServedAsset> serve_asset(std::string_view path) {
    const StoredAsset* stored = find_stored_asset(path);
    if (stored == nullptr) return std::nullopt;
    std::optional<std::string> body = decompress_asset(*stored);
    if (!body) return std::nullopt;
    return served_as(path, std::move(*body));
}

std::optional<ServedAsset> serve_asset_brotli(std::string_view path) {
    const StoredAsset* stored = find_stored_asset(path);
    if (stored == nullptr) return std::nullopt;
    return served_as(path, std::string(reinterpret_cast<const char*>(stored->data), stored->stored_size));
}

}  // namespace tolvane::context
