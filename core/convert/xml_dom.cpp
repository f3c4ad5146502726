#include "core/convert/xml_dom.h"

#include "base/error.h"
#include "core/convert/number_text.h"
#include "core/convert/tree_walk.h"

namespace tolvane {

XmlElement::~XmlElement() {
    if (children.empty()) return;
    // Children are taken out level by level, so freeing a deep document
    // needs no deep call chain.
    std::vector<XmlElement> pending = std::move(children);
    children.clear();
    while (!pending.empty()) {
        XmlElement element = std::move(pending.back());
        pending.pop_back();
        for (auto& child : element.children) pending.push_back(std::move(child));
        element.children.clear();
    }
}

const XmlElement* XmlElement::child(std::string_view child_name) const {
    for (const auto& element : children) {
        if (element.name == child_name) return &element;
    }
    return nullptr;
}

const XmlElement* XmlElement::path(std::initializer_list<std::string_view> names) const {
    const XmlElement* at = this;
    for (std::string_view step : names) {
        at = at->child(step);
        if (!at) return nullptr;
    }
    return at;
}

XmlElement parse_xml_dom(std::string_view) {
    // TODO: build on the XML pull tokenizer.
    throw Error("empty XML document");
}

std::optional<std::string_view> xml_attr_str(const XmlElement& element, std::string_view name) {
    for (const auto& [key, value] : element.attributes) {
        if (key == name) return std::string_view(value);
    }
    return std::nullopt;
}

std::optional<double> xml_attr_f64(const XmlElement& element, std::string_view name) {
    const auto text = xml_attr_str(element, name);
    if (!text) return std::nullopt;
    return parse_decimal(*text);
}

std::vector<const XmlElement*> xml_find_all(const XmlElement& element, std::string_view name) {
    std::vector<const XmlElement*> found;
    walk_depth_first(
        element.children, [](const XmlElement& child) -> const std::vector<XmlElement>& { return child.children; },
        [&](const XmlElement& child, WalkStep) {
            if (child.name == name) found.push_back(&child);
            return !child.children.empty();
        });
    return found;
}

}  // namespace tolvane
