#include "base/json.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

std::string parse_error_text(std::string_view text) {
    try {
        JsonDocument::parse(text);
    } catch (const Error& e) {
        return e.text();
    }
    return "";
}

}  // namespace

TEST(StrictJson, RefusesWhatPermissiveReadersAccept) {
    struct Case {
        const char* text;
        const char* message_start;
    };
    const Case cases[] = {
        {"{\"a\": 1, \"a\": 2}", "duplicate field `a` at line 1 column"},
        {"{\"a\": 1} x", "syntax error"},
        {"{\"a\": 1}\n{}", "syntax error"},
        {"", "syntax error"},
        {"{\"a\": }", "syntax error"},
    };
    for (const auto& c : cases) {
        std::string text = parse_error_text(c.text);
        EXPECT_EQ(text.rfind(c.message_start, 0), 0u) << c.text << " gave " << text;
        EXPECT_NE(text.find(" at line "), std::string::npos) << text;
    }
}

TEST(StrictJson, AllowsJsonWhiteSpaceAfterTheValue) {
    EXPECT_NO_THROW(JsonDocument::parse("{\"a\": 1} \t\r\n"));
}

TEST(StrictJson, ErrorsNameLineAndColumnOfTheValue) {
    auto doc = JsonDocument::parse("{\n  \"rate\": 44100.0,\n  \"name\": null\n}");
    auto rate = doc.root().require("rate");
    EXPECT_TRUE(rate.value().is_number_float());
    try {
        rate.as_unsigned(UINT32_MAX);
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), "invalid type: floating point `44100.0`, expected an unsigned integer at line 2 column 17");
    }
    try {
        doc.root().require("name").as_string();
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), "invalid type: null, expected a string at line 3 column 14");
    }
    try {
        doc.root().require("missing");
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), "missing field `missing` at line 4 column 1");
    }
}

TEST(StrictJson, UnsignedRangeIsChecked) {
    auto doc = JsonDocument::parse(R"({"neg": -1, "big": 70000, "ok": 65535})");
    EXPECT_THROW(doc.root().require("neg").as_unsigned(), Error);
    EXPECT_THROW(doc.root().require("big").as_unsigned(UINT16_MAX), Error);
    EXPECT_EQ(doc.root().require("ok").as_unsigned(UINT16_MAX), 65535u);
}

TEST(JsonWriting, CompactAndPrettyForms) {
    Json v = Json::object();
    v["b"] = "q\"/\\\x01";
    v["a"] = Json::array();
    v["c"] = Json::array({1, "x"});
    EXPECT_EQ(json_compact(v), R"({"b":"q\"/\\\u0001","a":[],"c":[1,"x"]})");
    EXPECT_EQ(json_pretty(v), "{\n  \"b\": \"q\\\"/\\\\\\u0001\",\n  \"a\": [],\n  \"c\": [\n    1,\n    \"x\"\n  ]\n}");
}

TEST(JsonWriting, IllFormedUtf8BecomesReplacementCharacter) {
    Json v = std::string("a\xff");
    EXPECT_EQ(json_compact(v), "\"a\xEF\xBF\xBD\"");
}
