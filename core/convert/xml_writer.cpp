/*
 * Appends indented XML to the writer's string, one line per call. Opening a tag raises the depth
 * and closing lowers it, so callers must pair the two in nesting order; no stack of names is kept
 * to check them against. Attribute values and element text are escaped, while names go in exactly
 * as given.
 */
#include "core/convert/xml_writer.h"

#include <algorithm>

#include "core/convert/safe_text.h"

namespace tolvane {

namespace {

// Two spaces per level up to the cap: depth 3 gives 6 spaces, depth 64 and beyond give 128.
void indent(XmlWriter& writer) { writer.text.append(std::min(writer.depth, kMaxXmlIndentDepth) * 2, ' '); }

void start_tag(XmlWriter& writer, std::string_view name, const XmlAttributes& attributes) {
    indent(writer);
    writer.text += '<';
    writer.text += name;
    for (const auto& [key, value] : attributes) {
        writer.text += ' ';
        writer.text += key;
        writer.text += "=\"";
        writer.text += xml_escape(value);
        writer.text += '"';
    }
}

}  // namespace

std::string xml_escape(std::string_view raw) {
    const std::string text = xml_allowed_text(raw);
    std::string out;
    out.reserve(text.size());
    // A single pass, so the ampersand of an inserted entity is not escaped again: a<b becomes
    // a&lt;b.
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

void xml_open(XmlWriter& writer, std::string_view name, const XmlAttributes& attributes) {
    start_tag(writer, name, attributes);
    writer.text += ">\n";
    ++writer.depth;
}

void xml_empty(XmlWriter& writer, std::string_view name, const XmlAttributes& attributes) {
    start_tag(writer, name, attributes);
    writer.text += "/>\n";
}

void xml_text_element(XmlWriter& writer, std::string_view name, std::string_view text) {
    indent(writer);
    writer.text += '<';
    writer.text += name;
    writer.text += '>';
    writer.text += xml_escape(text);
    writer.text += "</";
    writer.text += name;
    writer.text += ">\n";
}

void xml_close(XmlWriter& writer, std::string_view name) {
    // Lowered before indenting so the end tag lines up with its start tag; the guard keeps an
    // unmatched close from wrapping the unsigned depth.
    if (writer.depth > 0) --writer.depth;
    indent(writer);
    writer.text += "</";
    writer.text += name;
    writer.text += ">\n";
}

}  // namespace tolvane
