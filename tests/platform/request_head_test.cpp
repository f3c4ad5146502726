// A request's head taken as its bytes come: where it ends, its limits, and
// each header checked as soon as its line has come.
#include "platform/shell/request_head.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvane::platform {
namespace {

using State = RequestHead::State;

// Cuts the same head into pieces of 1, 3, 7 and 1000 bytes, so that line ends and the blank line
// are split at different places, or not at all. The outcome and the headers seen must not depend
// on the cuts.
TEST(RequestHead, EndsAtTheBlankLineInWhateverPiecesItComes) {
    const std::string head = "POST /ipc/app_info?x=1 HTTP/1.1\r\nHost: 127.0.0.1:9\r\nContent-Length: 2\r\n\r\n";
    for (std::size_t piece : {1u, 3u, 7u, 1000u}) {
        std::vector<std::pair<std::string, std::string>> seen;
        RequestHead taken([&](std::string_view name, std::string_view value) {
            seen.emplace_back(name, value);
            return true;
        });
        State state = State::reading;
        for (std::size_t at = 0; at < head.size(); at += piece) {
            // Checked before each piece is handed over: as long as bytes of the head are
            // outstanding, the state may not be complete.
            EXPECT_EQ(state, State::reading) << piece;
            state = taken.take(std::string_view(head).substr(at, piece));
        }
        state = taken.take("{}");  // the body's start is kept
        EXPECT_EQ(state, State::complete) << piece;
        EXPECT_EQ(taken.method(), "POST");
        EXPECT_EQ(taken.target(), "/ipc/app_info?x=1");
        EXPECT_EQ(taken.bytes(), head + "{}");
        EXPECT_EQ(seen,
                  (std::vector<std::pair<std::string, std::string>>{{"Host", "127.0.0.1:9"}, {"Content-Length", "2"}}));
    }
}

TEST(RequestHead, LimitsAndRefusalsStopItBeforeItEnds) {
    struct Case {
        const char* what;
        std::string bytes;
        State state;
    };
    // The loop runs to the limit inclusive, which makes one header line more than allowed. No
    // blank line follows, so the refusal must come from the count and not wait for the end.
    std::string lines = "GET / HTTP/1.1\r\n";
    for (std::size_t i = 0; i <= kMaxRequestHeaderLines; ++i) lines += "X-A: 1\r\n";
    std::string at_line_limit = "GET / HTTP/1.1\r\n";
    for (std::size_t i = 0; i < kMaxRequestHeaderLines; ++i) at_line_limit += "X-A: 1\r\n";
    const Case cases[] = {
        {"one line too many", lines, State::too_large},
        {"as many lines as allowed", at_line_limit + "\r\n", State::complete},
        {"a line without end", "GET / HTTP/1.1\r\nX-A: " + std::string(kMaxRequestHead, 'a'), State::too_large},
        {"bare line feeds do not end it", "GET / HTTP/1.1\n\n\n", State::reading},
        {"a wrong key, the rest not come", "GET / HTTP/1.1\r\nTolvane-Key:  wrong \r\nX-", State::refused},
        {"the key right", "GET / HTTP/1.1\r\ntolvane-key: right\r\n\r\n", State::complete},
    };
    for (const auto& c : cases) {
        // Returning false from the callback refuses the request. In the refused case the bytes
        // stop at "X-", so the decision falls once the key's line is finished, before the head
        // ends.
        RequestHead taken(
            [](std::string_view name, std::string_view value) { return name != "Tolvane-Key" || value == "right"; });
        EXPECT_EQ(taken.take(c.bytes), c.state) << c.what;
        // Nothing after a decision changes it.
        if (c.state != State::reading) {
            EXPECT_EQ(taken.take("\r\n\r\n"), c.state) << c.what;
        }
    }
}

TEST(RequestHead, BytesAlreadyReadAreTakenFirst) {
    // The bytes given at construction are parsed there, without a call to take(). The start of a
    // second request behind the blank line leaves the target at "/a". With no header lines in the
    // head, there is nothing to hand to a callback.
    RequestHead next(nullptr, "GET /a HTTP/1.1\r\n\r\nGET /b");
    EXPECT_EQ(next.state(), State::complete);
    EXPECT_EQ(next.target(), "/a");
}

}  // namespace
}  // namespace tolvane::platform
