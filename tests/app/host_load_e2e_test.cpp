// The real executable's browser host against clients that would hold it up:
// heads that trickle or never end, heads past every limit, a wrong key sent
// slowly, and more waiting calls than the host has threads. None of them may
// keep the host from answering, or drive its memory up.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <httplib.h>

#include "platform/shell/browser_routes.h"
#include "platform/shell/request_head.h"
#include "tests/app/raw_http.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/build_paths.h"
#include "tests/support/memory_limit.h"
#include "tests/support/tolvane_process.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::BrowserAddress;
using testing::call_ipc;
using testing::RawConnection;

constexpr auto kStartWait = 20s;
// How long a test waits for an answer that should come at once.
constexpr auto kAnswerWait = 20s;
// The program's wait for a head when it runs for tests (2 s), with room for
// a loaded machine.
constexpr auto kHeadDropWait = 12s;
// The pause between the lines of a trickling head: well inside the HTTP
// library's own wait for each read (5 s).
constexpr auto kTrickleEvery = 500ms;
// The program runs with at most this much address space, so a fault that
// drives its memory up ends it and not the machine.
constexpr std::uint64_t kAddressSpaceLimit = 4ull << 30;
using testing::kMiB;

class HostUnderLoad : public ::testing::Test {
protected:
    testing::TempDir home{"host-load"};
    std::unique_ptr<testing::TolvaneProcess> process;
    BrowserAddress at;

    void SetUp() override {
        auto options = testing::browser_host_options(testing::tolvane_exe(), home.path(), home / "stderr.txt");
        options.env["TOLVANE_TEST_COMMANDS"] = "1";
        process =
            std::make_unique<testing::TolvaneProcess>(testing::under_address_space_limit(options, kAddressSpaceLimit));
        const auto line = process->read_line(kStartWait);
        ASSERT_TRUE(line) << process->stderr_text();
        const auto address = BrowserAddress::from_line(*line);
        ASSERT_TRUE(address) << *line;
        at = *address;
    }

    // A call's request line and Host, without the blank line that ends a head.
    std::string head_start(std::string_view target = "/ipc/app_info") const {
        return fmt::format("POST {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n", target, at.port);
    }
    std::string key_header() const { return "Tolvane-Key: " + at.key + "\r\n"; }
};

TEST_F(HostUnderLoad, TricklingHeadsHoldNoThreadAndAreDroppedInTime) {
    constexpr int kTricklers = 200;
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < kTricklers; ++i) {
        slow.push_back(std::make_unique<RawConnection>(at.port));
        slow.back()->send(head_start());
    }
    auto info = std::async(std::launch::async, [&] { return call_ipc(at, "app_info"); });
    // The heads go on coming, a line at a time, while the call waits.
    const auto until = std::chrono::steady_clock::now() + kAnswerWait;
    while (info.wait_for(kTrickleEvery) != std::future_status::ready && std::chrono::steady_clock::now() < until) {
        for (auto& connection : slow) connection->send("X-Slow: 1\r\n");
    }
    ASSERT_EQ(info.wait_for(0s), std::future_status::ready) << "app_info waited behind trickling heads";
    EXPECT_EQ(info.get().status, 200);
    int dropped = 0;
    for (auto& connection : slow) dropped += connection->closed_by_host(kHeadDropWait) ? 1 : 0;
    EXPECT_EQ(dropped, kTricklers);
}

