#pragma once
// Texts from untrusted project files made safe for the files we write.

#include <string>
#include <string_view>

namespace tolvane {

// Valid UTF-8 with every control character (U+0000 to U+001F, U+007F to
// U+009F) turned into a space.
std::string controls_to_spaces(std::string_view text);

// Valid UTF-8 without the characters XML 1.0 forbids: controls other than
// tab, line feed and carriage return, and U+FFFE and U+FFFF.
std::string xml_allowed_text(std::string_view text);

}  // namespace tolvane
