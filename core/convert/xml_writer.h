#pragma once
// A small streaming writer of indented XML text: elements are emitted in
// document order into one string; only the nesting depth is kept.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane {

// Indentation stops growing here, so absurdly deep nesting cannot make the
// text grow with the square of the depth.
inline constexpr std::size_t kMaxXmlIndentDepth = 64;

using XmlAttributes = std::vector<std::pair<std::string_view, std::string>>;

struct XmlWriter {
    std::string text;  // callers may append raw text, such as the declaration
    std::size_t depth = 0;
};

// "<name a="v">" on its own line; children go one level deeper.
void xml_open(XmlWriter& writer, std::string_view name, const XmlAttributes& attributes);
// "<name a="v"/>" on its own line.
void xml_empty(XmlWriter& writer, std::string_view name, const XmlAttributes& attributes);
// "<name>text</name>" on one line.
void xml_text_element(XmlWriter& writer, std::string_view name, std::string_view text);
// "</name>" back at the opening line's indentation.
void xml_close(XmlWriter& writer, std::string_view name);

// Escapes &, <, > and the double quote, and drops what XML 1.0 forbids
// (most control characters), so no text can break the document.
std::string xml_escape(std::string_view text);

}  // namespace tolvane
