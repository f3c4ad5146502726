// The first launch serves later ones on a thread its owner can stop.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "platform/shell/single_instance.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane::platform {
namespace {

constexpr auto kInstanceLongEnough = std::chrono::seconds(30);

TEST(SingleInstance, ALaterLaunchIsAnsweredUntilTheServerIsStopped) {
    testing::TempDir dir("instance");
    const auto socket = dir / "run" / "tolvane.sock";
    std::vector<std::string> heard;
    InstanceClaim first =
        claim_single_instance(socket, {}, "/", [&](const std::vector<std::string>& args, const std::string& cwd) {
            heard = args;
            heard.push_back(cwd);
            return std::string("http://127.0.0.1:4000/");
        });
    ASSERT_FALSE(first.second_launch);
    ASSERT_TRUE(first.server.joinable());

    // The claim is a lock per open file, so this process can play the later launch.
    InstanceClaim later = claim_single_instance(socket, {"--browser"}, "/home/me", nullptr);
    ASSERT_TRUE(later.second_launch);
    EXPECT_EQ(later.second_launch->reply, "http://127.0.0.1:4000/");
    EXPECT_FALSE(later.server.joinable());
    EXPECT_EQ(heard, (std::vector<std::string>{"--browser", "/home/me"}));

    first.server.request_stop();
    auto joined = std::async(std::launch::async, [&] { first.server.join(); });
    EXPECT_EQ(joined.wait_for(kInstanceLongEnough), std::future_status::ready);
}

}  // namespace
}  // namespace tolvane::platform
