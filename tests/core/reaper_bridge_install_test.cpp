// Installing the REAPER bridge: the script for a bridge folder, the managed
// block in the user's __startup.lua, and what the installer refuses.
#include "core/connect/bridge/reaper_bridge_script.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "base/error.h"
#include "core/index/settings.h"
#include "tests/fixtures/env_override.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// What lua5.4 makes of `expression`, written to standard output.
std::string lua_value(const testing::TempDir& dir, const std::string& expression) {
    const fs::path script = dir.write_file("value.lua", "io.write(" + expression + ")\n");
    std::FILE* pipe = ::popen(("/usr/bin/lua5.4 '" + script.string() + "' 2>&1").c_str(), "r");
    std::string out;
    char chunk[256];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
    ::pclose(pipe);
    return out;
}

TEST(LuaLongString, NoTextEndsTheStringEarly) {
    testing::TempDir dir("lua-long");
    struct Case {
        std::string text;
        std::string literal;
    };
    const Case cases[] = {
        {"/home/me/.local/share/app.tolvane.desktop/bridge/reaper",
         "[[/home/me/.local/share/app.tolvane.desktop/bridge/reaper]]"},
        {"/a]]os.execute('x')--", "[=[/a]]os.execute('x')--]=]"},
        {"/a]]b]=]c", "[==[/a]]b]=]c]==]"},
        {"/ends in]", "[=[/ends in]]=]"},
        {"/ends in]=", "[[/ends in]=]]"},
        {"/ends in]]=", "[==[/ends in]]=]==]"},
        {"", "[[]]"},
    };
    for (const auto& c : cases) {
        const std::string literal = lua_long_string(c.text, "refused");
        EXPECT_EQ(literal, c.literal) << c.text;
        EXPECT_EQ(lua_value(dir, literal), c.text) << "Lua reads back " << literal;
    }
    for (const std::string broken : {"/a\nb", "/a\rb"}) EXPECT_THROW(lua_long_string(broken, "refused"), Error);
}

TEST(ReaperBridgeScript, BridgeFolderFilledIn) {
    const std::string script = reaper_bridge_script("/data/bridge]]/reaper");
    EXPECT_EQ(script.find(kBridgeDirPlaceholder), std::string::npos);
    EXPECT_NE(script.find("local BRIDGE_DIR = [=[/data/bridge]]/reaper]=]"), std::string::npos);
    EXPECT_NE(script.find("TOLVANE_BRIDGE_RUNNING"), std::string::npos);
    try {
        reaper_bridge_script("/data/bri\ndge");
        ADD_FAILURE() << "a line break in the folder was taken";
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), "Unsupported bridge folder path");
    }
}

TEST(ReaperStartupBlock, ThreeLinesThatStartTheScript) {
    EXPECT_EQ(kStartupStartMarker.size(), 63u);
    EXPECT_EQ(startup_block("/r/Scripts/Tolvane/Tolvane_Bridge.lua"),
              "-- >>> Tolvane bridge (managed by the Tolvane app; do not edit)\n"
              "dofile([[/r/Scripts/Tolvane/Tolvane_Bridge.lua]])\n"
              "-- <<< Tolvane bridge\n");
    EXPECT_NE(startup_block("/r]]x/Tolvane_Bridge.lua").find("dofile([=[/r]]x/Tolvane_Bridge.lua]=])"),
              std::string::npos);
}

TEST(ReaperStartupBlock, OnlyTheBlockChanges) {
    const std::string block = startup_block("/new/Tolvane_Bridge.lua");
    const std::string old_block = startup_block("/old/Tolvane_Bridge.lua");
    const std::string start(kStartupStartMarker);
    const std::string end(kStartupEndMarker);
    struct Case {
        const char* what;
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        {"missing or empty", "", block},
        {"ends with LF", "print('mine')\n", "print('mine')\n" + block},
        {"ends without LF", "print('mine')", "print('mine')\n" + block},
        {"user lines around an old block", "-- mine\r\nlocal x = 1\n" + old_block + "print('after')\n\n",
         "-- mine\r\nlocal x = 1\n" + block + "print('after')\n\n"},
        {"an end marker before the start marker stays, a block is added", end + "\n" + start + "\nold\n",
         end + "\n" + start + "\nold\n" + block},
        {"text after the end marker and no final LF", "keep\n" + start + "\nold\n" + end + " trailing",
         "keep\n" + block},
        {"installed twice", block, block},
    };
    for (const auto& c : cases) EXPECT_EQ(merge_startup_block(c.before, block), c.after) << c.what;
}

