#pragma once
// The head of one HTTP request (its request line and header lines, up to the
// blank line) taken as its bytes arrive, within fixed limits: a client can
// make the host keep no more than kMaxRequestHead bytes and
// kMaxRequestHeaderLines lines for a request, whatever it sends, and each
// header line is looked at as soon as it has come, so a wrong key is refused
// before the rest of the head is even read.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tolvane::platform {

// The most bytes of a request head: a browser's head is one or two KiB,
// cookies of other programs on this host included.
inline constexpr std::size_t kMaxRequestHead = 64u * 1024u;
// The most header lines of a request.
inline constexpr std::size_t kMaxRequestHeaderLines = 100;
// How long a request's head may take to come whole, counted from the
// connection's start or from the answer to its previous request.
inline constexpr std::chrono::milliseconds kRequestHeadWait{10'000};

class RequestHead {
public:
    enum class State { reading, complete, too_large, refused };

    // Called with each header's name and value (blanks around them cut off)
    // as soon as its line has come: false refuses the request there.
    using HeaderCheck = std::function<bool(std::string_view name, std::string_view value)>;

    explicit RequestHead(HeaderCheck check, std::string already = {});

    // Takes the bytes that came next and answers the state after them. Bytes
    // after the head are kept as they came: the start of a body, or of the
    // next request.
    State take(std::string_view bytes);
    State state() const { return state_; }

    // From the request line, once it has come.
    std::string_view method() const { return method_; }
    std::string_view target() const { return target_; }

    // Every byte taken: the head, then whatever followed it.
    const std::string& bytes() const { return bytes_; }
    std::string release_bytes() { return std::move(bytes_); }

private:
    State line(std::string_view text);

    HeaderCheck check_;
    std::string bytes_;
    std::size_t scanned_ = 0;  // where the line not yet ended starts
    std::size_t lines_ = 0;
    std::string method_;
    std::string target_;
    State state_ = State::reading;
};

}  // namespace tolvane::platform
