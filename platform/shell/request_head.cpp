/*
 * Collects a request's bytes and cuts them into lines, moving from `reading` to one of three final
 * states. take() appends and passes each ended line to line(), which stores the request line's
 * parts or runs the header check. After a final state, further bytes are kept but not examined.
 */
#include "platform/shell/request_head.h"

namespace tolvane::platform {

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

RequestHead::RequestHead(HeaderCheck check, std::string already) : check_(std::move(check)) {
    if (!already.empty()) take(already);
}

RequestHead::State RequestHead::take(std::string_view bytes) {
    bytes_.append(bytes);
    while (state_ == State::reading) {
        // An unfinished line is searched again from its start once more bytes come.
        const auto end = bytes_.find('\n', scanned_);
        if (end == std::string::npos) break;
        const std::string_view text(bytes_.data() + scanned_, end + 1 - scanned_);
        scanned_ = end + 1;
        state_ = line(text);
    }
    // The head so far, without what followed a complete one.
    if (state_ == State::reading && bytes_.size() > kMaxRequestHead) state_ = State::too_large;
    return state_;
}

RequestHead::State RequestHead::line(std::string_view text) {
    // Measures up to this line's end, so body bytes that arrived along with a small head do not
    // count against it.
    if (scanned_ > kMaxRequestHead) return State::too_large;
    if (lines_++ == 0) {
        // The request line: method, target, version.
        const std::string_view request = trimmed(text);
        const auto first = request.find(' ');
        // With no space in the line, the whole of it becomes the method and the target stays
        // empty.
        method_ = std::string(request.substr(0, first));
        if (first != std::string_view::npos) {
            const std::string_view rest = request.substr(first + 1);
            target_ = std::string(rest.substr(0, rest.find(' ')));
        }
        return State::reading;
    }
    // Only CR LF alone ends the head, as for the HTTP library behind this.
    if (text == "\r\n") return State::complete;
    // `lines_` includes the request line: at the 101st header it is 102, and 101 exceeds 100.
    if (lines_ - 1 > kMaxRequestHeaderLines) return State::too_large;
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || !check_) return State::reading;
    return check_(trimmed(text.substr(0, colon)), trimmed(text.substr(colon + 1))) ? State::reading : State::refused;
}

}  // namespace tolvane::platform
