#include <filesystem>

#include "platform/path_rules.h"

namespace tolvane::platform {

// Linux file systems tell names apart by letter case, so keys keep it.
PathRules PathRules::native() { return posix(false); }

std::optional<std::string> native_path_problem(std::string_view text) {
    // The system reads a path up to its first NUL: what follows would be
    // silently dropped, and another file named.
    if (text.find('\0') != std::string_view::npos) return "holds a NUL character, which no file name can hold";
    const std::u8string as_utf8(reinterpret_cast<const char8_t*>(text.data()), text.size());
    const std::u8string back = std::filesystem::path(as_utf8).u8string();
    if (back != as_utf8) return "does not stay the same as a file-system path";
    return std::nullopt;
}

}  // namespace tolvane::platform
