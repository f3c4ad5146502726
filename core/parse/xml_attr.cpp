/*
 * Finds one attribute of a tag and returns its unescaped value, with the exact and the case-blind
 * lookup sharing one search that differs only in the name test.
 */
#include "core/parse/xml_attr.h"

#include "base/text.h"

namespace tolvane {

namespace {

template <typename Matches>
std::optional<std::string> first_attribute(const XmlEvent& tag, Matches&& matches) {
    XmlAttributeCursor cursor(tag);
    while (auto attribute = cursor.next()) {
        // Returning here even when unescaping fails is what keeps a later namesake from standing
        // in for the first match.
        if (matches(attribute->name)) return xml_unescape(attribute->raw_value);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> xml_attr(const XmlEvent& tag, std::string_view name) {
    return first_attribute(tag, [&](std::string_view written) { return ascii_iequals(written, name); });
}

std::optional<std::string> xml_value_attr(const XmlEvent& tag) { return xml_exact_attr(tag, "Value"); }

std::optional<std::string> xml_exact_attr(const XmlEvent& tag, std::string_view name) {
    return first_attribute(tag, [&](std::string_view written) { return written == name; });
}

}  // namespace tolvane