class ReaperInstall : public ::testing::Test {
protected:
    testing::TempDir dir{"reaper-install"};
    fs::path resources = dir.make_dir("REAPER");
    fs::path bridge = dir / "data" / "bridge" / "reaper";
};

TEST_F(ReaperInstall, WritesTheScriptAndKeepsTheUsersStartupFile) {
    const std::string mine = "-- my own start-up\r\nreaper.ShowConsoleMsg('hi')\n\x01\xff";
    const fs::path startup = dir.write_file("REAPER/Scripts/__startup.lua", mine);
    EXPECT_FALSE(reaper_bridge_installed(resources));

    const ReaperBridgeInstall installed = install_reaper_bridge(resources, bridge);
    EXPECT_EQ(installed.script_path, resources / "Scripts" / "Tolvane" / "Tolvane_Bridge.lua");
    EXPECT_EQ(installed.startup_path, startup);
    EXPECT_EQ(installed.bridge_dir, bridge);
    EXPECT_EQ(testing::TempDir::read_file(installed.script_path), reaper_bridge_script(bridge));
    EXPECT_EQ(testing::TempDir::read_file(startup), mine + "\n" + startup_block(installed.script_path));
    EXPECT_TRUE(fs::is_directory(bridge / "commands") && fs::is_directory(bridge / "results"));
    EXPECT_TRUE(reaper_bridge_installed(resources));

    // Again: still one block.
    install_reaper_bridge(resources, bridge);
    EXPECT_EQ(testing::TempDir::read_file(startup), mine + "\n" + startup_block(installed.script_path));
}

TEST_F(ReaperInstall, StartupFileThatCannotBeReadIsNeverReplaced) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"a folder", [](const fs::path& p) { fs::create_directories(p); }},
        {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    };
    for (const auto& c : cases) {
        testing::TempDir own("reaper-unreadable");
        const fs::path resource_dir = own.make_dir("REAPER/Scripts").parent_path();
        const fs::path startup = resource_dir / "Scripts" / "__startup.lua";
        c.make(startup);
        EXPECT_THROW(install_reaper_bridge(resource_dir, own / "bridge"), Error) << c.what;
        EXPECT_FALSE(fs::exists(resource_dir / "Scripts" / "Tolvane" / "Tolvane_Bridge.lua")) << c.what;
        EXPECT_FALSE(fs::is_regular_file(startup)) << c.what;
    }
}

TEST_F(ReaperInstall, MissingResourceFolder) {
    try {
        install_reaper_bridge(dir / "nowhere", bridge);
        ADD_FAILURE() << "installed into nothing";
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), "REAPER's resource folder was not found at " + (dir / "nowhere").string() +
                                ". Open REAPER once, or choose the folder in Settings.");
    }
    EXPECT_FALSE(fs::exists(bridge));
}

TEST_F(ReaperInstall, ResourceFolderFromTheSettingOrTheConfigurationFolder) {
    Database db = open_index_db(dir / "index.sqlite");
    testing::EnvOverride config("XDG_CONFIG_HOME", (dir / "config").c_str());
    EXPECT_EQ(reaper_resource_dir(db), dir / "config" / "REAPER");
    put_setting(db, kSettingReaperResourceDir, "");
    EXPECT_EQ(reaper_resource_dir(db), dir / "config" / "REAPER") << "empty counts as unset";
    put_setting(db, kSettingReaperResourceDir, " /opt/REAPER ");
    EXPECT_EQ(reaper_resource_dir(db), fs::path(" /opt/REAPER ")) << "taken as stored";
}

}  // namespace
}  // namespace tolvane
