// The element tree the Live set and DAWproject readers walk.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/error.h"
#include "core/convert/xml_dom.h"

namespace tolvane {
namespace {

// Parses small XML texts with parse_xml_dom and checks the tree, the lookups on it and the
// messages of its errors. The tests fix how lenient the parser is: damaged names and values are
// repaired or emptied, while broken structure, too deep nesting and oversized documents throw.
// This helper turns a throw into its text and a success into "(no error)", so both outcomes
// compare as strings.
std::string error_of(std::string_view xml) {
    try {
        parse_xml_dom(xml);
    } catch (const Error& error) {
        return error.text();
    }
    return "(no error)";
}

TEST(XmlDom, AttributesKeepTheFirstOfANameAndEmptyTheUnreadable) {
    const XmlElement root = parse_xml_dom(
        "<a x=\"1\" x=\"2\" bad=\"&nbsp;\" after=\"ok &amp; &#65;&#x42;\" bare=v q='single' e=\"\" "
        "bytes=\"\xff\xfe\"/>");
    EXPECT_EQ(root.name, "a");
    // An unknown entity or invalid UTF-8 empties the value but keeps the attribute, and the
    // attributes after it are still read. The unquoted bare=v is dropped altogether.
    EXPECT_EQ(root.attributes,
              (std::vector<std::pair<std::string, std::string>>{
                  {"x", "1"}, {"bad", ""}, {"after", "ok & AB"}, {"q", "single"}, {"e", ""}, {"bytes", ""}}));
    EXPECT_EQ(xml_attr_str(root, "x"), "1");
    // An empty value and a missing attribute stay distinct: the first gives an empty string, the
    // second nullopt.
    EXPECT_EQ(xml_attr_str(root, "e"), "");
    EXPECT_EQ(xml_attr_str(root, "missing"), std::nullopt);
}

TEST(XmlDom, TextRunsAreTrimmedAndJoined) {
    const XmlElement root = parse_xml_dom(
        "<r><a>x <b/> y</a><b>  Rock &amp; Roll  </b><c>   </c><d><![CDATA[ignored]]>kept<!-- no --></d>"
        "<e>&unknown; as written</e><f>\xff\xfe<g/>valid</f><h>a & b</h></r>");
    ASSERT_EQ(root.children.size(), 7u);
    // Each run is trimmed before joining, so "x " and " y" on either side of the child give "xy"
    // with no space between.
    EXPECT_EQ(root.children[0].text, "xy");
    EXPECT_EQ(root.children[1].text, "Rock & Roll");
    EXPECT_EQ(root.children[2].text, "");
    EXPECT_EQ(root.children[3].text, "kept");
    // Unlike in an attribute, an unknown entity in text stays as written.
    EXPECT_EQ(root.children[4].text, "&unknown; as written");
    EXPECT_EQ(root.children[5].text, "valid");
    EXPECT_EQ(root.children[6].text, "a & b");
}

TEST(XmlDom, NamesAreRepairedAndTheFirstElementIsTheDocument) {
    const XmlElement root =
        parse_xml_dom("<?xml version=\"1.0\"?><!-- c --><n\xff:x a\xff=\"1\"><k/></n\xff:x><later/>");
    // An invalid byte in a name becomes U+FFFD, three bytes in UTF-8, whereas in a value it
    // empties the whole value. The prefix before the colon is kept.
    EXPECT_EQ(root.name, "n\xEF\xBF\xBD:x");
    EXPECT_EQ(root.attributes.at(0).first, "a\xEF\xBF\xBD");
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_EQ(root.children[0].name, "k");
}

TEST(XmlDom, Failures) {
    EXPECT_EQ(error_of(""), "empty XML document");
    EXPECT_EQ(error_of("<?xml version=\"1.0\"?>\n<!-- only a comment -->\n"), "empty XML document");
    // rfind with position 0 tests for a prefix, which leaves the parser's own wording after it
    // open.
    EXPECT_EQ(error_of("<a><b></a>").rfind("reading XML: ", 0), 0u);
    EXPECT_EQ(error_of("</a>").rfind("reading XML: ", 0), 0u);
}

TEST(XmlDom, NestingIsBoundedAndDeepTreesAreFreedWithoutRecursion) {
    auto nested = [](std::size_t depth) {
        std::string xml;
        for (std::size_t i = 0; i < depth; ++i) xml += "<d>";
        for (std::size_t i = 0; i < depth; ++i) xml += "</d>";
        return xml;
    };
    {
        const XmlElement deep = parse_xml_dom(nested(kMaxXmlDepth));
        // The root counts towards the depth but isn't among its own matches, hence one less. The
        // inner scope destroys the deepest permitted tree right here, and freeing it must not use
        // a stack frame for each level.
        EXPECT_EQ(xml_find_all(deep, "d").size(), kMaxXmlDepth - 1);
    }
    EXPECT_EQ(error_of(nested(kMaxXmlDepth + 1)),
              fmt::format("reading XML: elements are nested more than {} deep", kMaxXmlDepth));
}

TEST(XmlDom, NumbersOfAttributes) {
    // The whole value has to be a number, so a leading space and a decimal comma are refused,
    // while infinity and NaN are accepted. For g the first attribute counts, and the later "1"
    // doesn't rescue it.
    const XmlElement root =
        parse_xml_dom("<n a=\"-inf\" b=\"2e3\" c=\" 1\" d=\"1,5\" e=\"inf\" f=\"NaN\" g=\"x\" g=\"1\" h=\"-0.25\"/>");
    EXPECT_EQ(xml_attr_f64(root, "a"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(xml_attr_f64(root, "b"), 2000);
    EXPECT_EQ(xml_attr_f64(root, "c"), std::nullopt);
    EXPECT_EQ(xml_attr_f64(root, "d"), std::nullopt);
    EXPECT_EQ(xml_attr_f64(root, "e"), std::numeric_limits<double>::infinity());
    // NaN equals nothing, itself included, so it needs isnan; value_or(0) makes a missing number
    // fail.
    EXPECT_TRUE(std::isnan(xml_attr_f64(root, "f").value_or(0)));
    EXPECT_EQ(xml_attr_f64(root, "g"), std::nullopt);
    EXPECT_EQ(xml_attr_f64(root, "h"), -0.25);
    EXPECT_EQ(xml_attr_f64(root, "none"), std::nullopt);
}

TEST(XmlDom, FindAllIsPreOrderAndIncludesNestedMatches) {
    const XmlElement root = parse_xml_dom(
        "<LiveSet><Devices id=\"outer\"><Chain><Devices id=\"inner\"/></Chain></Devices><Devices id=\"last\"/>"
        "</LiveSet>");
    std::vector<std::string> ids;
    // The matches are pointers into root, which must outlive them.
    for (const XmlElement* found : xml_find_all(root, "Devices")) ids.emplace_back(*xml_attr_str(*found, "id"));
    EXPECT_EQ(ids, (std::vector<std::string>{"outer", "inner", "last"}));
    EXPECT_TRUE(xml_find_all(root, "LiveSet").empty());
    EXPECT_EQ(root.path({"Devices", "Chain", "Devices"})->name, "Devices");
    // A path descends one child level for each name, and a step without a match gives a null
    // pointer.
    EXPECT_EQ(root.path({"Devices", "Nope"}), nullptr);
}

// A document of empty elements would take fifty times its size as a tree;
// one shaped like a real project, of the same size, a few times.
TEST(XmlDom, TheTreeIsBoundedByWhatADocumentOfItsSizeNeeds) {
    std::string flat = "<r>";
    // About a million elements of four characters each make a text of some 4 MiB.
    for (int i = 0; i < (1 << 20); ++i) flat += "<a/>";
    flat += "</r>";
    EXPECT_EQ(error_of(flat).rfind("reading XML: the document ", 0), 0u) << error_of(flat);

    std::string nested = "<r>\n";
    std::size_t tracks = 0;
    // Whole tracks are added until the text is at least as long as the flat one, and their count
    // is the expected number of children.
    for (; nested.size() < flat.size(); ++tracks) {
        nested += "\t\t<Track Id=\"1\">\n";
        for (int i = 0; i < 10; ++i) nested += "\t\t\t<Manual Value=\"120\" />\n";
        nested += "\t\t</Track>\n";
    }
    nested += "</r>";
    EXPECT_EQ(parse_xml_dom(nested).children.size(), tracks);

    // The limits are the element count, then the bytes. The document has four elements, one over
    // the first limit of 3, and its 2000-character value alone exceeds the 1000 bytes of the
    // second.
    const struct {
        XmlDomLimits limits;
        const char* message;
    } cases[] = {
        {{3, std::size_t{1} << 20},
         "reading XML: the document holds more than 3 elements, far more than a project of its size"},
        {{100, 1000},
         "reading XML: the document would take more than 1000 bytes of memory, far more than a project of its size"},
    };
    const std::string doc = fmt::format("<r><a/><a/><a v=\"{}\"/></r>", std::string(2000, 'x'));
    for (const auto& c : cases) {
        try {
            parse_xml_dom(doc, c.limits);
            ADD_FAILURE() << c.message;
        } catch (const Error& error) {
            EXPECT_EQ(error.text(), c.message);
        }
    }
    // Exactly four elements are allowed by a limit of 4, so the limit itself still passes.
    EXPECT_EQ(parse_xml_dom(doc, {4, 4000}).children.size(), 3u);
}

}  // namespace
}  // namespace tolvane
