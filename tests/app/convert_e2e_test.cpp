// Converting projects as the front end does it: the real executable and its
// browser host, a generated project in a library, the answer's summary and
// the index afterwards.
#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "core/index/database.h"
#include "tests/app/event_stream.h"
#include "tests/app/ipc_expect.h"
#include "tests/app/test_host.h"
#include "tests/support/tolvane_process.h"
#include "tests/fixtures/conversion_fixtures.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/build_paths.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::BrowserAddress;
using testing::call_ipc;
using testing::EventStream;
using testing::HttpAnswer;
using testing::TempDir;

// Runs the real executable with a throwaway home and drives its project conversion over HTTP
// calls, comparing the answers with the files on disk and the index database. A test fills the
// library folder first, then start() launches the host and returns the address the later calls go
// to. The round trip test also opens an event stream, because it waits for the library scan before
// it converts. The two temporary folders are declared before the process, so the process object is
// destroyed first, while its folders still exist.
class ConvertE2e : public ::testing::Test {
protected:
    BrowserAddress start() {
        testing::ProcessOptions options =
            testing::browser_host_options(testing::tolvane_exe(), home.path(), home / "stderr.txt");
        process = std::make_unique<testing::TolvaneProcess>(options);
        return testing::read_host_address(*process);
    }

    Json ok(const BrowserAddress& at, const std::string& command, const Json& args) {
        return testing::ipc_ok(at, command, args);
    }

    // Opens the index file under the home given to start(), so it shows what is stored at this
    // moment rather than what an answer claims.
    std::vector<std::string> indexed_paths() {
        Database db = open_index_db(home / "app.tolvane.desktop" / "index.sqlite");
        std::vector<std::string> paths;
        auto stmt = db.prepare("SELECT path FROM sessions ORDER BY path");
        while (stmt.step()) paths.push_back(stmt.column_text(0));
        return paths;
    }

    TempDir home{"convert-e2e"};
    TempDir library{"convert-e2e-lib"};
    std::unique_ptr<testing::TolvaneProcess> process;
};

TEST_F(ConvertE2e, ConvertsAGeneratedProjectThereAndBackIntoTheIndex) {
    const fs::path songs = library.make_dir("Library/Songs");
    library.write_file("Library/Songs/Audio/take 1.wav", testing::wav_bytes(48000, 2, 4800));
    // Twelve tracks with three clips each give the 36 audio clips expected below. Only take 1.wav
    // is written to disk, so the conversion meets both a file to embed and missing ones to warn
    // about.
    const fs::path source = library.write_file("Library/Songs/Song.rpp", testing::generated_rpp_project(12, 3));
    const BrowserAddress at = start();
    EventStream events(at);
    ASSERT_TRUE(events.connected());
    // Taken before add_root, so a scan that ends before the wait begins is still found from this
    // position.
    const std::size_t first = events.size();
    ok(at, "add_root", {{"path", (library / "Library").string()}, {"kind", "library"}});
    ASSERT_TRUE(events.wait_for("root-scanned", first)) << process->stderr_text();

    EXPECT_EQ(ok(at, "convert_targets", {{"path", source.string()}}),
              Json::parse(R"j([{"format":"dawproject","label":"DAWproject (Cubase, Nuendo, Studio Pro, Bitwig)"}])j"));
    // take.wav was not written here; a path without targets gets an empty list, not a refusal.
    EXPECT_EQ(ok(at, "convert_targets", {{"path", (songs / "take.wav").string()}}), Json::array());

    // embedAudio left out: the audio that exists goes into the archive.
    const Json there = ok(at, "convert_project", {{"path", source.string()}, {"to", "dawproject"}});
    const fs::path archive = songs / "Song (converted).dawproject";
    EXPECT_EQ(there["output"], archive.string());
    EXPECT_EQ(there["tracks"], 12);
    EXPECT_EQ(there["audioClips"], 36);
    EXPECT_EQ(there["midiClips"], 0);
    EXPECT_EQ(there["markers"], 8);
    ASSERT_TRUE(there["warnings"].is_array());
    EXPECT_FALSE(there["warnings"].empty()) << "the missing takes are named";
    ASSERT_TRUE(fs::is_regular_file(archive));
    bool embedded = false;
    // rfind from position 0 is a prefix test, so whatever follows the second bar in a listing line
    // doesn't matter.
    for (const auto& line : testing::zip_listing(archive))
        embedded = embedded || line.rfind("audio/take 1.wav|0|", 0) == 0;
    EXPECT_TRUE(embedded);

    const Json back =
        ok(at, "convert_project", {{"path", archive.string()}, {"to", "reaper"}, {"embedAudio", nullptr}});
    // The name grows from the archive's own stem, "Song (converted)", so the suffix appears twice
    // and the original Song.rpp is not overwritten.
    const fs::path rpp = songs / "Song (converted) (converted).rpp";
    EXPECT_EQ(back["output"], rpp.string());
    EXPECT_EQ(back["tracks"], 12);
    EXPECT_EQ(back["audioClips"], 36);
    EXPECT_EQ(back["markers"], 8);
    EXPECT_TRUE(fs::is_regular_file(songs / "Media" / "take 1.wav"));
    // Indexed before the answer came.
    const auto paths = indexed_paths();
    EXPECT_NE(std::find(paths.begin(), paths.end(), rpp.string()), paths.end());
    for (const auto& path : paths) EXPECT_EQ(path.find(".tmp"), std::string::npos) << path;
    for (const auto& entry : fs::directory_iterator(songs)) {
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    }
}

TEST_F(ConvertE2e, RefusalsAnswerWithTheirTextAndWriteNothing) {
    const fs::path source = library.write_file("Song.rpp", testing::generated_rpp_project(1, 1));
    const BrowserAddress at = start();
    // Song.txt doesn't exist either, yet it is refused for its format, so the format is judged
    // before the file is opened. Gone.als passes that check and fails on opening.
    const std::pair<Json, std::string> cases[] = {
        {{{"path", source.string()}, {"to", "logic"}},
         "invalid args `to` for command `convert_project`: unknown variant `logic`, expected one of `reaper`, "
         "`dawproject`, `ableton`"},
        {{{"path", source.string()}, {"to", "reaper"}}, "REAPER can't be converted to REAPER yet"},
        {{{"path", (library / "Song.txt").string()}, {"to", "reaper"}}, "Unknown source format"},
        {{{"path", (library / "Gone.als").string()}, {"to", "reaper"}},
         fmt::format("opening {}: No such file or directory (os error 2)", (library / "Gone.als").string())},
    };
    for (const auto& [args, text] : cases) {
        const HttpAnswer answer = call_ipc(at, "convert_project", args);
        EXPECT_EQ(answer.status, 400) << args.dump();
        EXPECT_EQ(answer.body, text);
    }
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(library.path())) ++entries;
    // The one entry is the Song.rpp written above; an output or temporary file beside it would
    // raise the count.
    EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace tolvane
