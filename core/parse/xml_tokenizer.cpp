/*
 * Cuts an XML document into events by scanning forward from one position, without copying names or
 * content. next() chooses between text and markup, and markup() passes each piece to the scanner
 * for its kind, which finds the end and moves the position past it. A stack of open names checks
 * that end tags match. Attributes stay unparsed in the event until a cursor walks them, and
 * references stay unresolved until xml_unescape is called. The views are valid only as long as the
 * document's bytes.
 */
#include "core/parse/xml_tokenizer.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include <fmt/format.h>

#include "base/error.h"
#include "base/text.h"
#include "core/parse/text_decode.h"

namespace tolvane {

namespace {

// Names shown in messages are cut, so a hostile name cannot flood one.
constexpr std::size_t kShownNameBytes = 64;
// Up to this many attributes, repeats are found by comparing with each.
constexpr std::size_t kLinearRepeatCheck = 16;

bool is_quote(char c) { return c == '"' || c == '\''; }

std::string shown(std::string_view name) {
    // The cut may fall inside a multi-byte character, so the text is made valid after cutting, not
    // before.
    std::string text = to_valid_utf8(name.substr(0, kShownNameBytes));
    if (name.size() > kShownNameBytes) text += "…";
    return text;
}

std::size_t find_byte(std::string_view text, char byte, std::size_t from) {
    // A start at or past the end is allowed and finds nothing, so callers can pass the position
    // after a match without testing it. The result counts from the start of the text, not from
    // `from`.
    if (from >= text.size()) return std::string_view::npos;
    const void* hit = std::memchr(text.data() + from, byte, text.size() - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : std::string_view::npos;
}

std::size_t skip_space(std::string_view text, std::size_t i) {
    while (i < text.size() && is_xml_space(text[i])) ++i;
    return i;
}

// Finds repeated names without comparing every pair on tags with many attributes. It relies on the
// caller adding each unseen name to `kept` before asking about the next one.
class RepeatCheck {
public:
    // Whether `name` was given before; remembers it.
    bool seen(std::string_view name, const std::vector<XmlAttribute>& kept) {
        if (kept.size() < kLinearRepeatCheck) {
            return std::any_of(kept.begin(), kept.end(), [&](const XmlAttribute& a) { return a.name == name; });
        }
        // Runs when the sixteenth name has been kept: the set starts with those names, and from
        // then on it is the only thing consulted.
        if (names_.empty()) {
            for (const auto& a : kept) names_.insert(a.name);
        }
        return !names_.insert(name).second;
    }

private:
    std::unordered_set<std::string_view> names_;
};

std::optional<char32_t> character_reference(std::string_view digits, int base) {
    // Covers "&#;" and "&#x;", which have no digits to read.
    if (digits.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
        // Checking after each digit also prevents overflow: a value of at most 0x10FFFF times 16
        // plus 15 still fits in 32 bits, however long the digits run.
        if (value > 0x10FFFF) return std::nullopt;
    }
    // Zero and the surrogate range are refused here, so append_utf8 receives only scalar values.
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return static_cast<char32_t>(value);
}

}  // namespace

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::optional<XmlAttribute> XmlAttributeCursor::next() {
    const std::string_view s = text_;
    // A reference to the member, so every way out of the loop leaves the cursor where the next
    // call must resume.
    std::size_t& i = pos_;
    for (;;) {
        i = skip_space(s, i);
        if (i >= s.size()) return std::nullopt;
        const std::size_t name_start = i;
        while (i < s.size() && !is_xml_space(s[i]) && s[i] != '=' && !is_quote(s[i])) ++i;
        const std::string_view name = s.substr(name_start, i - name_start);
        if (name.empty() && i < s.size() && is_quote(s[i])) {
            // A quoted text where a name belongs: passed over whole.
            const std::size_t close = find_byte(s, s[i], i + 1);
            i = close == std::string_view::npos ? s.size() : close + 1;
            continue;
        }
        i = skip_space(s, i);
        // The position already stands at the next name, so in `a b="1"` the bare a is dropped and
        // b is read on the next pass.
        if (i >= s.size() || s[i] != '=') continue;  // a name without a value
        i = skip_space(s, i + 1);
        // In `a=1 b="2"` the unquoted 1 is skipped and only b is returned.
        if (i >= s.size() || !is_quote(s[i])) {
            // A value without quotes runs to the next white space.
            while (i < s.size() && !is_xml_space(s[i])) ++i;
            continue;
        }
        const std::size_t close = find_byte(s, s[i], i + 1);
        if (close == std::string_view::npos) {
            // Nothing after an unclosed quote can be told apart from its value, so the cursor
            // moves to the end and later calls return none as well.
            i = s.size();
            return std::nullopt;
        }
        const std::string_view value = s.substr(i + 1, close - i - 1);
        i = close + 1;
        // A value with nothing before its "=" is dropped only now, after the position has passed
        // its closing quote.
        if (name.empty()) continue;
        return XmlAttribute{name, value};
    }
}

std::vector<XmlAttribute> XmlEvent::attributes() const {
    std::vector<XmlAttribute> kept;
    XmlAttributeCursor cursor(*this);
    RepeatCheck repeats;
    while (auto attribute = cursor.next()) {
        // The first use of a name wins; a later one is dropped even when its value differs.
        if (!repeats.seen(attribute->name, kept)) kept.push_back(*attribute);
    }
    return kept;
}

bool XmlTokenizer::inside(std::string_view name) const {
    return std::find(open_.begin(), open_.end(), name) != open_.end();
}

void XmlTokenizer::fail_at(std::size_t offset, std::string_view what) const {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset && i < input_.size(); ++i) {
        if (input_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    throw Error(fmt::format("{} (line {}, column {})", what, line, offset - line_start + 1));
}

XmlEvent XmlTokenizer::next() {
    // This must come before anything else in the call. The end tag check needs the element on the
    // stack, and a document ending right after `<a>` must find it still open.
    if (pending_open_) {
        open_.push_back(*pending_open_);
        pending_open_.reset();
    }
    if (pos_ >= input_.size()) {
        if (!open_.empty() && !finished_) {
            fail_at(input_.size(), fmt::format("the document ends while <{}> is still open", shown(open_.back())));
        }
        finished_ = true;
        return XmlEvent{};
    }
    if (input_[pos_] != '<') {
        // The run stops just before the next "<", which the following call handles as markup. A
        // ">" in text has no special meaning.
        const std::size_t lt = find_byte(input_, '<', pos_);
        const std::size_t end = lt == std::string_view::npos ? input_.size() : lt;
        XmlEvent event{XmlEventKind::Text, {}, input_.substr(pos_, end - pos_)};
        pos_ = end;
        return event;
    }
    return markup();
}

XmlEvent XmlTokenizer::markup() {
    const std::size_t start = pos_;
    const std::string_view rest = input_.substr(start);
    // A lone "<" at the very end has no second byte to choose by.
    if (rest.size() < 2) fail_at(start, "markup is not closed");
    switch (rest[1]) {
        case '/': return end_tag(start);
        case '?': return instruction(start);
        case '!':
            // The comment and CDATA openers must match exactly, while the DOCTYPE keyword is
            // accepted in any letter case.
            if (rest.starts_with("<!--")) return delimited(start, 4, "-->", XmlEventKind::Comment, "comment");
            if (rest.starts_with("<![CDATA[")) return delimited(start, 9, "]]>", XmlEventKind::CData, "CDATA section");
            if (rest.size() >= 9 && ascii_iequals(rest.substr(0, 9), "<!DOCTYPE")) return doctype(start);
            fail_at(start, "unknown markup beginning \"<!\"");
        default: return tag(start);
    }
}

XmlEvent XmlTokenizer::tag(std::size_t start) {
    // Quotes are tracked so that a ">" inside a value does not end the tag: `<a t="x>y">` is one
    // tag. A quote left open runs on to the next one like it, or to the end of the input, where
    // the tag is reported as not closed.
    std::size_t i = start + 1;
    char quote = 0;
    for (; i < input_.size(); ++i) {
        const char c = input_[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (is_quote(c)) {
            quote = c;
        } else if (c == '>') {
            break;
        }
    }
    if (i >= input_.size()) fail_at(start, "the tag is not closed");
    std::string_view body = input_.substr(start + 1, i - start - 1);
    pos_ = i + 1;
    const bool empty = body.ends_with('/');
    // The slash is removed before the name is cut, so `<a/>` yields the name a. It must stand
    // directly before the ">" to count.
    if (empty) body.remove_suffix(1);
    std::size_t name_end = 0;
    while (name_end < body.size() && !is_xml_space(body[name_end])) ++name_end;
    // Reached by `<>`, `</` handled elsewhere aside, and by `< a>`, where white space follows the
    // bracket.
    if (name_end == 0) fail_at(start, "a tag without a name");
    XmlEvent event{empty ? XmlEventKind::EmptyTag : XmlEventKind::StartTag, body.substr(0, name_end),
                   body.substr(name_end)};
    // Only a start tag is queued for the stack, so an empty tag never waits for an end tag.
    if (!empty) pending_open_ = event.name;
    return event;
}

XmlEvent XmlTokenizer::end_tag(std::size_t start) {
    const std::size_t gt = find_byte(input_, '>', start + 2);
    if (gt == std::string_view::npos) fail_at(start, "the end tag is not closed");
    // White space before the ">" is trimmed, so `</a >` closes a. White space before the name
    // stays part of it and makes the comparison below fail.
    std::string_view name = input_.substr(start + 2, gt - start - 2);
    while (!name.empty() && is_xml_space(name.back())) name.remove_suffix(1);
    if (name.empty()) fail_at(start, "an end tag without a name");
    // The empty stack is ruled out before back() is used, which needs at least one element.
    if (open_.empty()) fail_at(start, fmt::format("the end tag </{}> closes no element", shown(name)));
    // Names are compared byte for byte with the innermost open element only, so `<a><b></a>` fails
    // at `</a>`.
    if (open_.back() != name) {
        fail_at(start, fmt::format("the end tag </{}> does not close <{}>", shown(name), shown(open_.back())));
    }
    open_.pop_back();
    pos_ = gt + 1;
    return XmlEvent{XmlEventKind::EndTag, name, {}};
}

XmlEvent XmlTokenizer::delimited(std::size_t start, std::size_t skip, std::string_view close, XmlEventKind kind,
                                 std::string_view unclosed) {
    // The search starts after the opener, whose length is `skip`, so the dashes of `<!-->` cannot
    // serve as its closing mark too.
    const std::size_t end = input_.find(close, start + skip);
    if (end == std::string_view::npos) fail_at(start, fmt::format("the {} is not closed", unclosed));
    pos_ = end + close.size();
    return XmlEvent{kind, {}, input_.substr(start + skip, end - start - skip)};
}

XmlEvent XmlTokenizer::doctype(std::size_t start) {
    // An internal subset in brackets may hold ">" of its own; nothing in it
    // is interpreted.
    int depth = 0;
    char quote = 0;
    // Only a ">" outside quotes and brackets ends the declaration. In `<!DOCTYPE a [<!ELEMENT b
    // ANY>]>` the first ">" is met at depth 1 and the last at depth 0.
    for (std::size_t i = start + 9; i < input_.size(); ++i) {
        const char c = input_[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (is_quote(c)) {
            quote = c;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']') {
            // Held at zero, so a stray "]" cannot push the depth negative and hide the closing
            // ">".
            depth = std::max(0, depth - 1);
        } else if (c == '>' && depth == 0) {
            pos_ = i + 1;
            return XmlEvent{XmlEventKind::DocType, {}, input_.substr(start + 9, i - start - 9)};
        }
    }
    fail_at(start, "the document type declaration is not closed");
}

XmlEvent XmlTokenizer::instruction(std::size_t start) {
    const std::size_t end = input_.find("?>", start + 2);
    if (end == std::string_view::npos) fail_at(start, "the processing instruction is not closed");
    pos_ = end + 2;
    const std::string_view content = input_.substr(start + 2, end - start - 2);
    std::size_t name_end = 0;
    while (name_end < content.size() && !is_xml_space(content[name_end])) ++name_end;
    // The whole name is compared, so `<?xml-stylesheet ...?>` is an ordinary instruction. The
    // content of either kind still begins with that name.
    const bool declaration = content.substr(0, name_end) == "xml";
    return XmlEvent{declaration ? XmlEventKind::Declaration : XmlEventKind::Instruction, {}, content};
}

std::optional<std::string> xml_unescape(std::string_view raw) {
    std::size_t amp = find_byte(raw, '&', 0);
    // Text without an ampersand is returned as it is, skipping the loop.
    if (amp == std::string_view::npos) return std::string(raw);
    std::string out;
    out.reserve(raw.size());
    std::size_t from = 0;
    while (amp != std::string_view::npos) {
        out.append(raw.substr(from, amp - from));
        const std::size_t semi = find_byte(raw, ';', amp + 1);
        // One bad reference rejects the whole value, so callers never receive a partly resolved
        // text.
        if (semi == std::string_view::npos) return std::nullopt;
        const std::string_view ref = raw.substr(amp + 1, semi - amp - 1);
        if (ref == "lt") out += '<';
        else if (ref == "gt") out += '>';
        else if (ref == "amp") out += '&';
        else if (ref == "apos") out += '\'';
        else if (ref == "quot") out += '"';
        else if (ref.starts_with("#x")) {
            // The "#x" case is tested before the plain "#" case, which would take the x for a
            // decimal digit and refuse it. "&#x41;" is read as 4 * 16 + 1 = 65, the letter A.
            auto c = character_reference(ref.substr(2), 16);
            if (!c) return std::nullopt;
            append_utf8(out, *c);
        } else if (ref.starts_with('#')) {
            auto c = character_reference(ref.substr(1), 10);
            if (!c) return std::nullopt;
            append_utf8(out, *c);
        } else {
            return std::nullopt;
        }
        // The search resumes after the semicolon in the raw text, so output is never resolved
        // twice: "&amp;lt;" becomes "&lt;", not "<".
        from = semi + 1;
        amp = find_byte(raw, '&', from);
    }
    // Adds what follows the last reference; at the end of the text this is empty.
    out.append(raw.substr(from));
    return out;
}

}  // namespace tolvane
