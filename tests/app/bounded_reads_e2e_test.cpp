// Files that could freeze the program or take the machine's memory, met as
// a user meets them: the real executable, under an address-space limit so
// that a regression fails here instead of exhausting the machine.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tests/app/ipc_expect.h"
#include "tests/app/test_host.h"
#include "tests/fixtures/instrumented_build.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/build_paths.h"
#include "tests/support/memory_limit.h"
#include "tests/support/tolvane_process.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::call_ipc;
using testing::HttpAnswer;
using testing::kMiB;

// What the idle program maps (its threads' stacks, the allocator's pools,
// the libraries) with room to spare; reads come on top.
constexpr std::uint64_t kIdleAddressSpace = 2048 * kMiB;

// How long a refused or small read may take on a loaded machine: far less
// than a call that waits on a pipe, which never ends.
constexpr auto kPromptAnswer = 20s;

class BoundedReadsE2e : public ::testing::Test {
protected:
    void start(std::uint64_t address_space) {
        auto options = testing::browser_host_options(testing::tolvane_exe(), home.path(), home / "stderr.txt");
        process = std::make_unique<testing::TolvaneProcess>(
            testing::under_address_space_limit(std::move(options), address_space));
        at = testing::read_host_address(*process);
    }

    std::uint64_t peak_mib() const { return testing::peak_resident_bytes(process->pid()).value_or(0) / kMiB; }

    // Calls `command` on threads of their own, one per argument set.
    std::vector<std::future<HttpAnswer>> call_all(const std::string& command, const std::vector<Json>& args) const {
        std::vector<std::future<HttpAnswer>> calls;
        for (const auto& one : args) {
            calls.push_back(
                std::async(std::launch::async, [this, command, one] { return call_ipc(at, command, one); }));
        }
        return calls;
    }

    testing::TempDir home{"bounded-reads"};
    std::unique_ptr<testing::TolvaneProcess> process;
    testing::BrowserAddress at;
};

// A template the YAML reader could not get through made the program spin
// and allocate on its event loop, so that nothing answered until the kernel
// ended it. Now such a file is left out whole, and the templates are loaded
// off the event loop.
TEST_F(BoundedReadsE2e, AHostileTemplateIsSkippedAndEveryCommandStillAnswers) {
    const fs::path templates = home / "app.tolvane.desktop" / "templates";
    fs::create_directories(templates);
    for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
             {"comma.yml", ","}, {"anchor.yml", "&a ,"}, {"quoted.yaml", "'a' ,"}, {"list.yml", "[a] ,"}}) {
        home.write_file(fs::path("app.tolvane.desktop") / "templates" / name, text);
    }
    ASSERT_EQ(::mkfifo((templates / "pipe.yml").c_str(), 0600), 0);
    start(kIdleAddressSpace);
    ASSERT_FALSE(HasFailure());

    auto listing = call_all("list_templates", std::vector<Json>(4, Json::object()));
    // The shell answers while the templates are read.
    EXPECT_EQ(call_ipc(at, "app_info").status, 200);
    for (auto& call : listing) {
        ASSERT_EQ(call.wait_for(kPromptAnswer), std::future_status::ready);
        const HttpAnswer answer = call.get();
        ASSERT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.json().size(), 8u) << "the built-ins, and nothing of the broken files";
    }
    EXPECT_EQ(call_ipc(at, "app_info").status, 200) << process->stderr_text();
}

// A pipe named like a session held a request thread in open() until a writer
// came (never), and a link to /dev/zero fed the reader until its limit.
TEST_F(BoundedReadsE2e, PipesAndDevicesNamedLikeSessionsAreRefusedAtOnce) {
    testing::TempDir library{"bounded-reads-lib"};
    std::vector<Json> args;
    for (int i = 0; i < 64; ++i) {
        const fs::path fifo = library / fmt::format("pipe {}.rpp", i);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        args.push_back({{"path", fifo.string()}});
    }
    for (const auto& [name, device] : {std::pair{"zero.rpp", "/dev/zero"},
                                       {"zero.als", "/dev/zero"},
                                       {"null.cpr", "/dev/null"},
                                       {"random.flp", "/dev/urandom"}}) {
        fs::create_symlink(device, library / name);
        args.push_back({{"path", (library / name).string()}});
    }
    start(kIdleAddressSpace);
    ASSERT_FALSE(HasFailure());

    for (auto& call : call_all("parse_session", args)) {
        ASSERT_EQ(call.wait_for(kPromptAnswer), std::future_status::ready);
        const HttpAnswer answer = call.get();
        EXPECT_EQ(answer.status, 400);
        EXPECT_TRUE(answer.body.ends_with(": not a regular file (a pipe, a device or a socket)")) << answer.body;
    }
    EXPECT_EQ(call_ipc(at, "app_info").status, 200);
    if (!testing::kInstrumentedBuild) {
        EXPECT_LT(peak_mib(), 256u);
    }
}

// A large session file was read into about four times its size, and calls
// side by side multiplied that. Now each is read once, at its size, and all
// reads together stay within one budget of bytes in memory (a read that
// would pass it waits for the others).
TEST_F(BoundedReadsE2e, LargeSessionsSideBySideStayWithinOneBudget) {
    if (testing::kInstrumentedBuild) GTEST_SKIP() << "a volume, not a fault's fixture";
    testing::TempDir library{"bounded-reads-big"};
    std::vector<Json> args;
    for (int i = 0; i < 2; ++i) {
        const fs::path rpp = library.write_file(fmt::format("big {}.rpp", i), "<REAPER_PROJECT 0.1 \"7.0\" 0\n");
        fs::resize_file(rpp, std::uintmax_t{512} << 20);  // sparse: the disk holds almost nothing
        args.push_back({{"path", rpp.string()}});
    }
    // The budget's bytes and the readers' work on them, beside the idle program.
    start(kIdleAddressSpace + 1536 * kMiB);
    ASSERT_FALSE(HasFailure());

    for (auto& call : call_all("parse_session", args)) {
        ASSERT_EQ(call.wait_for(600s), std::future_status::ready);
        const HttpAnswer answer = call.get();
        EXPECT_EQ(answer.status, 200) << answer.body;
    }
    EXPECT_EQ(call_ipc(at, "app_info").status, 200) << process->stderr_text();
    const std::uint64_t peak = peak_mib();
    std::printf("peak resident memory after two 512 MiB sessions side by side: %llu MiB\n",
                static_cast<unsigned long long>(peak));
    EXPECT_LT(peak, 1400u);
}

}  // namespace
}  // namespace tolvane
