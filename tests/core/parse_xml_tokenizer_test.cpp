// The XML pull tokenizer: events, lenient attributes, references and the
// errors of malformed markup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "core/parse/xml_attr.h"
#include "core/parse/xml_tokenizer.h"
#include "tests/fixtures/failure_text.h"

namespace tolvane {
namespace {

// Every event of a document as one line each: "start a", "empty b",
// "end a", "text x", "comment c", "cdata d", "decl", "pi", "doctype".
std::vector<std::string> events_of(std::string_view document) {
    std::vector<std::string> out;
    // The tokenizer walks the text lazily, so an error in the markup surfaces from a call of
    // next() partway through, and the lines gathered until then are lost with it.
    XmlTokenizer xml(document);
    for (XmlEvent e = xml.next(); e.kind != XmlEventKind::EndOfInput; e = xml.next()) {
        switch (e.kind) {
            case XmlEventKind::StartTag: out.push_back("start " + std::string(e.name)); break;
            case XmlEventKind::EmptyTag: out.push_back("empty " + std::string(e.name)); break;
            case XmlEventKind::EndTag: out.push_back("end " + std::string(e.name)); break;
            case XmlEventKind::Text: out.push_back("text " + std::string(e.content)); break;
            case XmlEventKind::CData: out.push_back("cdata " + std::string(e.content)); break;
            case XmlEventKind::Comment: out.push_back("comment " + std::string(e.content)); break;
            case XmlEventKind::Declaration: out.push_back("decl"); break;
            case XmlEventKind::Instruction: out.push_back("pi"); break;
            case XmlEventKind::DocType: out.push_back("doctype"); break;
            // Not reached, because the loop stops at this kind; it only completes the switch over
            // the event kinds.
            case XmlEventKind::EndOfInput: break;
        }
    }
    return out;
}

// The first start or empty tag of a document.
XmlEvent first_tag(std::string_view document) {
    // The event outlives this local tokenizer, and the parameter is only a view. Callers therefore
    // pass a literal or a string that lives on while they read the event's names and values.
    XmlTokenizer xml(document);
    for (XmlEvent e = xml.next(); e.kind != XmlEventKind::EndOfInput; e = xml.next()) {
        if (e.is_tag_with_attributes()) return e;
    }
    // Without any tag the caller gets a default event, so a test with a mistyped document fails on
    // its expectations and not here.
    return XmlEvent{};
}

std::string tokenizer_error_of(std::string_view document) {
    // The list of events is dropped, since only the failure matters. The whole document has to be
    // read, because an element left open is noticed only at the end.
    return testing::failure_text([&] { events_of(document); });
}

TEST(XmlTokenizer, EventsInDocumentOrder) {
    // The line feed after the declaration is a text event of its own. The ">" inside the quoted
    // entity value does not end the DOCTYPE, and "--" inside a comment does not end the comment.
    // Text keeps its references raw, so "t&amp;" comes out unchanged.
    EXPECT_EQ(events_of("<?xml version=\"1.0\"?>\n<!DOCTYPE x [<!ENTITY e \"<y>\">]><!-- a -- b -->"
                        "<a><b/><c></c>t&amp;<![CDATA[<raw>]]><?pi x?></a>"),
              (std::vector<std::string>{"decl", "text \n", "doctype", "comment  a -- b ", "start a", "empty b",
                                        "start c", "end c", "text t&amp;", "cdata <raw>", "pi", "end a"}));
    // A tag may hold ">" inside a quoted value, and its name ends at white space.
    EXPECT_EQ(events_of("<a x=\"1>2\"\n/><b\ty='>'>x</b >"),
              (std::vector<std::string>{"empty a", "start b", "text x", "end b"}));
    EXPECT_EQ(events_of(""), std::vector<std::string>{});
}

TEST(XmlTokenizer, OpenElementsAreTheAncestors) {
    // The list excludes the event's own element both ways: a start tag is not yet on it, and an
    // end tag has already been taken off. That is why the two "Name" lines are equal. The empty
    // tag EffectiveName never shows up as an ancestor of what follows.
    XmlTokenizer xml("<Tracks><MidiTrack><Name><EffectiveName Value=\"x\"/></Name></MidiTrack></Tracks>");
    std::vector<std::string> seen;
    for (XmlEvent e = xml.next(); e.kind != XmlEventKind::EndOfInput; e = xml.next()) {
        std::string line = std::string(e.name) + ":";
        // Names run from the outermost element inwards, so the direct parent is the last one.
        for (auto name : xml.open_elements()) line += " " + std::string(name);
        seen.push_back(line);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Tracks:", "MidiTrack: Tracks", "Name: Tracks MidiTrack",
                                              "EffectiveName: Tracks MidiTrack Name", "Name: Tracks MidiTrack",
                                              "MidiTrack: Tracks", "Tracks:"}));
}

