// A project.json that names its sessions folder or a unit's folder outside
// the project, as a file from another machine or program may: the real
// executable makes no session and looks for no bounce there, and says
// which key to correct.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/model/project_meta.h"
#include "tests/app/event_stream.h"
#include "tests/app/ipc_expect.h"
#include "tests/app/test_host.h"
#include "tests/fixtures/library_builder.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::EventStream;
using testing::TempDir;

// Builds a library whose project records hold folders leading outside their project, has a running
// host add it, and checks how the host answers. Each row of the table becomes one project, and the
// row's refusal text is what the answers to new_session and deliver_sources must contain. A row
// has one hostile folder, either the sessions folder or the unit's, so the text shows which key
// was judged. The disk is checked after the last request, because a refusal alone would not prove
// that nothing was written first.
struct HostileRecord {
    std::string sessions_folder;
    std::string unit_folder;
    std::string refusal;  // part of the answer
};

// The sessions below `folder`, as paths relative to it.
std::vector<std::string> sessions_below(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    // The error code overloads keep a missing or unreadable folder from throwing: the walk ends
    // there and the list holds what was found so far.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path ext = it->path().extension();
        if (ext == ".rpp" || ext == ".dawproject") out.push_back(it->path().lexically_relative(folder).string());
    }
    return out;
}

TEST(ProjectRecordsE2e, NoWriterFollowsAFolderOfTheRecordOutOfTheProject) {
    TempDir home{"records-e2e"};
    const fs::path library = home / "Library";
    // This folder is named but not created here, so its mere existence at the end means that
    // something was written through a record.
    const fs::path outside = home / "OUTSIDE";
    // Projects lie at Library/Ada/<name>, their sessions folder one deeper.
    const HostileRecord rows[] = {
        {"../../../OUTSIDE/x", "01 Intro",
         "sessions folder \"../../../OUTSIDE/x\" in this project's project.json "
         "climbs out of the project folder"},
        {(outside / "x").string(), "01 Intro",
         "is a full path, but it must be a folder inside the project folder. "
         "Correct `sessionsFolder`"},
        {"Sessions", "../../../../OUTSIDE/x",
         "unit folder \"../../../../OUTSIDE/x\" in this project's project.json "
         "climbs out of the project folder"},
        {"Sessions", (outside / "y").string(),
         "is a full path, but it must be a folder inside the project folder. "
         "Correct `folder`"},
        {"Sessions", "..\\..\\..\\..\\OUTSIDE\\z", "climbs out of the project folder with \"..\". Correct `folder`"},
    };
    const testing::LibraryBuilder lib(library);
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        // The index fills the last digit of the id, so the table must stay at ten rows or fewer
        // for the ids to keep their length.
        const std::string id = fmt::format("00000000-0000-4000-8000-00000000000{}", i);
        ProjectMeta meta = testing::sample_project_meta(id, fmt::format("Record {}", i), rows[i].sessions_folder);
        // The unit's folder is taken from the sessions folder, hence one more step up: from
        // Library/Ada/Record 2/Sessions four ".." reach the temporary home, while from
        // Library/Ada/Record 0 three do.
        meta.units = {Unit{"01", "Intro", "Mixing", rows[i].unit_folder}};
        lib.project(fmt::format("Ada/Record {}", i), meta);
        ids.push_back(id);
    }

    const testing::TestHost host(home.path());
    EventStream events(host.at());
    ASSERT_TRUE(events.connected());
    ASSERT_TRUE(host.add_library(events, library)) << host.errors();

    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const HostileRecord& row = rows[i];
        SCOPED_TRACE(row.sessions_folder + " | " + row.unit_folder);
        // In the other rows the project's own sessions folder is a plain "Sessions", so a request
        // without a unit has nothing to refuse there, and a session it made would upset the last
        // check.
        const bool sessions_hostile = row.sessions_folder != "Sessions";
        // REAPER and Bitwig sessions are written by the program itself.
        for (const char* daw : {"reaper", "bitwig"}) {
            const Json in_unit = {{"projectId", ids[i]},
                                  {"unitFolder", row.unit_folder},
                                  {"daw", daw},
                                  {"template", nullptr},
                                  {"open", false}};
            const std::string refused = testing::ipc_refused(host.at(), "new_session", in_unit);
            EXPECT_NE(refused.find(row.refusal), std::string::npos) << refused;
            if (sessions_hostile) {
                const Json in_project = {{"projectId", ids[i]},
                                         {"unitFolder", nullptr},
                                         {"daw", daw},
                                         {"template", nullptr},
                                         {"open", false}};
                const std::string own = testing::ipc_refused(host.at(), "new_session", in_project);
                EXPECT_NE(own.find(row.refusal), std::string::npos) << own;
            }
        }
        // This request names no folder, so the host has to meet the hostile one while reading the
        // record.
        const std::string sources = testing::ipc_refused(host.at(), "deliver_sources", {{"projectId", ids[i]}});
        EXPECT_NE(sources.find(row.refusal), std::string::npos) << sources;
    }
    EXPECT_FALSE(fs::exists(outside));
    // Nothing may appear inside the library either, such as a session put in a fallback folder
    // after the refusal.
    EXPECT_EQ(sessions_below(library), std::vector<std::string>{});
}

}  // namespace
}  // namespace tolvane
