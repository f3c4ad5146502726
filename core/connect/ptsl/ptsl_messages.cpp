/*
 * Writes requests as protobuf bytes and reads reply bytes back, with a small writer and a
 * forward-only reader. A request is encoded from the inside out: the header becomes a nested
 * message, the JSON body follows it, and encode_ptsl_request puts a five-byte prefix in front.
 * Decoding walks a Reader over the bytes, with a second one for the nested header. A problem at
 * any depth throws the internal Failure, each enclosing field adds its name as the exception
 * passes, and decode_response turns the result into a DecodeError.
 */
#include "core/connect/ptsl/ptsl_messages.h"

#include <limits>
#include <vector>

#include <fmt/format.h>

#include "base/json.h"
#include "base/text.h"

namespace tolvane::ptsl {

namespace {

// The low three bits of a field's key, which tell how its value is laid out. The numbers are fixed
// by protobuf.
enum WireType : std::uint32_t {
    kVarint = 0,
    kSixtyFourBit = 1,
    kLengthDelimited = 2,
    kStartGroup = 3,
    kEndGroup = 4,
    kThirtyTwoBit = 5,
};

const char* wire_type_name(std::uint32_t type) {
    switch (type) {
        case kVarint: return "Varint";
        case kSixtyFourBit: return "SixtyFourBit";
        case kLengthDelimited: return "LengthDelimited";
        case kStartGroup: return "StartGroup";
        case kEndGroup: return "EndGroup";
        default: return "ThirtyTwoBit";
    }
}

// ---- encoding ----

void put_varint(std::string& out, std::uint64_t value) {
    // Seven bits go out per byte, lowest first, with the high bit set while more follow: 300
    // becomes 0xAC 0x02.
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    // The last byte is below 0x80, which marks the end. A value of 0 skips the loop and still
    // writes one byte.
    out.push_back(static_cast<char>(value));
}

// Field 2 with type 2 gives (2 << 3) | 2 = 18, the single byte 0x12.
void put_key(std::string& out, std::uint32_t field, WireType type) { put_varint(out, (field << 3) | type); }

void put_int32(std::string& out, std::uint32_t field, std::int32_t value) {
    // A zero is left out, as protobuf readers take a missing number as 0.
    if (value == 0) return;
    put_key(out, field, kVarint);
    // Sign-extended, so a negative value takes ten bytes.
    put_varint(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(value)));
}

// Writes the field even when the value is empty, unlike put_string. The request header depends on
// that.
void put_bytes(std::string& out, std::uint32_t field, std::string_view value) {
    put_key(out, field, kLengthDelimited);
    put_varint(out, value.size());
    out.append(value);
}

void put_string(std::string& out, std::uint32_t field, std::string_view value) {
    if (!value.empty()) put_bytes(out, field, value);
}

std::string encode_header(const RequestHeader& h) {
    // The numbers identify the fields on the wire, so they must not change when members of the
    // struct are renamed or reordered.
    std::string out;
    put_string(out, 1, h.task_id);
    put_int32(out, 2, h.command);
    put_int32(out, 3, h.version);
    put_string(out, 4, h.session_id);
    put_int32(out, 5, h.version_minor);
    put_int32(out, 6, h.version_revision);
    put_string(out, 7, h.versioned_request_header_json);
    return out;
}

// ---- decoding ----

// Where decoding stopped and why; turned into the DecodeError text at the top.
struct Failure {
    std::vector<std::string> where;  // innermost first
    std::string reason;
};

// Being noreturn, this lets varint() end without a return value. Failure is a plain struct and no
// Error, so it has to be caught inside decode_response.
[[noreturn]] void stop(std::string reason) { throw Failure{{}, std::move(reason)}; }

// A cursor over bytes it does not own. The views it hands out point into the same bytes, so these
// must outlive both. The position never passes the end, which bytes() relies on for its
// subtraction.
class Reader {
public:
    explicit Reader(std::string_view data) : data_(data) {}

    bool done() const { return pos_ >= data_.size(); }

