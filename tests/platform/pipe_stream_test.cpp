// Lines read from another program's pipe: split as written, with a bound on
// a line's length so that a peer cannot make us hold (or search) a line of
// any size.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/pipe_stream.h"

namespace tolvane::platform {
namespace {

// The lines `read_lines` hands on for what a writer sends and then closes.
std::vector<std::string> lines_of(const std::string& sent, std::size_t max_line) {
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    UniqueFd write_end(ends[1]);
    PipeReader reader{UniqueFd(ends[0])};
    std::jthread writer([&, fd = std::move(write_end)] {
        std::string_view rest = sent;
        while (!rest.empty()) {
            const ssize_t n = ::write(fd.get(), rest.data(), rest.size());
            if (n <= 0) return;
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
    });
    std::vector<std::string> lines;
    std::stop_source never;
    reader.read_lines(
        never.get_token(),
        [&](std::string line) {
            lines.push_back(std::move(line));
            return true;
        },
        max_line);
    return lines;
}

TEST(PipeLines, ALineLongerThanTheBoundIsDroppedWholeAndTheRestStillReads) {
    constexpr std::size_t kMax = 64 * 1024;
    const std::string at_bound(kMax, 'a');
    const std::string past_bound(kMax + 1, 'b');
    const std::string far_past(40 * kMax, 'c');  // across many reads
    struct Case {
        const char* what;
        std::string sent;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"short lines", "one\ntwo\r\nthree", {"one", "two", "three"}},
        {"a line at the bound", at_bound + "\nnext\n", {at_bound, "next"}},
        {"a line one past the bound", "before\n" + past_bound + "\nafter\n", {"before", "after"}},
        {"a line far past the bound", far_past + "\nafter\n", {"after"}},
        {"a last line past the bound without its feed", "before\n" + far_past, {"before"}},
        {"empty lines around a long one", "\n" + far_past + "\n\n", {"", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(lines_of(c.sent, kMax), c.lines) << c.what;
}

TEST(PipeLines, TheDefaultBoundIsAMebibyte) {
    const std::string huge((std::size_t{1} << 20) + 1, 'x');
    EXPECT_EQ(lines_of(huge + "\nok\n", kMaxPipeLineBytes), (std::vector<std::string>{"ok"}));
}

}  // namespace
}  // namespace tolvane::platform
