// The indented XML text writer.
#include <gtest/gtest.h>

#include "core/convert/xml_writer.h"

namespace tolvane {
namespace {

TEST(XmlWriter, IndentsTwoSpacesPerLevel) {
    XmlWriter writer;
    xml_open(writer, "Project", {{"version", "1.0"}});
    xml_empty(writer, "Application", {});
    xml_text_element(writer, "Title", "Song");
    xml_close(writer, "Project");
    EXPECT_EQ(writer.text, "<Project version=\"1.0\">\n  <Application/>\n  <Title>Song</Title>\n</Project>\n");
    EXPECT_EQ(writer.depth, 0u);
}

TEST(XmlWriter, IndentationStopsGrowingAtItsLimit) {
    XmlWriter writer;
    // Goes ten levels past the limit. Clearing the text leaves the depth as it is, so the leaf
    // line shows the capped indentation alone.
    for (std::size_t i = 0; i < kMaxXmlIndentDepth + 10; ++i) xml_open(writer, "d", {});
    writer.text.clear();
    xml_empty(writer, "leaf", {});
    EXPECT_EQ(writer.text, std::string(kMaxXmlIndentDepth * 2, ' ') + "<leaf/>\n");
}

TEST(XmlWriter, EscapesMarkupCharactersOnce) {
    // Text that already looks escaped is taken as raw, so "&lt;" becomes "&amp;lt;". Apostrophes,
    // tabs and line ends pass through.
    const std::pair<const char*, const char*> cases[] = {
        {"a<b & \"c\"", "a&lt;b &amp; &quot;c&quot;"},
        {"&lt;", "&amp;lt;"},
        {"it's > 2", "it's &gt; 2"},
        {"tab\tline\nret\r", "tab\tline\nret\r"},
    };
    for (const auto& [raw, escaped] : cases) EXPECT_EQ(xml_escape(raw), escaped) << raw;
}

TEST(XmlWriter, DropsWhatXmlForbids) {
    // The literals are split because \x01 followed by b would read as one longer hex escape. The
    // length counts four letters and three control bytes.
    EXPECT_EQ(xml_escape(std::string("a\x01"
                                     "b\x1f"
                                     "c\x7f"
                                     "d",
                                     7)),
              "abc\x7f"
              "d");
    // Without the explicit length the string would end at the zero byte.
    EXPECT_EQ(xml_escape(std::string("nul\0x", 5)), "nulx");
    EXPECT_EQ(xml_escape("\xEF\xBF\xBE\xEF\xBF\xBFok"), "ok");  // U+FFFE, U+FFFF
    EXPECT_EQ(xml_escape("bad \xFF byte"), "bad \xEF\xBF\xBD byte");
    XmlWriter writer;
    // An unescaped quote would end the attribute and let the value add an element of its own.
    xml_empty(writer, "File", {{"path", "evil\"/><Inject a=\"1"}});
    EXPECT_EQ(writer.text, "<File path=\"evil&quot;/&gt;&lt;Inject a=&quot;1\"/>\n");
}

}  // namespace
}  // namespace tolvane
