#pragma once
// The four messages of Pro Tools' scripting method and their protobuf
// encoding, written by hand so that no generated code is needed: a request
// carries a command id and a JSON body, a reply a status header, a JSON
// result and a JSON error description.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"

namespace tolvane::ptsl {

// Bodies and replies are JSON whose objects keep their members in byte order
// of the keys, which is the order Pro Tools is sent them in.
using PtslJson = nlohmann::json;

// Every request carries this protocol version.
inline constexpr std::int32_t kProtocolVersion = 5;

struct RequestHeader {
    std::string task_id;
    std::int32_t command = 0;
    std::int32_t version = 0;
    std::string session_id;
    std::int32_t version_minor = 0;
    std::int32_t version_revision = 0;
    std::string versioned_request_header_json;
};

struct Request {
    RequestHeader header;
    std::string request_body_json;
};

struct ResponseHeader {
    std::string task_id;
    std::int32_t command = 0;
    std::int32_t status = 0;
    std::int32_t progress = 0;
    std::int32_t version = 0;
    std::int32_t version_minor = 0;
    std::int32_t version_revision = 0;
    std::string versioned_response_header_json;

    bool operator==(const ResponseHeader&) const = default;
};

struct Response {
    std::optional<ResponseHeader> header;
    std::string response_body_json;
    std::string response_error_json;

    bool operator==(const Response&) const = default;
};

// A reply that is not a well-formed Response. The text begins
// "failed to decode Protobuf message: ", then where decoding stopped
// (innermost first, "Message.field: ") and the reason.
class DecodeError : public Error {
public:
    using Error::Error;
};

// The protobuf bytes of a request (without the gRPC prefix).
std::string encode_request_message(const Request& request);
// One gRPC message: a zero compression flag, the big-endian length and the
// encoded request. A request of 4 GiB or more cannot be framed (Error).
std::string encode_ptsl_request(const Request& request);
// The bytes of one reply message (without prefix); DecodeError when they
// break the encoding.
Response decode_response(std::string_view bytes);

// A body as Pro Tools is sent it: compact, keys in byte order, non-ASCII
// written as UTF-8; the empty text for null.
std::string body_text(const PtslJson& body);
// A reply's JSON text as a value: null when empty or not JSON.
PtslJson parse_reply_json(std::string_view text);

}  // namespace tolvane::ptsl
