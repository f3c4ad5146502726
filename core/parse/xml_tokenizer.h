#pragma once
// The one XML reader of the code base: a pull tokenizer over bytes held in
// memory. It yields one event per piece of markup or run of text and never
// builds a tree; names and values are views into the input.
//
// What it checks and what it lets pass:
// - Every end tag must name the element it closes; an end tag with nothing
//   open, markup that never closes, and a document that ends with elements
//   still open are errors (Error, with the line and column).
// - `<a/>` is one EmptyTag event and is never open; `<a></a>` is a StartTag
//   and an EndTag.
// - The input need not be valid UTF-8: names and values are the bytes as
//   written; callers decide how to show them.
// - Attributes are read leniently: one that is malformed (no value, a value
//   without quotes, a name given twice on the tag) is skipped and reading
//   goes on with the next one.
// - No document type is interpreted: only the five predefined entities and
//   numeric character references are resolved (`xml_unescape`).

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

enum class XmlEventKind {
    StartTag,
    EmptyTag,
    EndTag,
    Text,         // character data between two pieces of markup, as written
    CData,        // the content of <![CDATA[ ... ]]>
    Comment,      // the content of <!-- ... -->
    Declaration,  // <?xml ... ?>
    Instruction,  // any other <? ... ?>
    DocType,      // <!DOCTYPE ... >
    EndOfInput,
};

struct XmlAttribute {
    std::string_view name;
    std::string_view raw_value;  // between the quotes; references not resolved
};

struct XmlEvent {
    XmlEventKind kind = XmlEventKind::EndOfInput;
    // Tags: the name as written. Empty for the other kinds.
    std::string_view name;
    // Tags: the text after the name (the attributes). Other kinds: their content.
    std::string_view content;

    bool is_tag_with_attributes() const { return kind == XmlEventKind::StartTag || kind == XmlEventKind::EmptyTag; }
    // The well-formed attributes of a start or empty tag, in the order written;
    // malformed ones and repeats of a name already given are left out.
    std::vector<XmlAttribute> attributes() const;
};

// Walks the attributes of a tag in the order written, passing over malformed
// ones; repeats of a name are not dropped here (see XmlEvent::attributes).
// A lookup of the first attribute with some name needs no more: a repeat
// always comes after the attribute it repeats.
class XmlAttributeCursor {
public:
    explicit XmlAttributeCursor(const XmlEvent& tag)
        : text_(tag.is_tag_with_attributes() ? tag.content : std::string_view()) {}
    std::optional<XmlAttribute> next();

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

class XmlTokenizer {
public:
    explicit XmlTokenizer(std::string_view document) : input_(document) {}

    // The next event; EndOfInput once the input is used up (and again on
    // every later call). Throws Error on malformed markup.
    XmlEvent next();

    // The names of the elements open around the current event, outermost
    // first. A start tag's own element joins them only with the next call,
    // so while a start tag is handled these are its ancestors; an end tag's
    // element has already left them.
    std::span<const std::string_view> open_elements() const { return open_; }
    // The innermost of them, empty when none is open.
    std::string_view parent() const { return open_.empty() ? std::string_view() : open_.back(); }
    // Whether any open element has this name.
    bool inside(std::string_view name) const;

    // Byte offset of the next unread byte.
    std::size_t offset() const { return pos_; }

private:
    [[noreturn]] void fail_at(std::size_t offset, std::string_view what) const;
    XmlEvent markup();
    XmlEvent tag(std::size_t start);
    XmlEvent end_tag(std::size_t start);
    XmlEvent delimited(std::size_t start, std::size_t skip, std::string_view close, XmlEventKind kind,
                       std::string_view unclosed);
    XmlEvent doctype(std::size_t start);
    XmlEvent instruction(std::size_t start);

    std::string_view input_;
    std::size_t pos_ = 0;
    std::vector<std::string_view> open_;
    std::optional<std::string_view> pending_open_;
    bool finished_ = false;
};

// Resolves &lt; &gt; &amp; &apos; &quot; and decimal or hexadecimal character
// references. None when the text holds any other reference, an "&" that
// begins no reference, or a reference to no Unicode scalar value (or to 0).
std::optional<std::string> xml_unescape(std::string_view raw);

// XML white space: space, tab, carriage return, line feed.
bool is_xml_space(char c);

}  // namespace tolvane
