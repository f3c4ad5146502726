/*
 * Checks the strict JSON reader and the two writers. Reading goes through a document whose nodes
 * know their line and column, so most checks compare whole error texts, place included. The rest
 * cover what is refused, the depth limit, objects with very many keys, and the order and escaping
 * of written output.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include <vector>

#include <fmt/format.h>

using namespace tolvane;

namespace {

// The text of the parse error, or an empty string when the text was read; the nesting cases use
// the empty string to mean accepted.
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
        // rfind with position 0 can match at the start alone, so this tests that the message
        // begins with the expected words.
        EXPECT_EQ(text.rfind(c.message_start, 0), 0u) << c.text << " gave " << text;
        EXPECT_NE(text.find(" at line "), std::string::npos) << text;
    }
}

TEST(StrictJson, AllowsJsonWhiteSpaceAfterTheValue) { EXPECT_NO_THROW(JsonDocument::parse("{\"a\": 1} \t\r\n")); }

TEST(StrictJson, ErrorsNameLineAndColumnOfTheValue) {
    auto doc = JsonDocument::parse("{\n  \"rate\": 44100.0,\n  \"name\": null\n}");
    auto rate = doc.root().require("rate");
    // A rate written as 44100.0 stays a floating-point number, so asking for an unsigned integer
    // is refused although the value is whole.
    EXPECT_TRUE(rate.value().is_number_float());
    try {
        rate.as_unsigned(UINT32_MAX);
        FAIL();
    } catch (const Error& e) {
        // The column is that of the value's last character: 44100.0 fills columns 11 to 17.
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
    // 70000 is above the 65535 passed as the limit; the limit itself is still accepted.
    EXPECT_THROW(doc.root().require("big").as_unsigned(UINT16_MAX), Error);
    EXPECT_EQ(doc.root().require("ok").as_unsigned(UINT16_MAX), 65535u);
}

TEST(JsonWriting, CompactAndPrettyForms) {
    // Keys are written in the order they were added, b before a, and an empty array stays on one
    // line even in the pretty form.
    Json v = Json::object();
    v["b"] = "q\"/\\\x01";
    v["a"] = Json::array();
    v["c"] = Json::array({1, "x"});
    EXPECT_EQ(json_compact(v), R"({"b":"q\"/\\\u0001","a":[],"c":[1,"x"]})");
    EXPECT_EQ(json_pretty(v),
              "{\n  \"b\": \"q\\\"/\\\\\\u0001\",\n  \"a\": [],\n  \"c\": [\n    1,\n    \"x\"\n  ]\n}");
}

TEST(JsonWriting, IllFormedUtf8BecomesReplacementCharacter) {
    // The byte FF never occurs in UTF-8; writing replaces it with U+FFFD, whose bytes are EF BF
    // BD, instead of throwing.
    Json v = std::string("a\xff");
    EXPECT_EQ(json_compact(v), "\"a\xEF\xBF\xBD\"");
}

TEST(StrictJson, NestingIsRefusedPastItsLimitWithLineAndColumn) {
    struct Case {
        std::string text;
        std::string error;  // empty: read
    };
    const auto nest = [](char open, std::size_t depth, std::string_view inner, char close) {
        return std::string(depth, open) + std::string(inner) + std::string(depth, close);
    };
    std::string objects;
    for (std::size_t i = 0; i < kMaxJsonDepth; ++i) objects += "{\"a\":";
    objects += "1" + std::string(kMaxJsonDepth, '}');
    // A depth of 512 is read, and the bracket that opens level 513 is where the error points.
    // Behind the five characters of {"a": the object is level 1, so that is the 512th bracket, at
    // column 517; behind two spaces it is the 513th, at column 515.
    const Case cases[] = {
        {nest('[', kMaxJsonDepth, "1", ']'), ""},
        {objects, ""},
        {nest('[', kMaxJsonDepth + 1, "", ']'), "nested more than 512 levels deep at line 1 column 513"},
        {"{\"a\":" + nest('[', kMaxJsonDepth, "", ']') + "}", "nested more than 512 levels deep at line 1 column 517"},
        {"\n\n  " + nest('[', 100'000, "", ']'), "nested more than 512 levels deep at line 3 column 515"},
        // A text that is nothing but opening brackets ends at the limit too,
        // long before its end.
        {std::string(30'000, '['), "nested more than 512 levels deep at line 1 column 513"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(parse_error_text(c.text), c.error);
    }
}

TEST(StrictJson, DeepValuesKeepTheirPlaces) {
    // 500 levels down, the value's own line and column are still known.
    std::string text = std::string(500, '[') + "\n  \"x\"" + std::string(500, ']');
    auto doc = JsonDocument::parse(text);
    JsonNode node = doc.root();
    // Each step enters the one element of an array, so 500 of them reach the string.
    for (int i = 0; i < 500; ++i) node = node.at(0);
    try {
        node.as_bool();
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), "invalid type: string \"x\", expected a boolean at line 2 column 5");
    }
}

TEST(StrictJson, ObjectsOfManyKeysAreReadInLinearTime) {
    // Comparing each key with every earlier one would take far longer than
    // the test's time-out here; a hash per object takes a moment.
    constexpr std::size_t kKeys = 400'000;
    std::string text = "{";
    for (std::size_t i = 0; i < kKeys; ++i) text += fmt::format("\"k{}\":{},", i, i);
    // Turns the comma after the last member into the closing brace.
    text.back() = '}';
    auto doc = JsonDocument::parse(text);
    ASSERT_EQ(doc.value().size(), kKeys);
    EXPECT_EQ(doc.root().require("k399999").as_unsigned(), 399'999u);
    std::size_t seen = 0;
    doc.root().for_each_member([&](const std::string& key, const JsonNode& value) {
        // The counter starts at 0 like the keys, so it equals the number in the key if the order
        // is kept.
        if (seen == 123'456) {
            EXPECT_EQ(key, "k123456");
            EXPECT_EQ(value.as_unsigned(), 123'456u);
        }
        ++seen;
    });
    EXPECT_EQ(seen, kKeys);

    // The same keys with the first one again at the end.
    text.back() = ',';
    // The closing brace has become a comma again, so the repeated key can follow the 400,000
    // others.
    text += "\"k0\":0}";
    const std::string error = parse_error_text(text);
    EXPECT_TRUE(error.starts_with("duplicate field `k0` at line 1 column ")) << error;
}

TEST(StrictJson, MembersOfAnObjectKeepTheirOrderAndPlaces) {
    auto doc = JsonDocument::parse("{\"b\": [1, {\"c\": true}],\n \"a\": \"x\"}");
    std::vector<std::string> keys;
    doc.root().for_each_member([&](const std::string& key, const JsonNode&) { keys.push_back(key); });
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "a"}));
    // Columns point at the end of a value here as well: true fills columns 17 to 20 of the first
    // line, and "x" ends at column 9 of the second.
    EXPECT_EQ(doc.root().require("b").at(1).require("c").position().column, 20u);
    EXPECT_EQ(doc.root().require("a").position().line, 2u);
    EXPECT_EQ(doc.root().require("a").position().column, 9u);
}
