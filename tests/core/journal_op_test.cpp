/*
 * Checks the text forms in which ops and batch headers are stored, and how a pending file is read
 * back from them. Writing is held to one exact compact form, while reading also accepts other key
 * orders, unknown keys and a positional array form. Single malformed values throw Error, but the
 * pending file reader skips a bad line and carries on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "core/journal/op.h"
#include "core/journal/pending_file.h"

namespace tolvane {
namespace {

// The json is compared character for character, so key order and the absence of spaces count.
struct EncodeCase {
    Op op;
    std::string json;
};

TEST(OpJson, EachVariantHasItsCompactFormAndReadsBack) {
    // In the raw strings each backslash is part of the JSON: a quote in a path becomes \" and a
    // backslash is doubled, while non-ASCII letters stay as they are. A ReplaceOp without a hash
    // leaves the "after" key out instead of writing null.
    const std::vector<EncodeCase> cases = {
        {MoveOp{"/lib/a \"x\".rpp", "/lib/b\\c.rpp"},
         R"({"op":"move","from":"/lib/a \"x\".rpp","to":"/lib/b\\c.rpp"})"},
        {CreateOp{"/lib/Ünïcode/ß"}, R"({"op":"create","path":"/lib/Ünïcode/ß"})"},
        {ReplaceOp{"/p", "/b", std::string("cbf29ce484222325")},
         R"({"op":"replace","path":"/p","backup":"/b","after":"cbf29ce484222325"})"},
        {ReplaceOp{"/p", "/b", std::nullopt}, R"({"op":"replace","path":"/p","backup":"/b"})"},
        {CreateTreeOp{"/lib/Client/Film"}, R"({"op":"createTree","path":"/lib/Client/Film"})"},
        {CreateOp{"tab\there/newline\n"}, R"({"op":"create","path":"tab\there/newline\n"})"},
    };
    std::vector<Op> ops;
    for (const auto& c : cases) {
        EXPECT_EQ(op_to_json(c.op), c.json);
        EXPECT_EQ(op_from_json(c.json), c.op) << c.json;
        ops.push_back(c.op);
    }
    // The ops gathered in the loop must also survive together, in the same order, as one array.
    const std::string array = ops_to_json(ops);
    EXPECT_EQ(array.front(), '[');
    EXPECT_EQ(ops_from_json(array), ops);
    EXPECT_EQ(ops_to_json({}), "[]");
}

struct DecodeCase {
    std::string text;
    std::optional<Op> expected;  // none: refused
    // Looked for anywhere in the error text. When empty it matches every message, so the row only
    // demands that an Error is thrown.
    std::string message_part;
};

TEST(OpJson, DecodingAcceptsAnyKeyOrderAndTheArrayFormAndRefusesTheRest) {
    // A null "after" reads the same as a missing one. Op names are case-sensitive, a repeated key
    // is refused, and so is text after the closing brace.
    const std::vector<DecodeCase> cases = {
        {R"({"to":"/b","extra":[1,2],"from":"/a","op":"move"})", MoveOp{"/a", "/b"}, ""},
        {R"({"op":"replace","path":"/p","backup":"/b","after":null})", ReplaceOp{"/p", "/b", std::nullopt}, ""},
        {R"(  {"op":"create","path":"/p"} )", CreateOp{"/p"}, ""},
        {R"(["move","/a","/b"])", MoveOp{"/a", "/b"}, ""},
        {R"(["replace","/p","/b",null])", ReplaceOp{"/p", "/b", std::nullopt}, ""},
        {R"(["createTree","/t"])", CreateTreeOp{"/t"}, ""},
        {R"(["move","/a"])", std::nullopt, "invalid length 2"},
        {R"({"path":"/p"})", std::nullopt, "missing field `op`"},
        {R"({"op":"Move","from":"/a","to":"/b"})", std::nullopt, "unknown variant `Move`"},
        {R"({"op":"move","from":"/a"})", std::nullopt, "missing field `to`"},
        {R"({"op":"create","path":3})", std::nullopt, "invalid type: integer `3`, expected a string"},
        {R"({"op":"create","path":"/a","path":"/b"})", std::nullopt, "duplicate"},
        {R"({"op":"create","path":"/a"} x)", std::nullopt, ""},
        {R"("create")", std::nullopt, "expected an op"},
    };
    for (const auto& c : cases) {
        if (c.expected) {
            EXPECT_EQ(op_from_json(c.text), *c.expected) << c.text;
            continue;
        }
        try {
            op_from_json(c.text);
            // ADD_FAILURE records the failure without throwing, so the handler below does not
            // swallow it.
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const Error& e) {
            EXPECT_NE(e.text().find(c.message_part), std::string::npos) << e.text();
        }
    }
}

TEST(PendingHeader, ReadsObjectsInAnyOrderAndPairs) {
    const PendingHeader header{"0123456789abcdef0123456789abcdef", "Organize 3 items"};
    EXPECT_EQ(pending_header_to_json(header),
              R"({"id":"0123456789abcdef0123456789abcdef","label":"Organize 3 items"})");
    EXPECT_EQ(pending_header_from_json(R"({"label":"L","x":1,"id":"I"})"), (PendingHeader{"I", "L"}));
    EXPECT_EQ(pending_header_from_json(R"(["I","L"])"), (PendingHeader{"I", "L"}));
    EXPECT_THROW(pending_header_from_json(R"(["I"])"), Error);
    EXPECT_THROW(pending_header_from_json(R"({"id":"I"})"), Error);
    // An op line has neither id nor label, which is how a file that lost its header is told from a
    // whole one.
    EXPECT_THROW(pending_header_from_json(R"({"op":"create","path":"/p"})"), Error);
}

TEST(PendingFileText, KeepsCompleteLinesAndSkipsTheRest) {
    // Holds both kinds of line ending, a blank line and a line of garbage. The move after the
    // garbage must still be read, and the cut last line must yield no op, which leaves two.
    const std::string text =
        "{\"id\":\"I\",\"label\":\"L\"}\r\n"
        "{\"op\":\"create\",\"path\":\"/a\"}\r\n"
        "\n"
        "not json\n"
        "{\"op\":\"move\",\"from\":\"/a\",\"to\":\"/b\"}\n"
        "{\"op\":\"move\",\"from\":\"/b\",\"to\":\"/c";  // cut short by a crash
    const auto content = read_pending_text(text);
    ASSERT_TRUE(content.header);
    EXPECT_EQ(content.header->label, "L");
    EXPECT_EQ(content.ops, (std::vector<Op>{CreateOp{"/a"}, MoveOp{"/a", "/b"}}));

    EXPECT_FALSE(read_pending_text("").header);
    EXPECT_FALSE(read_pending_text("{\"op\":\"create\",\"path\":\"/a\"}\n").header);

    // The splitter hands out blank lines and an unterminated last line as they are; leaving lines
    // out is up to read_pending_text.
    PendingLines lines("a\n\nb");
    std::vector<std::string> seen;
    while (auto line = lines.next_line()) seen.emplace_back(*line);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "", "b"}));
}

}  // namespace
}  // namespace tolvane
