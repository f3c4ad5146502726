#include "core/convert/xml_dom.h"

#include <fmt/format.h>

#include "base/error.h"
#include "base/text.h"
#include "core/convert/number_text.h"
#include "core/parse/numbers.h"
#include "core/convert/tree_walk.h"
#include "core/parse/xml_tokenizer.h"

namespace tolvane {

namespace {

std::string_view trim_xml_space(std::string_view text) {
    while (!text.empty() && is_xml_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_xml_space(text.back())) text.remove_suffix(1);
    return text;
}

XmlElement element_of(const XmlEvent& tag) {
    XmlElement element;
    element.name = to_valid_utf8(tag.name);
    for (const XmlAttribute& attribute : tag.attributes()) {
        std::string value;
        // A value that is not valid UTF-8 or holds an unknown reference
        // stays in the list, empty.
        if (is_valid_utf8(attribute.raw_value)) value = xml_unescape(attribute.raw_value).value_or(std::string());
        element.attributes.emplace_back(to_valid_utf8(attribute.name), std::move(value));
    }
    return element;
}

// One run of character data: dropped when not UTF-8, kept as written when
// its references cannot be resolved, trimmed at both ends.
void add_text(XmlElement& element, std::string_view raw) {
    if (!is_valid_utf8(raw)) return;
    const std::optional<std::string> resolved = xml_unescape(raw);
    const std::string_view run = trim_xml_space(resolved ? std::string_view(*resolved) : raw);
    element.text += run;
}

[[noreturn]] void too_deep() {
    throw Error(fmt::format("elements are nested more than {} deep", kMaxXmlDepth)).context("reading XML");
}

}  // namespace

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

XmlElement parse_xml_dom(std::string_view bytes) {
    XmlTokenizer tokenizer(bytes);
    // The bottom of the stack stands for the document; it is never closed.
    std::vector<XmlElement> open(1);
    open.front().name = "#doc";
    for (;;) {
        XmlEvent event;
        try {
            event = tokenizer.next();
        } catch (const Error& error) {
            throw error.context("reading XML");
        }
        switch (event.kind) {
            case XmlEventKind::StartTag:
                if (open.size() > kMaxXmlDepth) too_deep();
                open.push_back(element_of(event));
                break;
            case XmlEventKind::EmptyTag:
                if (open.size() > kMaxXmlDepth) too_deep();
                open.back().children.push_back(element_of(event));
                break;
            case XmlEventKind::EndTag:
                if (open.size() > 1) {
                    XmlElement done = std::move(open.back());
                    open.pop_back();
                    open.back().children.push_back(std::move(done));
                }
                break;
            case XmlEventKind::Text: add_text(open.back(), event.content); break;
            case XmlEventKind::EndOfInput: {
                while (open.size() > 1) {
                    XmlElement done = std::move(open.back());
                    open.pop_back();
                    open.back().children.push_back(std::move(done));
                }
                if (open.front().children.empty()) throw Error("empty XML document");
                return std::move(open.front().children.front());
            }
            default: break;  // CDATA, comments, instructions and the doctype add nothing
        }
    }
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
    return parse_decimal_float(*text);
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