TEST_F(HostUnderLoad, HeadsPastTheirLimitsAreRefusedAndCostNoMemory) {
    // Answered with a sentence, whether too many lines or too many bytes.
    struct Case {
        const char* what;
        std::string headers;
    };
    std::string many_lines;
    for (std::size_t i = 0; i <= platform::kMaxRequestHeaderLines; ++i)
        many_lines += fmt::format("X-Line-{}: 1\r\n", i);
    std::string many_bytes;
    for (int i = 0; i < 20; ++i) many_bytes += fmt::format("X-Long-{}: {}\r\n", i, std::string(4096, 'a'));
    const Case cases[] = {{"too many lines", many_lines}, {"too many bytes", many_bytes}};
    for (const auto& c : cases) {
        RawConnection connection(at.port);
        connection.send(head_start() + c.headers);
        EXPECT_EQ(connection.status(kAnswerWait), 431) << c.what;
        EXPECT_TRUE(
            connection.read_until("This request's headers are too large: Tolvane takes at most 64 KiB and "
                                  "100 lines of them.",
                                  kAnswerWait))
            << c.what << ": " << connection.received();
    }

    // Four connections that would send 65,536 header lines of 4 KiB each
    // (1 GiB in all) are cut off early, and the host's memory stays put.
    constexpr int kConnections = 4;
    constexpr int kLines = 65'536;
    const std::string line = "X-Fill: " + std::string(4096, 'f') + "\r\n";
    const auto peak_before = testing::peak_resident_bytes(process->pid());
    ASSERT_TRUE(peak_before);
    std::vector<std::future<std::uint64_t>> senders;
    for (int i = 0; i < kConnections; ++i) {
        senders.push_back(std::async(std::launch::async, [&] {
            RawConnection connection(at.port);
            std::uint64_t taken = 0;
            if (!connection.send(head_start())) return taken;
            for (int n = 0; n < kLines && connection.send(line); ++n) taken += line.size();
            return taken;
        }));
    }
    for (auto& sender : senders) {
        // What the host took before it closed, kernel buffers included.
        EXPECT_LT(sender.get(), 32 * kMiB);
    }
    const auto info = call_ipc(at, "app_info");
    EXPECT_EQ(info.status, 200) << process->stderr_text();
    const auto peak_after = testing::peak_resident_bytes(process->pid());
    ASSERT_TRUE(peak_after);
    const std::uint64_t grown = *peak_after > *peak_before ? *peak_after - *peak_before : 0;
    EXPECT_LT(grown, 64 * kMiB) << "peak resident memory went from " << *peak_before / kMiB << " MiB to "
                                << *peak_after / kMiB << " MiB";
    std::fprintf(stderr, "peak resident memory: %llu MiB before, %llu MiB after\n",
                 static_cast<unsigned long long>(*peak_before / kMiB),
                 static_cast<unsigned long long>(*peak_after / kMiB));
}

TEST_F(HostUnderLoad, AWrongKeyHostOrOriginIsRefusedAsSoonAsItsLineComes) {
    struct Case {
        const char* what;
        std::string head;  // never ended by a blank line
    };
    const Case cases[] = {
        {"a wrong key", head_start() + "Tolvane-Key: wrong\r\n"},
        {"a foreign origin", head_start() + "Origin: http://evil.example\r\n"},
        {"a foreign host", "POST /ipc/app_info HTTP/1.1\r\nHost: evil.example\r\n"},
        {"a wrong key for the event stream", fmt::format("GET /events HTTP/1.1\r\nTolvane-Key: wrong\r\n")},
    };
    for (const auto& c : cases) {
        RawConnection connection(at.port);
        connection.send(c.head);
        EXPECT_EQ(connection.status(kAnswerWait), 403) << c.what << ": " << connection.received();
    }
    // The right key goes on to the rest of the head.
    RawConnection keyed(at.port);
    keyed.send(head_start() + key_header());
    EXPECT_FALSE(keyed.status(100ms)) << keyed.received();
    keyed.send("Content-Length: 0\r\n\r\n");
    EXPECT_EQ(keyed.status(kAnswerWait), 200) << keyed.received();
}

TEST_F(HostUnderLoad, TheReserveAnswersWhileMoreCallsWaitThanTheHostHasThreads) {
    // More waiting calls than request threads and blocking threads.
    constexpr std::size_t kWaiting = 100;
    std::vector<std::unique_ptr<RawConnection>> waiting;
    for (std::size_t i = 0; i < kWaiting; ++i) {
        waiting.push_back(std::make_unique<RawConnection>(at.port));
        waiting.back()->send(head_start("/ipc/test_wait") + key_header() + "Content-Length: 2\r\n\r\n{}");
    }
    const auto until = std::chrono::steady_clock::now() + kAnswerWait;
    std::size_t held = 0;
    while (held < platform::kRequestThreads && std::chrono::steady_clock::now() < until) {
        const auto answer = call_ipc(at, "test_waiting");
        ASSERT_EQ(answer.status, 200) << answer.body;
        held = answer.json().get<std::size_t>();
    }
    ASSERT_EQ(held, platform::kRequestThreads) << "every general thread is held";

    // The application's state, the live status and browsing answer at once:
    // sync commands on the event loop, async ones on the blocking pool.
    for (const char* command : {"app_info", "get_settings", "list_roots", "live_context", "list_projects",
                                "search_sessions", "connections_info"}) {
        const Json args = std::string_view(command) == "search_sessions" ? Json{{"query", ""}} : Json::object();
        const auto answer = call_ipc(at, command, args);
        EXPECT_EQ(answer.status, 200) << command << ": " << answer.body;
    }
    // And the pages still load.
    httplib::Client client("127.0.0.1", at.port);
    client.set_read_timeout(kAnswerWait);
    const auto page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);

    EXPECT_EQ(call_ipc(at, "test_release_waits").status, 200);
    for (auto& connection : waiting) EXPECT_EQ(connection->status(kAnswerWait), 200) << connection->received();
}

}  // namespace
}  // namespace tolvane
