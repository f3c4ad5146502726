// Converting hostile projects with the real executable: a small Live set
// whose XML is millions of empty elements, and DAWproject archives whose
// embedded files would fill the disk. The program runs under an
// address-space limit, so a regression fails the test instead of taking
// the machine down.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include <fmt/format.h>

#include "tests/app/ipc_expect.h"
#include "tests/app/test_host.h"
#include "tests/fixtures/conversion_fixtures.h"
#include "tests/fixtures/instrumented_build.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/build_paths.h"
#include "tests/support/memory_limit.h"
#include "tests/support/tolvane_process.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::BrowserAddress;
using testing::call_ipc;
using testing::HttpAnswer;
using testing::TempDir;

// The address space the program may take: its threads reserve much they
// never touch, so this is far above what it uses and far below the machine.
constexpr std::uint64_t kAddressSpace = std::uint64_t{8} << 30;

// The program's peak resident memory, in KiB; -1 when it can't be read.
long peak_resident_kib(pid_t pid) {
    const auto bytes = testing::peak_resident_bytes(pid);
    return bytes ? static_cast<long>(*bytes / 1024) : -1;
}

testing::ProcessOptions host_options(const TempDir& home) {
    return testing::browser_host_options(testing::tolvane_exe(), home.path(), home / "stderr.txt");
}

testing::ProcessOptions under_address_limit(testing::ProcessOptions options) {
    return testing::under_address_space_limit(std::move(options), kAddressSpace);
}

TEST(ConvertBoundsE2e, ASmallSetOfEmptyElementsIsRefusedWithinAFewHundredMegabytes) {
    TempDir home("convert-bounds");
    TempDir library("convert-bounds-lib");
    std::string elements;
    elements.reserve(std::size_t{16} << 20);
    while (elements.size() < (std::size_t{16} << 20)) elements += "<a/>";
    const fs::path set = library / "Bomb.als";
    testing::write_gzip_file(set, testing::live_set_xml(120, elements));
    elements = std::string();
    ASSERT_LT(fs::file_size(set), 64u * 1024);

    testing::TolvaneProcess process(under_address_limit(host_options(home)));
    const BrowserAddress at = testing::read_host_address(process);
    const HttpAnswer answer = call_ipc(at, "convert_project", {{"path", set.string()}, {"to", "reaper"}});
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body.rfind("reading XML: the document ", 0), 0u) << answer.body;
    // Four million elements took 1.2 GB as a tree; the refusal comes well
    // before. The instrumented build's allocator keeps freed memory aside and
    // pads every block, so there the bound is looser.
    const long peak = peak_resident_kib(process.pid());
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, (testing::kInstrumentedBuild ? 1536L : 512L) << 10) << "peak resident memory in KiB";
    RecordProperty("peak_resident_kib", std::to_string(peak));
    EXPECT_EQ(testing::ipc_ok(at, "app_info")["platform"], "linux");
}

// A DAWproject archive with one track whose clips name `entries` in order.
std::vector<testing::ZipFixtureEntry> archive_entries(const std::vector<testing::ZipFixtureEntry>& entries) {
    std::string clips;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        clips += fmt::format("<Clip time=\"{}\" duration=\"1\"><Audio><File path=\"{}\"/></Audio></Clip>", i,
                             entries[i].name);
    }
    std::vector<testing::ZipFixtureEntry> all{
        {"project.xml",
         "<Project><Structure><Track id=\"t\" name=\"T\"/></Structure><Arrangement><Lanes timeUnit=\"seconds\">"
         "<Lanes track=\"t\"><Clips>" +
             clips + "</Clips></Lanes></Lanes></Arrangement></Project>",
         true}};
    all.insert(all.end(), entries.begin(), entries.end());
    return all;
}

// The disk is a 16 MiB file system of the program's own, mounted in its
// own namespaces over the folder of the archives.
TEST(ConvertBoundsE2e, EmbeddedFilesCannotFillTheDisk) {
    TempDir home("convert-disk");
    TempDir made("convert-disk-made");
    const fs::path disk = home.make_dir("disk");

    const std::string zeros(std::size_t{20} << 20, '\0');
    std::vector<testing::ZipFixtureEntry> bombs;
    for (int i = 1; i <= 4; ++i) bombs.push_back({fmt::format("audio/bomb{}.wav", i), zeros, true});
    testing::write_zip_fixture(made / "Bombs.dawproject", archive_entries(bombs));

    std::string noise = testing::wav_bytes(48000, 2, 0);
    std::mt19937 random(7);
    while (noise.size() < (std::size_t{4} << 20)) noise += static_cast<char>(random());
    testing::write_zip_fixture(made / "Take.dawproject", archive_entries({{"audio/take.wav", noise, false}}));

    const std::string setup =
        fmt::format("mount -t tmpfs -o size=16m tmpfs '{0}'\ncp '{1}' '{2}' '{0}/'", disk.string(),
                    (made / "Bombs.dawproject").string(), (made / "Take.dawproject").string());
    const testing::ProcessOptions plain = host_options(home);
    if (!testing::private_namespaces_allow(plain, setup)) GTEST_SKIP() << "no user namespaces here";
    testing::TolvaneProcess process(under_address_limit(testing::in_private_namespaces(plain, setup)));
    const BrowserAddress at = testing::read_host_address(process);

    const Json bombs_converted =
        testing::ipc_ok(at, "convert_project", {{"path", (disk / "Bombs.dawproject").string()}, {"to", "reaper"}});
    EXPECT_EQ(bombs_converted["audioClips"], 0);
    EXPECT_EQ(bombs_converted["warnings"],
              Json::array({"4 embedded files expanded far beyond their stored size, which audio doesn't, and were "
                           "left out."}));

    const HttpAnswer take =
        call_ipc(at, "convert_project", {{"path", (disk / "Take.dawproject").string()}, {"to", "reaper"}});
    EXPECT_EQ(take.status, 400);
    EXPECT_EQ(take.body.rfind(fmt::format("There isn't enough free space in {} to extract audio/take.wav (",
                                          (disk / "Media").string()),
                              0),
              0u)
        << take.body;
}

}  // namespace
}  // namespace tolvane