TEST(XmlTokenizer, InvalidUtf8PassesThroughNamesAndValues) {
    // The bytes FF and FE never occur in UTF-8, and C3 followed by "(" is a broken two-byte
    // sequence. Names are matched byte by byte, so the end tag still closes its element and
    // nothing is replaced or refused.
    const std::string doc = "<a\xff n=\"v\xfe\">\xc3(</a\xff>";
    XmlTokenizer xml(doc);
    XmlEvent start = xml.next();
    EXPECT_EQ(start.name, "a\xff");
    EXPECT_EQ(xml_attr(start, "n"), std::optional<std::string>("v\xfe"));
    EXPECT_EQ(xml.next().content, "\xc3(");
    EXPECT_EQ(xml.next().kind, XmlEventKind::EndTag);
    EXPECT_EQ(xml.next().kind, XmlEventKind::EndOfInput);
    // Asking again after the end is allowed and gives the same answer, so a caller need not
    // remember that it has finished.
    EXPECT_EQ(xml.next().kind, XmlEventKind::EndOfInput);
}

// The error is compared in full, position included. Lines and columns count from 1.
struct MalformedCase {
    std::string document;
    std::string error;
};

TEST(XmlTokenizer, MalformedMarkupFailsWithWhereAndWhat) {
    // The position is where the offending markup begins, not where reading gave up: in "<a>1 <
    // 2</a>" the stray "<" is the sixth character. An element still open is the exception, being
    // reported just past the end, so the six characters of "<a><b>" give column 7. A line feed
    // starts the column again at 1.
    const std::vector<MalformedCase> cases = {
        {"<a><b></a>", "the end tag </a> does not close <b> (line 1, column 7)"},
        {"<a>\n</b>", "the end tag </b> does not close <a> (line 2, column 1)"},
        {"</a>", "the end tag </a> closes no element (line 1, column 1)"},
        {"<a><b>", "the document ends while <b> is still open (line 1, column 7)"},
        {"<a x=\"1>", "the tag is not closed (line 1, column 1)"},
        {"<a></a", "the end tag is not closed (line 1, column 4)"},
        {"<!-- x", "the comment is not closed (line 1, column 1)"},
        {"<a><![CDATA[x</a>", "the CDATA section is not closed (line 1, column 4)"},
        {"<?xml", "the processing instruction is not closed (line 1, column 1)"},
        {"<!DOCTYPE a [<!ENTITY x \">\">", "the document type declaration is not closed (line 1, column 1)"},
        {"<!ELEMENT a>", "unknown markup beginning \"<!\" (line 1, column 1)"},
        {"<a>1 < 2</a>", "a tag without a name (line 1, column 6)"},
        {"<a></>", "an end tag without a name (line 1, column 4)"},
        {"<a><", "markup is not closed (line 1, column 4)"},
    };
    for (const auto& c : cases) EXPECT_EQ(tokenizer_error_of(c.document), c.error) << c.document;
}

