#include "core/convert/xml_dom.h"

#include <iterator>

#include <fmt/format.h>

#include "base/error.h"
#include "base/text.h"
#include "core/convert/number_text.h"
#include "core/parse/numbers.h"
#include "core/convert/tree_walk.h"
#include "core/parse/xml_tokenizer.h"

namespace tolvane {

namespace {

constexpr std::size_t kTreeBytesFloor = std::size_t{64} << 20;
constexpr std::size_t kTreeBytesPerDocumentByte = 10;
constexpr std::size_t kMaxTreeBytes = std::size_t{3} << 30;
// The least XML an element takes in a real project ("<a x=\"1\"/>" and its
// line), so a document holds at most its size over this many elements.
constexpr std::size_t kDocumentBytesPerElement = 16;
constexpr std::size_t kElementsFloor = 100000;
// What the allocator adds to every block it hands out.
constexpr std::size_t kAllocationOverhead = 16;

std::size_t heap_bytes(const std::string& text) {
    return text.capacity() > std::string().capacity() ? text.capacity() + 1 + kAllocationOverhead : 0;
}

// The memory one element holds outside the list it sits in.
std::size_t element_bytes(const XmlElement& element) {
    std::size_t bytes = heap_bytes(element.name);
    if (!element.attributes.empty()) {
        bytes += element.attributes.capacity() * sizeof(element.attributes.front()) + kAllocationOverhead;
        for (const auto& [key, value] : element.attributes) bytes += heap_bytes(key) + heap_bytes(value);
    }
    return bytes;
}

std::string_view trim_xml_space(std::string_view text) {
    while (!text.empty() && is_xml_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_xml_space(text.back())) text.remove_suffix(1);
    return text;
}

// A name as UTF-8, copied once when it is valid already (the usual case).
std::string name_text(std::string_view raw) { return is_valid_utf8(raw) ? std::string(raw) : to_valid_utf8(raw); }

// An attribute value with its references resolved; empty when it is not
// UTF-8 or holds an unknown or malformed reference.
std::string value_text(std::string_view raw) {
    if (!is_valid_utf8(raw)) return {};
    if (raw.find('&') == std::string_view::npos) return std::string(raw);
    return xml_unescape(raw).value_or(std::string());
}

XmlElement element_of(const XmlEvent& tag) {
    XmlElement element;
    element.name = name_text(tag.name);
    const std::vector<XmlAttribute> attributes = tag.attributes();
    element.attributes.reserve(attributes.size());
    for (const XmlAttribute& attribute : attributes) {
        element.attributes.emplace_back(name_text(attribute.name), value_text(attribute.raw_value));
    }
    return element;
}

// One run of character data: dropped when not UTF-8, kept as written when
// its references cannot be resolved, trimmed at both ends.
void add_text(XmlElement& element, std::string_view raw) {
    // Most runs are the white space between tags.
    if (trim_xml_space(raw).empty()) return;
    if (!is_valid_utf8(raw)) return;
    if (raw.find('&') == std::string_view::npos) {
        element.text += trim_xml_space(raw);
        return;
    }
    const std::optional<std::string> resolved = xml_unescape(raw);
    element.text += trim_xml_space(resolved ? std::string_view(*resolved) : raw);
}

[[noreturn]] void too_deep() {
    throw Error(fmt::format("elements are nested more than {} deep", kMaxXmlDepth)).context("reading XML");
}

// Counts what the tree holds as it grows and refuses it past the limits.
class TreeBudget {
public:
    explicit TreeBudget(const XmlDomLimits& limits) : limits_(limits) {}

    void add_element(const XmlElement& element) {
        if (++elements_ > limits_.max_elements) {
            throw Error(fmt::format("the document holds more than {} elements, far more than a project of its size",
                                    limits_.max_elements))
                .context("reading XML");
        }
        add_bytes(element_bytes(element));
    }
    void add_bytes(std::size_t bytes) {
        bytes_ += bytes;
        if (bytes_ > limits_.max_tree_bytes) {
            throw Error(fmt::format("the document would take more than {} of memory, far more than a project of its "
                                    "size",
                                    byte_size_text(limits_.max_tree_bytes)))
                .context("reading XML");
        }
    }
    // The list of children waiting for their parent grows by doubling; its
    // unused room is memory too.
    void track_waiting(const std::vector<XmlElement>& waiting) {
        if (waiting.capacity() <= waiting_capacity_) return;
        add_bytes((waiting.capacity() - waiting_capacity_) * sizeof(XmlElement));
        waiting_capacity_ = waiting.capacity();
    }

private:
    XmlDomLimits limits_;
    std::size_t elements_ = 0;
    std::size_t bytes_ = 0;
    std::size_t waiting_capacity_ = 0;
};

}  // namespace

XmlElement::~XmlElement() { free_nested(children, &XmlElement::children); }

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

XmlDomLimits xml_dom_limits_for(std::size_t document_bytes) {
    const std::size_t scaled = document_bytes > (kMaxTreeBytes - kTreeBytesFloor) / kTreeBytesPerDocumentByte
                                   ? kMaxTreeBytes
                                   : kTreeBytesFloor + document_bytes * kTreeBytesPerDocumentByte;
    return XmlDomLimits{kElementsFloor + document_bytes / kDocumentBytesPerElement, scaled};
}

XmlElement parse_xml_dom(std::string_view bytes) { return parse_xml_dom(bytes, xml_dom_limits_for(bytes.size())); }

XmlElement parse_xml_dom(std::string_view bytes, const XmlDomLimits& limits) {
    XmlTokenizer tokenizer(bytes);
    TreeBudget budget(limits);
    // The open elements, the document itself at the bottom. Children wait
    // in one shared list until their parent closes and then move into a
    // list of exactly their number, so no list grows element by element.
    std::vector<XmlElement> open(1);
    std::vector<std::size_t> first_child{0};
    std::vector<XmlElement> waiting;
    auto close_innermost = [&] {
        XmlElement done = std::move(open.back());
        open.pop_back();
        const std::size_t first = first_child.back();
        first_child.pop_back();
        done.children.reserve(waiting.size() - first);
        budget.add_bytes(done.children.capacity() * sizeof(XmlElement));
        std::move(waiting.begin() + static_cast<std::ptrdiff_t>(first), waiting.end(),
                  std::back_inserter(done.children));
        waiting.resize(first);
        waiting.push_back(std::move(done));
    };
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
                budget.add_element(open.back());
                first_child.push_back(waiting.size());
                break;
            case XmlEventKind::EmptyTag:
                if (open.size() > kMaxXmlDepth) too_deep();
                waiting.push_back(element_of(event));
                budget.add_element(waiting.back());
                budget.track_waiting(waiting);
                break;
            case XmlEventKind::EndTag:
                if (open.size() > 1) {
                    close_innermost();
                    budget.track_waiting(waiting);
                }
                break;
            case XmlEventKind::Text: {
                const std::size_t before = open.back().text.capacity();
                add_text(open.back(), event.content);
                if (open.back().text.capacity() > before) budget.add_bytes(open.back().text.capacity() - before);
                break;
            }
            case XmlEventKind::EndOfInput: {
                while (open.size() > 1) close_innermost();
                // What waits now are the top-level elements; the first one is
                // the document element.
                if (waiting.empty()) throw Error("empty XML document");
                return std::move(waiting.front());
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