    std::uint64_t varint() {
        std::uint64_t value = 0;
        // Ten bytes of seven bits cover 64 bits. 0xAC 0x02 reads as 0x2C + (2 << 7) = 300.
        for (int i = 0; i < 10; ++i) {
            if (pos_ >= data_.size()) stop("invalid varint");
            const auto byte = static_cast<std::uint8_t>(data_[pos_++]);
            // The tenth byte may only hold the top bit of a 64-bit value.
            if (i == 9 && byte > 1) stop("invalid varint");
            value |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * i);
            if ((byte & 0x80) == 0) return value;
        }
        stop("invalid varint");
    }

    std::string_view bytes(std::uint64_t count) {
        // Compared with what is left instead of adding count to the position, because a huge count
        // from the data could wrap that sum and pass the check.
        if (count > data_.size() - pos_) stop("buffer underflow");
        std::string_view out = data_.substr(pos_, static_cast<std::size_t>(count));
        pos_ += static_cast<std::size_t>(count);
        return out;
    }

    std::string_view delimited() { return bytes(varint()); }

    // The next key as (field number, wire type).
    std::pair<std::uint32_t, std::uint32_t> key() {
        const std::uint64_t key = varint();
        if (key > std::numeric_limits<std::uint32_t>::max()) stop(fmt::format("invalid key value: {}", key));
        const auto type = static_cast<std::uint32_t>(key & 7);
        // Types 6 and 7 end here, so every type that reaches skip() or wire_type_name() is one of
        // the six in WireType.
        if (type > kThirtyTwoBit) stop(fmt::format("invalid wire type value: {}", type));
        const auto field = static_cast<std::uint32_t>(key >> 3);
        if (field == 0) stop("invalid tag value: 0");
        return {field, type};
    }

    // Skips the value of a field this program does not read.
    void skip(std::uint32_t field, std::uint32_t type) {
        switch (type) {
            case kVarint: varint(); break;
            case kSixtyFourBit: bytes(8); break;
            case kLengthDelimited: delimited(); break;
            case kThirtyTwoBit: bytes(4); break;
            case kEndGroup: stop("unexpected end group tag");
            case kStartGroup:
                // A group carries no length, so its fields are skipped until an end key with the
                // same field number. Groups inside it recurse and consume their own end keys.
                for (;;) {
                    if (done()) stop("buffer underflow");
                    auto [inner_field, inner_type] = key();
                    if (inner_type == kEndGroup) {
                        if (inner_field != field) stop("unexpected end group tag");
                        return;
                    }
                    skip(inner_field, inner_type);
                }
        }
    }

private:
    std::string_view data_;
    std::size_t pos_ = 0;
};

// Called before the value is read, since the wrong type would make the reader take the wrong
// number of bytes.
void expect_wire_type(std::uint32_t actual, std::uint32_t expected) {
    if (actual != expected) {
        stop(fmt::format("invalid wire type: {} (expected {})", wire_type_name(actual), wire_type_name(expected)));
    }
}

// Runs `body`; a failure inside it gains "message.field" as its next level.
template <typename F>
void in_field(const char* message, const char* field, F&& body) {
    try {
        body();
    } catch (Failure& failure) {
        // Caught by reference and rethrown as the same object, so the levels collect from the
        // inside out. A bad status gives "ResponseHeader.status", then "Response.header".
        failure.where.push_back(fmt::format("{}.{}", message, field));
        throw;
    }
}

void read_string(Reader& in, std::uint32_t type, std::string& into) {
    expect_wire_type(type, kLengthDelimited);
    std::string_view text = in.delimited();
    // Checked before the assignment, so a field that fails keeps its earlier text.
    if (!is_valid_utf8(text)) stop("invalid string value: data is not UTF-8 encoded");
    into.assign(text);
}

void read_int32(Reader& in, std::uint32_t type, std::int32_t& into) {
    expect_wire_type(type, kVarint);
    // Keeps the low 32 bits, which undoes the sign extension: the ten-byte form of -1 becomes
    // 0xffffffff and then -1 again.
    into = static_cast<std::int32_t>(static_cast<std::uint32_t>(in.varint() & 0xffffffffu));
}