TEST(XmlTokenizer, HostileNamesAreCutInMessages) {
    // The element is never closed, so the message has to quote its name. The bound covers the
    // whole message, which shows that 10,000 characters of name were shortened.
    const std::string name(10'000, 'n');
    const std::string error = tokenizer_error_of("<" + name + ">");
    EXPECT_LT(error.size(), 200u) << error;
}

// Unlike broken tags, broken attributes raise no error. Each is dropped alone and the next
// well-formed one is still found, in its original order.
TEST(XmlTokenizer, MalformedAttributesAreSkippedAndReadingGoesOn) {
    struct Case {
        std::string tag;
        std::vector<std::pair<std::string, std::string>> attributes;
    };
    const std::vector<Case> cases = {
        {"<a x=\"1\" y='2'/>", {{"x", "1"}, {"y", "2"}}},
        {"<a x = \"1\"/>", {{"x", "1"}}},
        {"<a x=\"1\" x=\"2\" y=\"3\"/>", {{"x", "1"}, {"y", "3"}}},  // a repeat is dropped
        {"<a bare x=\"1\"/>", {{"x", "1"}}},                         // a name without a value
        {"<a x=1 y=\"2\"/>", {{"y", "2"}}},                          // a value without quotes
        {"<a \"junk\" y=\"2\"/>", {{"y", "2"}}},                     // a quoted text in place of a name
        {"<a =\"v\" y=\"2\"/>", {{"y", "2"}}},                       // a value without a name
        {"<a y=\"it's\" z='say \"hi\"'/>", {{"y", "it's"}, {"z", "say \"hi\""}}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> got;
        // Values are compared raw: the enclosing quotes are gone, but references would still be
        // escaped.
        for (const auto& a : first_tag(c.tag).attributes()) got.emplace_back(a.name, a.raw_value);
        EXPECT_EQ(got, c.attributes) << c.tag;
    }
    // Many attributes: repeats are still found past the first few.
    std::string many = "<a";
    // The names a0 to a39 are distinct, and the two added repeats hit the last and the first of
    // them. Of 42 attributes 40 remain, so a duplicate check that looks only at a few neighbours
    // would fail here.
    for (int i = 0; i < 40; ++i) many += " a" + std::to_string(i) + "=\"x\"";
    many += " a39=\"again\" a0=\"again\"/>";
    EXPECT_EQ(first_tag(many).attributes().size(), 40u);
}

TEST(XmlTokenizer, UnescapesPredefinedAndNumericReferencesOnly) {
    struct Case {
        std::string raw;
        std::optional<std::string> text;
    };
    // One bad reference refuses the whole text instead of leaving it half converted: in the third
    // case "&#65;" and "&#x42;" are fine, yet the result is empty. D800 is a surrogate, 110000 is
    // one past the last code point, and the twenty-digit number must not wrap round into a valid
    // one. A good reference beyond ASCII becomes UTF-8, here four bytes.
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"a &lt;b&gt; &amp; &apos;c&apos; &quot;d&quot;", "a <b> & 'c' \"d\""},
        {"&#65;&#x42;&#X43;", std::nullopt},  // only a lower-case x starts a hexadecimal reference
        {"&#65;&#x42;&#x1F3B5;", "AB\xF0\x9F\x8E\xB5"},
        {"&nbsp;", std::nullopt},
        {"a & b", std::nullopt},
        {"&amp", std::nullopt},
        {"&#;", std::nullopt},
        {"&#x;", std::nullopt},
        {"&#0;", std::nullopt},
        {"&#xD800;", std::nullopt},
        {"&#x110000;", std::nullopt},
        {"&#99999999999999999999;", std::nullopt},
        {"&#12a;", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(xml_unescape(c.raw), c.text) << c.raw;
}

TEST(XmlAttributeLookups, FirstMatchDecidesAndCaseRulesDiffer) {
    // Names that differ only in case are separate attributes to the tokenizer, so both spellings
    // of the sample rate and of the value stay in the list for the lookups to choose from.
    const XmlEvent tag = first_tag(
        "<s SampleRate=\"44100\" sampleRate=\"48000\" Value=\"v&amp;\" value=\"w\" "
        "bad=\"&bogus;\" bad=\"fine\" BAD=\"later\"/>");
    // This lookup ignores case and takes the earliest match, so "SampleRate" wins although
    // "sampleRate" is spelled exactly as asked.
    EXPECT_EQ(xml_attr(tag, "sampleRate"), std::optional<std::string>("44100"));
    EXPECT_EQ(xml_attr(tag, "samplerat"), std::nullopt);  // names must have the same length
    EXPECT_EQ(xml_value_attr(tag), std::optional<std::string>("v&"));
    // This lookup wants the capital V, so a lower-case "value" alone does not count.
    EXPECT_EQ(xml_value_attr(first_tag("<s value=\"w\"/>")), std::nullopt);
    // The exact lookup passes over "Value" and reaches the later lower-case attribute, whose value
    // is "w".
    EXPECT_EQ(xml_exact_attr(tag, "value"), std::optional<std::string>("w"));
    // The first match cannot be unescaped: absent, later namesakes unread.
    EXPECT_EQ(xml_attr(tag, "bad"), std::nullopt);
    // The unquoted x=1 was already dropped while the tag was read, so it cannot act as a failing
    // first match and the later "X" is found.
    EXPECT_EQ(xml_attr(first_tag("<s x=1 X=\"2\"/>"), "x"), std::optional<std::string>("2"));
}

}  // namespace
}  // namespace tolvane
