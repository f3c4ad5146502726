// The front end names the back end's events and commands in its own typed
// maps (web/src/shared/events.ts and commands.ts). These tests read those
// maps from the source tree and hold them equal to core/events.h and the
// command catalogue, so a name added, renamed or dropped on one side only
// fails here instead of silently at run time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "app/dispatch/command_catalogue.h"
#include "core/events.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/build_paths.h"

namespace tolvane {
namespace {

const std::filesystem::path kShared = testing::source_dir() / "web" / "src" / "shared";

// The keys of `export interface <name> { ... }`, one per line at the first
// level of indentation, as `key_pattern` captures them.
std::set<std::string> interface_keys(const std::string& file, const std::string& name, const std::regex& key_pattern) {
    std::istringstream in(testing::TempDir::read_file(kShared / file));
    std::set<std::string> keys;
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!inside) {
            inside = line == "export interface " + name + " {";
            continue;
        }
        if (line == "}") break;
        std::smatch match;
        if (std::regex_search(line, match, key_pattern)) {
            EXPECT_TRUE(keys.insert(match[1]).second) << "twice in " << file << ": " << match[1];
        }
    }
    EXPECT_TRUE(inside) << "no interface " << name << " in " << file;
    return keys;
}

TEST(FrontEndAgreement, TheEventMapNamesEveryEventOfTheBackEnd) {
    const auto front = interface_keys("events.ts", "EventPayloads", std::regex(R"re(^  "([a-z-]+)": )re"));
    std::set<std::string> back;
    for (auto name : events::kAll) EXPECT_TRUE(back.emplace(name).second) << "twice in core/events.h: " << name;
    EXPECT_EQ(front, back);
}

TEST(FrontEndAgreement, TheCommandMapNamesEveryCatalogueCommand) {
    const auto front = interface_keys("commands.ts", "Commands", std::regex(R"re(^  ([a-z_]+): \{)re"));
    std::set<std::string> back;
    for (const auto& entry : command_catalogue()) back.emplace(entry.name);
    EXPECT_EQ(back.size(), command_catalogue().size());
    EXPECT_EQ(front, back);
}

}  // namespace
}  // namespace tolvane
