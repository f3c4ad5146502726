// The key check of the browser host against what its HTTP server really
// hands over: header values arrive percent-decoded, and "%" is one of the
// key's characters.
#include <gtest/gtest.h>

#include <thread>

#include <httplib.h>

#include "platform/shell/browser_host.h"

namespace tolvane {
namespace {

TEST(BrowserKey, MatchesTheHeaderAsTheServerReceivesIt) {
    const std::string key = "*%%2f7dU:(1*id}+1Fr]";  // a Z85 key with "%2f" inside
    httplib::Server server;
    std::string received;
    server.Post("/ipc/x", [&](const httplib::Request& req, httplib::Response& res) {
        received = req.get_header_value("Tolvane-Key");
        res.set_content("{}", "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread listener([&] { server.listen_after_bind(); });
    httplib::Client client("127.0.0.1", port);
    auto res = client.Post("/ipc/x", {{"Tolvane-Key", key}}, "{}", "application/json");
    server.stop();
    listener.join();
    ASSERT_TRUE(res);
    EXPECT_TRUE(platform::invoke_key_matches_header(received, key)) << received;

    EXPECT_TRUE(platform::invoke_key_matches_header("abc+/def", "abc+/def"));
    EXPECT_FALSE(platform::invoke_key_matches_header("abc+/de", "abc+/def"));
    EXPECT_FALSE(platform::invoke_key_matches_header("", ""));
    EXPECT_FALSE(platform::invoke_key_matches_header("x", "y"));
}

TEST(BrowserKey, AnnounceLineCarriesTheKeyPercentEncoded) {
    EXPECT_EQ(platform::browser_host_announce_line(4242, "a%b#c+d"),
              "tolvane: open http://127.0.0.1:4242/#key=a%25b%23c%2Bd");
}

}  // namespace
}  // namespace tolvane
