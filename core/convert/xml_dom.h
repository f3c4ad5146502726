#pragma once
// The element tree the Live set and DAWproject readers navigate: names,
// attributes in document order, child elements and trimmed character data.
// Namespaces, comments, processing instructions, CDATA and the document
// type play no part. Lookups compare names exactly, byte for byte.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane {

// Deepest element nesting a document may have; deeper input is refused.
inline constexpr std::size_t kMaxXmlDepth = 10000;

// How large a document's tree may grow. A real project's tree takes a few
// times its XML; a crafted one of empty elements would take fifty times
// that, so the bounds follow the document's size with room to spare.
struct XmlDomLimits {
    std::size_t max_elements;
    std::size_t max_tree_bytes;  // the tree's memory, as counted while it is built
};

// The bounds for a document of `document_bytes` bytes.
XmlDomLimits xml_dom_limits_for(std::size_t document_bytes);

struct XmlElement {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<XmlElement> children;
    std::string text;

    XmlElement() = default;
    XmlElement(const XmlElement&) = default;
    XmlElement(XmlElement&&) noexcept = default;
    XmlElement& operator=(const XmlElement&) = default;
    XmlElement& operator=(XmlElement&&) noexcept = default;
    // Frees any depth of children without recursion.
    ~XmlElement();

    // The first child element named `child_name`, or null.
    const XmlElement* child(std::string_view child_name) const;
    // Follows a chain of first children by name; null when a step is missing.
    const XmlElement* path(std::initializer_list<std::string_view> names) const;
};

// Builds the tree of a whole document held in memory and returns its
// document element. Malformed markup fails with the context "reading XML";
// a document without an element fails with "empty XML document"; nesting
// deeper than kMaxXmlDepth fails, and so does a tree passing the limits
// (by default xml_dom_limits_for the input's size). Invalid UTF-8 in names
// is repaired, in an attribute value it gives an empty value, in character
// data it drops the run.
XmlElement parse_xml_dom(std::string_view bytes);
XmlElement parse_xml_dom(std::string_view bytes, const XmlDomLimits& limits);

// The first attribute named `name`; empty text when present but empty.
std::optional<std::string_view> xml_attr_str(const XmlElement& element, std::string_view name);
// That attribute read as a number ("inf", "-inf", decimal numbers, the
// words for infinity and not-a-number); none when missing or unreadable.
std::optional<double> xml_attr_f64(const XmlElement& element, std::string_view name);
// Every descendant named `name` (not the element itself), in document order.
std::vector<const XmlElement*> xml_find_all(const XmlElement& element, std::string_view name);

}  // namespace tolvane
