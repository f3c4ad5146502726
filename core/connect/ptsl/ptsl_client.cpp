/*
 * Turns a command id and a JSON body into one blocking call over a cached connection. ptsl_send
 * parses the address and connects when there is no channel, encodes the request with the current
 * session id, makes the call and decodes the reply. The channel, session id, deadline and time of
 * the last unanswered call live in PtslClient, which has no lock of its own, so the caller must
 * hold the one that guards it. Registration is not done here: the id is only sent, and the driver
 * fills it in.
 */
#include "core/connect/ptsl/ptsl_client.h"

#include <array>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "base/json.h"
#include "base/text.h"

namespace tolvane::ptsl {

namespace {

// Used for "localhost" and also for "localhost:", where nothing follows the colon.
constexpr std::uint16_t kDefaultHttpPort = 80;

[[noreturn]] void bad_uri(const std::string& address, std::string_view what) {
    throw Error(fmt::format("invalid URI \"http://{}\": {}", address, what));
}

// ASCII only, and no '%', so neither percent escapes nor accented names pass as a host.
bool is_host_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

bool is_ip_literal_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F') || c == ':' || c == '.';
}

// Dotted-quad IPv4 text; none for anything else.
std::optional<std::array<int, 4>> ipv4_parts(std::string_view host) {
    std::array<int, 4> parts{};
    std::size_t index = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= host.size(); ++i) {
        if (i < host.size() && host[i] != '.') {
            // Refusing a fourth digit keeps a part at 999 or less before the range check.
            if (host[i] < '0' || host[i] > '9' || i - start >= 3) return std::nullopt;
            continue;
        }
        // Catches an empty part, as in "127..1", and a fifth part before it could be written past
        // the array.
        if (i == start || index >= 4) return std::nullopt;
        int value = 0;
        for (std::size_t k = start; k < i; ++k) value = value * 10 + (host[k] - '0');
        if (value > 255) return std::nullopt;
        parts[index++] = value;
        start = i + 1;
    }
    if (index != 4) return std::nullopt;
    return parts;
}

// The eight groups of an IPv6 text of hexadecimal groups (with at most one
// "::"); none for anything else, embedded IPv4 forms included.
std::optional<std::array<unsigned, 8>> ipv6_groups(std::string_view text) {
    // Empty text is valid and adds nothing, since either side of "::" may be empty. An empty group
    // inside a part is not, and four digits at most keep each group within 16 bits.
    auto read_groups = [](std::string_view part, std::vector<unsigned>& out) {
        if (part.empty()) return true;
        std::size_t start = 0;
        for (std::size_t i = 0; i <= part.size(); ++i) {
            if (i < part.size() && part[i] != ':') continue;
            const std::string_view group = part.substr(start, i - start);
            if (group.empty() || group.size() > 4) return false;
            unsigned value = 0;
            for (char c : group) {
                int digit = -1;
                if (c >= '0' && c <= '9') digit = c - '0';
                if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
                if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
                if (digit < 0) return false;
                value = value * 16 + static_cast<unsigned>(digit);
            }
            out.push_back(value);
            start = i + 1;
        }
        return true;
    };
    std::vector<unsigned> head;
    std::vector<unsigned> tail;
    const auto gap = text.find("::");
    if (gap == std::string_view::npos) {
        if (!read_groups(text, head) || head.size() != 8) return std::nullopt;
    } else {
        // Searching from gap + 1 also finds an overlapping second pair, so ":::" is refused.
        if (text.find("::", gap + 1) != std::string_view::npos) return std::nullopt;
        if (!read_groups(text.substr(0, gap), head) || !read_groups(text.substr(gap + 2), tail)) return std::nullopt;
        // The "::" has to stand for at least one zero group, which leaves seven written ones at
        // most.
        if (head.size() + tail.size() > 7) return std::nullopt;
    }
    std::array<unsigned, 8> groups{};
    for (std::size_t i = 0; i < head.size(); ++i) groups[i] = head[i];
    // The tail is aligned to the end: for "::1" its one group lands in groups[7] and the rest stay
    // zero.
    for (std::size_t i = 0; i < tail.size(); ++i) groups[8 - tail.size() + i] = tail[i];
    return groups;
}

// Judges the text alone and resolves no names, so a name other than localhost is refused even if
// it points to this computer.
bool is_loopback(const PtslEndpoint& endpoint) {
    if (endpoint.ipv6) {
        auto groups = ipv6_groups(endpoint.host);
        return groups && *groups == std::array<unsigned, 8>{0, 0, 0, 0, 0, 0, 0, 1};
    }
    if (ascii_iequals(endpoint.host, "localhost")) return true;
    auto parts = ipv4_parts(endpoint.host);
    return parts && (*parts)[0] == 127;
}

}  // namespace

DeadlinePassed::DeadlinePassed() : Error(std::string(kDidNotAnswerText)) {}

PtslClient::PtslClient(std::string address_, PtslTimings timings_, PtslConnector connector)
    : address(std::move(address_)), timings(timings_), connect(std::move(connector)) {}

// The two go together because the driver registers only when the session id is empty.
// unanswered_at stays, since callers still queued for the client need it.
void PtslClient::forget_connection() {
    channel.reset();
    session_id.clear();
}

// Saves the earlier deadline before replacing it, so nested scopes put the outer one back when
// they end.
ScopedDeadline::ScopedDeadline(PtslClient& client, PtslClock::time_point deadline)
    : client_(client), previous_(client.deadline) {
    client_.deadline = deadline;
}

ScopedDeadline::~ScopedDeadline() { client_.deadline = previous_; }

