// Every path argument of every command, through the real executable's
// browser host: a path with a NUL character (which the system would cut
// short, naming another file) and an empty path are refused before the
// command does anything. The commands and their path arguments come from
// the command catalogue, so a command added later is covered as it lands.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "app/dispatch/command_catalogue.h"
#include "tests/app/ipc_expect.h"
#include "tests/app/test_host.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Values for the arguments some bodies read before their path arguments.
Json arguments_before_the_paths() {
    return {{"id", "no-such-id"}, {"projectId", "no-such-project"}, {"daw", "reaper"}, {"unitFolder", nullptr}};
}

Json shaped(const PathArgument& argument, const std::string& path) {
    return argument.shape == PathArgument::Shape::list ? Json::array({path}) : Json(path);
}

TEST(PathArguments, EveryPathArgumentRefusesANulAndAnEmptyPath) {
    TempDir home{"path-arguments"};
    const fs::path usable = home.write_file("usable/take.rpp", "<REAPER_PROJECT\n>\n");
    const testing::TestHost host(home.path());

    std::set<std::string> covered;
    for (const CatalogueEntry& entry : command_catalogue()) {
        for (const PathArgument& argument : entry.paths) {
            if (argument.key.empty()) continue;
            const std::string command(entry.name);
            const std::string key(argument.key);
            SCOPED_TRACE(command + " " + key);
            covered.insert(command);
            Json args = arguments_before_the_paths();
            // The command's other path arguments are usable, so this one is
            // the one refused.
            for (const PathArgument& other : entry.paths) {
                if (!other.key.empty()) args[std::string(other.key)] = shaped(other, usable.string());
            }

            const std::string cut = (home / "usable").string() + std::string("\0/elsewhere", 11);
            args[key] = shaped(argument, cut);
            const std::string nul = testing::ipc_refused(host.at(), command, args);
            EXPECT_TRUE(nul.starts_with("invalid args `" + key + "` for command `" + command + "`: the path ")) << nul;
            EXPECT_NE(nul.find("holds a NUL character, which no file name can hold."), std::string::npos) << nul;

            // Where the empty text means "none", the command goes on without it.
            if (argument.empty_is_none) continue;
            args[key] = shaped(argument, "");
            EXPECT_EQ(testing::ipc_refused(host.at(), command, args), "Choose a file or folder first.");
        }
    }
    for (const char* command :
         {"convert_project", "convert_targets", "media_gather", "inbox_set_folders", "backup_set_targets"}) {
        EXPECT_TRUE(covered.contains(command)) << command;
    }
    EXPECT_EQ(host.ok("backup_get_targets"), Json::array());
    EXPECT_EQ(host.ok("list_roots"), Json::array());
}

}  // namespace
}  // namespace tolvane
