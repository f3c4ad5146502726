// Stands in until the front-end build generates the real asset table.
#include "app/context/assets.h"

namespace tolvane::context {

std::optional<ServedAsset> serve_asset(std::string_view path) {
    if (path == "/index.html" || path == "/assistant.html") {
        return ServedAsset{"<!doctype html><title>Tolvane</title><p>Tolvane</p>", "text/html; charset=utf-8",
                           "default-src 'self'"};
    }
    return std::nullopt;
}

}  // namespace tolvane::context