PtslEndpoint parse_ptsl_address(const std::string& address) {
    PtslEndpoint endpoint;
    std::string_view rest = address;
    if (rest.find_first_of("/?#@") != std::string_view::npos) bad_uri(address, "expected a host and a port");
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) bad_uri(address, "unclosed IPv6 address");
        const std::string_view literal = rest.substr(1, close - 1);
        if (literal.empty()) bad_uri(address, "empty host");
        for (char c : literal) {
            if (!is_ip_literal_char(c)) bad_uri(address, "invalid character in the IPv6 address");
        }
        endpoint.host = std::string(literal);
        endpoint.ipv6 = true;
        rest.remove_prefix(close + 1);
        if (!rest.empty() && rest.front() != ':') bad_uri(address, "invalid character after the IPv6 address");
    } else {
        // An IPv6 address without brackets is not recognised: "::1" ends as an empty host, and
        // "fe80::1" as an invalid port.
        const auto colon = rest.find(':');
        endpoint.host = std::string(rest.substr(0, colon));
        // Keeps the colon, so both branches leave either nothing or ":port" for the code below.
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon);
        if (endpoint.host.empty()) bad_uri(address, "empty host");
        for (char c : endpoint.host) {
            if (!is_host_char(c)) bad_uri(address, "invalid character in the host");
        }
    }
    endpoint.port = kDefaultHttpPort;
    if (!rest.empty()) {
        rest.remove_prefix(1);  // the colon
        if (!rest.empty()) {
            unsigned long port = 0;
            for (char c : rest) {
                if (c < '0' || c > '9') bad_uri(address, "invalid port");
                port = port * 10 + static_cast<unsigned long>(c - '0');
                // Checked after each digit, so a long run of digits stops before the number can
                // overflow.
                if (port > 65535) bad_uri(address, "invalid port");
            }
            endpoint.port = static_cast<std::uint16_t>(port);
        }
    }
    if (!is_loopback(endpoint)) {
        throw Error(fmt::format(
            "Tolvane talks to Pro Tools only on this computer, and protools.address is {}. Set it to 127.0.0.1, "
            "[::1] or localhost with the port of Pro Tools' scripting service, then restart Tolvane.",
            address));
    }
    return endpoint;
}

Response ptsl_send(const PtslJson& body, PtslClient& client, std::int32_t command) {
    // The earlier of a wait's own limit and the client's deadline, and
    // whether the deadline was the earlier.
    auto limit = [&](std::chrono::milliseconds wait) {
        // With 300 ms left of the deadline and a wait of 800 ms, this gives the deadline and true.
        // The flag decides later whether a time-out becomes DeadlinePassed.
        const auto own = PtslClock::now() + wait;
        if (client.deadline && *client.deadline <= own) return std::pair{*client.deadline, true};
        return std::pair{own, false};
    };
    if (client.deadline && PtslClock::now() >= *client.deadline) throw DeadlinePassed();

    if (!client.channel) {
        // Stands outside the try so that a bad address keeps its own message instead of the one
        // for a failed connection.
        const PtslEndpoint endpoint = parse_ptsl_address(client.address);
        const auto [connect_by, by_deadline] = limit(client.timings.connect_timeout);
        try {
            client.channel = client.connect(endpoint, connect_by);
        } catch (...) {
            // Only an attempt that used up its time counts as unanswered. One refused quickly
            // leaves the mark alone, so queued callers still make their own attempt.
            if (PtslClock::now() >= connect_by) client.unanswered_at = PtslClock::now();
            if (by_deadline && PtslClock::now() >= connect_by) throw DeadlinePassed();
            throw Error(std::string(kNotListeningText), current_error());
        }
    }
    if (auto why = client.channel->not_ready()) {
        // A channel that cannot take calls now will not later either.
        client.forget_connection();
        // `why` holds its own copy of the text, so it outlives the channel just dropped.
        throw Error(fmt::format("PTSL not ready: {}", *why));
    }

    Request request;
    request.header.command = command;
    request.header.version = kProtocolVersion;
    request.header.session_id = client.session_id;
    request.request_body_json = body_text(body);
    const std::string message = encode_request_message(request);
    // gRPC frames a message with a 32-bit length, and the channel sets no send limit of its own.
    if (message.size() > std::numeric_limits<std::uint32_t>::max()) {
        client.forget_connection();
        throw Error(fmt::format("Pro Tools: a request of {} bytes is too large to send", message.size()));
    }

    // Counted afresh, so time spent connecting does not shorten call_timeout; the client's
    // deadline covers both.
    const auto [call_by, by_deadline] = limit(client.timings.call_timeout);
    auto reply = client.channel->unary(std::string(kMethodPath), message, call_by);
    if (auto* failure = std::get_if<CallFailure>(&reply)) {
        client.forget_connection();
        if (failure->deadline_exceeded) client.unanswered_at = PtslClock::now();
        if (by_deadline && failure->deadline_exceeded) throw DeadlinePassed();
        throw Error("Pro Tools: " + failure->message);
    }
    try {
        return decode_response(std::get<std::string>(reply));
    } catch (const DecodeError& e) {
        client.forget_connection();
        throw Error("Pro Tools: " + e.text());
    }
}

// A failure before `since` does not count, because this caller was not yet waiting then and gets
// its own try.
void give_up_if_unanswered_since(const PtslClient& client, PtslClock::time_point since) {
    if (client.unanswered_at && *client.unanswered_at >= since) throw Error(std::string(kDidNotAnswerText));
}

// "Pro Tools didn't answer in time" stays as it is, while "PTSL not ready: x" becomes "Pro Tools:
// PTSL not ready: x".
std::string protools_failure_text(const std::string& text) {
    return text.starts_with("Pro Tools") ? text : "Pro Tools: " + text;
}

}  // namespace tolvane::ptsl
