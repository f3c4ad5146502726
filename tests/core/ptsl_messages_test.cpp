// The hand-written protobuf codec of the Pro Tools messages, checked against
// the worked frames, against protobuf's own generated code (the fake
// server's reading), and for every way a reply can be malformed.
#include "core/connect/ptsl/ptsl_messages.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "core/connect/ptsl/ptsl_catalogue.h"
#include "tests/support/fake_protools.h"

using namespace tolvane;
using namespace tolvane::ptsl;
using tolvane::testing::FakeHeader;
using tolvane::testing::FakeReply;

namespace {

// Two digits a byte with a space between, as the expected frames are written. The loop variable is
// unsigned because a plain char may be negative from 0x80 up, and c >> 4 would then index before
// the digits.
std::string hex(std::string_view bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Takes ints so that values such as 0xFF can be listed without a narrowing error. Building byte by
// byte also keeps zeros, where a plain C string would end.
std::string bytes_of(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// Fills only what a test varies. The version is always set, which is why the worked frames contain
// 18 05, and a null body becomes an empty text that is left out of the message.
Request request(std::int32_t command, const PtslJson& body, std::string session_id = "") {
    Request r;
    r.header.command = command;
    r.header.version = kProtocolVersion;
    r.header.session_id = std::move(session_id);
    r.request_body_json = body_text(body);
    return r;
}

}  // namespace

TEST(PtslRequestFrame, WorkedFramesAreByteExact) {
    struct Case {
        const char* what;
        Request request;
        const char* frame;
    };
    // In the first frame, 00 is the gRPC flag for uncompressed and 00 00 00 06 the big-endian
    // length. 0A 04 opens a header of 4 bytes, 10 12 is command 18 and 18 05 is version 5. Command
    // 0 is proto3's default and is not written, so that message shrinks to 4 bytes. In the third,
    // 0x17 is 23: 6 bytes of header, 2 of key and length, 15 of text.
    const Case cases[] = {
        {"command 18, null body", request(18, nullptr), "00 00 00 00 06 0A 04 10 12 18 05"},
        {"command 0 carries no command field", request(0, nullptr), "00 00 00 00 04 0A 02 18 05"},
        {"task status of task 7", request(12, task_status_body("7")),
         "00 00 00 00 17 0A 04 10 0C 18 05 12 0F 7B 22 74 61 73 6B 5F 69 64 22 3A 22 37 22 7D"},
        {"empty object body is the text {}", request(18, PtslJson::object()),
         "00 00 00 00 0A 0A 04 10 12 18 05 12 02 7B 7D"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hex(encode_ptsl_request(c.request)), c.frame) << c.what;
    }
}

TEST(PtslRequestFrame, ProtobufReadsWhatWeWrite) {
    struct Case {
        const char* what;
        Request request;
    };
    // A negative command, a body with a non-ASCII letter and a backslash, and the header fields
    // the helper leaves unset, among them a negative revision.
    Request every_field = request(-3, PtslJson{{"a", "é\\"}}, "session-9");
    every_field.header.task_id = "t";
    every_field.header.version_minor = 1;
    every_field.header.version_revision = -1;
    const Case cases[] = {
        {"registered command with body", request(42, PtslJson::object(), "session-1")},
        {"negative command and every field", every_field},
        {"no body", request(70, nullptr)},
    };
    for (const auto& c : cases) {
        // The bare message without the five-byte gRPC prefix, which is the form protobuf's own
        // parser reads.
        const std::string message = encode_request_message(c.request);
        const auto seen = tolvane::testing::reference_decode_request(message);
        // Stops at a message protobuf can't read, since comparing its fields would say nothing
        // more.
        ASSERT_TRUE(seen.decoded) << c.what;
        EXPECT_EQ(seen.command, c.request.header.command) << c.what;
        EXPECT_EQ(seen.version, 5) << c.what;
        EXPECT_EQ(seen.session_id, c.request.header.session_id) << c.what;
        EXPECT_EQ(seen.task_id, c.request.header.task_id) << c.what;
        EXPECT_EQ(seen.body, c.request.request_body_json) << c.what;
        // The frame is the prefix and this same message.
        EXPECT_EQ(encode_ptsl_request(c.request).substr(5), message) << c.what;
    }
    // A negative int32 is sign-extended to ten bytes.
    EXPECT_EQ(hex(encode_request_message(request(-1, nullptr))), "0A 0D 10 FF FF FF FF FF FF FF FF FF 01 18 05");
}

TEST(PtslBodyText, CompactSortedAndUtf8) {
    struct Case {
        const char* what;
        PtslJson body;
        const char* text;
    };
    const Case cases[] = {
        {"null sends nothing", nullptr, ""},
        {"empty object", PtslJson::object(), "{}"},
        {"keys in byte order whatever the build order", PtslJson{{"import_type", 2}, {"audio_data", 1}},
         R"({"audio_data":1,"import_type":2})"},
        {"backslash doubled, non-ASCII as UTF-8", PtslJson{{"p", "C:\\Mus\xC3\xA9"}}, "{\"p\":\"C:\\\\Mus\xC3\xA9\"}"},
        {"upper case sorts before lower case", PtslJson{{"b", 1}, {"B", 2}, {"a", PtslJson::array({true, false})}},
         R"({"B":2,"a":[true,false],"b":1})"},
    };
    for (const auto& c : cases) EXPECT_EQ(body_text(c.body), c.text) << c.what;
}

TEST(PtslResponseDecode, ReadsWhatProtobufWrites) {
    // The numbers set here all differ (status 2, command 3, progress 40, version 5), so two fields
    // swapped by the decoder would show.
    FakeReply full = FakeReply::task("task-1", 2);
    full.header->command = 3;
    full.header->progress = 40;
    full.header->version = 5;
    full.header->versioned_response_header_json = "{}";
    full.body = R"({"x":"é"})";
    full.error = R"({"errors":[]})";
    struct Case {
        const char* what;
        FakeReply reply;
        bool unknown_fields;
    };
    // A missing header must come back as missing, not as one full of zeros, because the driver
    // treats the two differently. The negative status takes the ten-byte varint form.
    const Case cases[] = {
        {"every field", full, false},
        {"every field among unknown ones at both levels", full, true},
        {"no header", FakeReply::without_header("{}"), false},
        {"empty body", FakeReply::done(""), false},
        {"negative status", FakeReply::done("", -7), false},
    };
    for (const auto& c : cases) {
        const std::string bytes = c.unknown_fields ? tolvane::testing::reference_response_with_unknown_fields(c.reply)
                                                   : tolvane::testing::reference_response_bytes(c.reply);
        const Response r = decode_response(bytes);
        // Presence is asserted first because the block below reads both headers.
        ASSERT_EQ(r.header.has_value(), c.reply.header.has_value()) << c.what;
        if (r.header) {
            EXPECT_EQ(r.header->task_id, c.reply.header->task_id) << c.what;
            EXPECT_EQ(r.header->command, c.reply.header->command) << c.what;
            EXPECT_EQ(r.header->status, c.reply.header->status) << c.what;
            EXPECT_EQ(r.header->progress, c.reply.header->progress) << c.what;
            EXPECT_EQ(r.header->version, c.reply.header->version) << c.what;
            EXPECT_EQ(r.header->versioned_response_header_json, c.reply.header->versioned_response_header_json)
                << c.what;
        }
        EXPECT_EQ(r.response_body_json, c.reply.body) << c.what;
        EXPECT_EQ(r.response_error_json, c.reply.error) << c.what;
    }
}

TEST(PtslResponseDecode, RepeatedFieldsReplaceAndHeadersMerge) {
    // body "a" then body "b"; header {status 4, task "t"} then header {status 3}.
    const std::string bytes = bytes_of({0x12, 1, 'a', 0x0A, 5, 0x18, 4, 0x0A, 1, 't', 0x12, 1, 'b', 0x0A, 2, 0x18, 3});
    const Response r = decode_response(bytes);
    // A later value of a single text field replaces the earlier one, as protobuf lays down.
    EXPECT_EQ(r.response_body_json, "b");
    ASSERT_TRUE(r.header);
    EXPECT_EQ(r.header->status, 3);
    // The second header holds only a status. It overwrites that field, 4 to 3, and leaves the task
    // id from the first header in place.
    EXPECT_EQ(r.header->task_id, "t");
}

TEST(PtslResponseDecode, VarintsKeepTheirLow32Bits) {
    // status = 2^32 + 3, progress = -1 written in ten bytes.
    const std::string bytes = bytes_of({0x0A, 17, 0x18, 0x83, 0x80, 0x80, 0x80, 0x10, 0x20, 0xFF, 0xFF, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01});
    // The status bytes 83 80 80 80 10 carry seven bits each, lowest first: 3 from the first byte
    // and 0x10 shifted by 28, which is 2^32, from the last. Cutting to 32 bits leaves 3. The
    // header's length of 17 is 6 bytes of status and 11 of progress.
    const Response r = decode_response(bytes);
    ASSERT_TRUE(r.header);
    EXPECT_EQ(r.header->status, 3);
    EXPECT_EQ(r.header->progress, -1);
}

TEST(PtslResponseDecode, MalformedRepliesSayWhereAndWhy) {
    const std::string prefix = "failed to decode Protobuf message: ";
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
    };
    // A key is the field number times 8 plus the wire type: 0x10 is field 2 as a varint, 0x0D
    // field 1 as a fixed32, 0x2C the end of group 5. Errors inside the header name the inner field
    // first and then Response.header. Unknown fields have no name, so their errors carry the
    // reason alone. FF FF FF FF 7F is 35 one bits, 2^35 - 1 or 34359738367, too large for a key.
    const Case cases[] = {
        {"header task id not UTF-8", bytes_of({0x0A, 3, 0x0A, 1, 0xFF}),
         "ResponseHeader.task_id: Response.header: invalid string value: data is not UTF-8 encoded"},
        {"header versioned json not UTF-8", bytes_of({0x0A, 3, 0x42, 1, 0xC3}),
         "ResponseHeader.versioned_response_header_json: Response.header: invalid string value: data is not UTF-8 "
         "encoded"},
        {"body not UTF-8", bytes_of({0x12, 2, 0xC3, 0x28}),
         "Response.response_body_json: invalid string value: data is not UTF-8 encoded"},
        {"error json not UTF-8", bytes_of({0x1A, 1, 0x80}),
         "Response.response_error_json: invalid string value: data is not UTF-8 encoded"},
        {"body as a varint", bytes_of({0x10, 1}),
         "Response.response_body_json: invalid wire type: Varint (expected LengthDelimited)"},
        {"header as a fixed32", bytes_of({0x0D, 0, 0, 0, 0}),
         "Response.header: invalid wire type: ThirtyTwoBit (expected LengthDelimited)"},
        {"status as a string", bytes_of({0x0A, 2, 0x1A, 0}),
         "ResponseHeader.status: Response.header: invalid wire type: LengthDelimited (expected Varint)"},
        {"body longer than the reply", bytes_of({0x12, 5, 'a'}), "Response.response_body_json: buffer underflow"},
        {"header longer than the reply", bytes_of({0x0A, 5, 0x18, 3}), "Response.header: buffer underflow"},
        {"truncated varint inside the header", bytes_of({0x0A, 2, 0x18, 0x80}),
         "ResponseHeader.status: Response.header: invalid varint"},
        {"truncated key", bytes_of({0x80}), "invalid varint"},
        {"varint of eleven bytes", bytes_of({0x28, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}),
         "invalid varint"},
        {"field number zero", bytes_of({0x02, 0}), "invalid tag value: 0"},
        {"wire type seven", bytes_of({0x0F}), "invalid wire type value: 7"},
        {"key beyond 32 bits", bytes_of({0xFF, 0xFF, 0xFF, 0xFF, 0x7F}), "invalid key value: 34359738367"},
        {"end of a group never opened", bytes_of({0x2C}), "unexpected end group tag"},
        {"unknown field longer than the reply", bytes_of({0x2A, 5, 0}), "buffer underflow"},
        {"unknown fixed64 cut short", bytes_of({0x29, 1, 2}), "buffer underflow"},
        {"unknown group never closed", bytes_of({0x2B, 0x08, 1}), "buffer underflow"},
    };
    for (const auto& c : cases) {
        try {
            decode_response(c.bytes);
            // Reached only if the malformed bytes were accepted.
            ADD_FAILURE() << c.what << ": decoded";
        } catch (const DecodeError& e) {
            // The whole text is compared, as it reaches the user through the driver after "Pro
            // Tools: ".
            EXPECT_EQ(e.text(), prefix + c.text) << c.what;
        }
    }
}

TEST(PtslResponseDecode, UnknownFieldsOfEveryWireTypeAreSkipped) {
    // varint 40, fixed64 41, bytes 42, fixed32 43, group 44 {varint}, then body "ok".
    const std::string bytes =
        bytes_of({0xC0, 0x02, 7, 0xC9, 0x02, 1, 2,    3,    4,    5, 6,    7,    8,    0xD2, 0x02, 1,  'x',
                  0xDD, 0x02, 1, 2,    3,    4, 0xE3, 0x02, 0x08, 1, 0xE4, 0x02, 0x12, 2,    'o',  'k'});
    // Field numbers from 16 up need two key bytes: C0 02 is 320, field 40 as a varint. The body
    // comes last, so reading "ok" proves that every skip before it ended on the right byte.
    const Response r = decode_response(bytes);
    // The group contains a field 1 (08 01). Skipping must cover what is inside the group, or this
    // would be taken for the reply's header.
    EXPECT_FALSE(r.header);
    EXPECT_EQ(r.response_body_json, "ok");
}

TEST(PtslReplyJson, EmptyOrBrokenTextIsNull) {
    EXPECT_TRUE(parse_reply_json("").is_null());
    // Text cut off in the middle gives null and no exception, which lets the driver treat an
    // unreadable body like an empty one.
    EXPECT_TRUE(parse_reply_json("{\"a\":").is_null());
    // Valid JSON this time, so a caller can't tell a literal null from empty or broken text.
    EXPECT_TRUE(parse_reply_json("null").is_null());
    EXPECT_EQ(parse_reply_json(R"({"a":[1]})"), (PtslJson{{"a", {1}}}));
}