// Fields of a header that comes again replace those read before.
void merge_header(std::string_view bytes, ResponseHeader& h) {
    static constexpr const char* kName = "ResponseHeader";
    Reader in(bytes);
    while (!in.done()) {
        auto [field, type] = in.key();
        switch (field) {
            case 1: in_field(kName, "task_id", [&] { read_string(in, type, h.task_id); }); break;
            case 2: in_field(kName, "command", [&] { read_int32(in, type, h.command); }); break;
            case 3: in_field(kName, "status", [&] { read_int32(in, type, h.status); }); break;
            case 4: in_field(kName, "progress", [&] { read_int32(in, type, h.progress); }); break;
            case 5: in_field(kName, "version", [&] { read_int32(in, type, h.version); }); break;
            case 6: in_field(kName, "version_minor", [&] { read_int32(in, type, h.version_minor); }); break;
            case 7: in_field(kName, "version_revision", [&] { read_int32(in, type, h.version_revision); }); break;
            case 8:
                in_field(kName, "versioned_response_header_json",
                         [&] { read_string(in, type, h.versioned_response_header_json); });
                break;
            // Unknown fields are stepped over, so a reply with additional fields still decodes.
            default: in.skip(field, type);
        }
    }
}

Response read_response(std::string_view bytes) {
    static constexpr const char* kName = "Response";
    Response r;
    Reader in(bytes);
    while (!in.done()) {
        auto [field, type] = in.key();
        switch (field) {
            case 1:
                in_field(kName, "header", [&] {
                    expect_wire_type(type, kLengthDelimited);
                    std::string_view nested = in.delimited();
                    // A header that comes in several pieces is merged into one. A reply without
                    // any leaves the optional empty, which differs from a header whose fields are
                    // all zero.
                    if (!r.header) r.header.emplace();
                    merge_header(nested, *r.header);
                });
                break;
            case 2: in_field(kName, "response_body_json", [&] { read_string(in, type, r.response_body_json); }); break;
            case 3:
                in_field(kName, "response_error_json", [&] { read_string(in, type, r.response_error_json); });
                break;
            default: in.skip(field, type);
        }
    }
    return r;
}

}  // namespace

std::string encode_request_message(const Request& request) {
    std::string out;
    put_bytes(out, 1, encode_header(request.header));  // the header is always written
    put_string(out, 2, request.request_body_json);
    return out;
}

std::string encode_ptsl_request(const Request& request) {
    const std::string message = encode_request_message(request);
    // The prefix has four bytes for the length, so a larger size would be cut off by the cast
    // below.
    if (message.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw Error(fmt::format("a request of {} bytes is too large to send", message.size()));
    }
    const auto length = static_cast<std::uint32_t>(message.size());
    std::string frame;
    // One flag byte and four length bytes.
    frame.reserve(5 + message.size());
    frame.push_back('\0');  // not compressed
    // Highest byte first: a length of 300 is written as 00 00 01 2C.
    for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((length >> shift) & 0xff));
    frame += message;
    return frame;
}

Response decode_response(std::string_view bytes) {
    try {
        return read_response(bytes);
    } catch (const Failure& failure) {
        std::string text = "failed to decode Protobuf message: ";
        for (const auto& level : failure.where) text += level + ": ";
        throw DecodeError(text + failure.reason);
    }
}

std::string body_text(const PtslJson& body) {
    if (body.is_null()) return {};
    return body.dump(-1, ' ', false, PtslJson::error_handler_t::replace);
}

PtslJson parse_reply_json(std::string_view text) {
    if (text.empty()) return nullptr;
    // With exceptions turned off, bad JSON comes back as a discarded value. It is turned into null
    // here so that callers have one case to handle.
    PtslJson value = PtslJson::parse(text, nullptr, false);
    if (value.is_discarded()) return nullptr;
    return value;
}

}  // namespace tolvane::ptsl
