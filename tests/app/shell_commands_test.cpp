// The commands answered by the command layer, in a started application.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "app/commands/shell_commands.h"
#include "app/startup/setup_app.h"
#include "platform/shell/desktop_open.h"
#include "tests/app/app_fixture.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// Each test calls commands by name with JSON arguments and checks the answer's value or error
// text, then what the command left behind: files in the data folder, events and requests recorded
// by the fake shell, or calls to services the test has replaced. The application lives in `fx`, a
// member that GoogleTest builds anew for each test, so settings, root ids and recorded events do
// not carry over. That is why tests can expect exact event counts and a first root id of 1.
class ShellCommands : public ::testing::Test {
protected:
    testing::AppFixture fx;

    platform::CommandAnswer call(const std::string& name, Json args = Json::object()) {
        return fx.call(name, std::move(args));
    }
};

TEST_F(ShellCommands, StartUpMakesTheDataFolder) {
    const fs::path data = fx.data_dir();
    EXPECT_EQ(data, fx.home().path() / "app.tolvane.desktop");
    EXPECT_TRUE(fs::is_regular_file(data / "index.sqlite"));
    EXPECT_TRUE(fs::is_directory(data / "templates"));
    EXPECT_TRUE(fs::is_directory(data / "bridge" / "reaper" / "commands"));
    EXPECT_TRUE(fs::is_directory(data / "bridge" / "reaper" / "results"));
    // Start-up must leave this folder unmade, unlike the ones checked above.
    EXPECT_FALSE(fs::exists(data / "journal-backups"));
    // Nothing is stored under "protools.address" here, so this is the default.
    // StoredProToolsAddressIsUsedEvenWhenEmpty covers a stored value.
    EXPECT_EQ(fx.state().protools_address, "127.0.0.1:31416");
}

TEST_F(ShellCommands, ThemeIsCheckedStoredAndAnnounced) {
    // Names match exactly: neither a capital letter nor a trailing space is forgiven.
    for (const char* wrong : {"Dark", "dark ", "", "blue"}) {
        auto answer = call("set_theme", {{"theme", wrong}});
        EXPECT_EQ(answer.error, "Theme must be dark, light or system") << wrong;
    }
    // A refused theme leaves neither an event nor a setting. The single event expected after the
    // accepted call relies on this too.
    EXPECT_TRUE(fx.shell().events().empty());
    EXPECT_EQ(call("get_settings").value, Json::object());

    auto answer = call("set_theme", {{"theme", "system"}});
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.value, nullptr);
    auto events = fx.shell().events();
    ASSERT_EQ(events.size(), 1u);
    // The event is addressed to "*" and not to a named window, as the "navigate" event of
    // `show_main` is.
    EXPECT_EQ(events[0].window, "*");
    EXPECT_EQ(events[0].event, "theme-changed");
    EXPECT_EQ(events[0].payload, "system");
    EXPECT_EQ(call("get_settings").value, (Json{{"theme", "system"}}));
}

TEST_F(ShellCommands, AnySettingIsStoredAsGivenInKeyOrder) {
    ASSERT_TRUE(call("set_setting", {{"key", "zeta"}, {"value", "1"}}).ok);
    ASSERT_TRUE(call("set_setting", {{"key", ""}, {"value", ""}}).ok);
    ASSERT_TRUE(call("set_setting", {{"key", "alpha"}, {"value", "x"}}).ok);
    // Comparing the text makes the order part of the check: "zeta" was stored before "alpha" but
    // comes out after it.
    EXPECT_EQ(json_compact(call("get_settings").value), R"({"":"","alpha":"x","zeta":"1"})");
    // Unlike `set_theme`, this command announces nothing.
    EXPECT_TRUE(fx.shell().events().empty());
    EXPECT_EQ(call("set_setting", {{"value", "v"}}).error,
              "invalid args `key` for command `set_setting`: command set_setting missing required key key");
}

TEST_F(ShellCommands, AppInfoTellsVersionPlatformAndDataFolder) {
    auto answer = call("app_info");
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(json_compact(answer.value), json_compact(Json{{"version", "0.1.0"},
                                                            {"platform", "linux"},
                                                            {"dataDir", fx.data_dir().string()},
                                                            {"assistantShortcut", "Control+Alt+Space"}}));
}

TEST_F(ShellCommands, AddRootChecksKindThenPathThenStores) {
    const fs::path lib = fx.home().make_dir("Music/Library");
    const fs::path file = fx.home().write_file("notes.txt", "x");

    // The path is a real folder, so only the kind can be at fault; "Library" differs from
    // "library" just in its capital.
    EXPECT_EQ(call("add_root", {{"path", lib.string()}, {"kind", "Library"}}).error, "kind must be library or index");
    EXPECT_EQ(call("add_root", {{"path", file.string()}, {"kind", "library"}}).error,
              file.string() + " is not a folder");
    EXPECT_EQ(call("add_root", {{"path", (lib / "missing").string()}, {"kind", "index"}}).error,
              (lib / "missing").string() + " is not a folder");
    // A relative path is refused for its form, with a text of its own, although such a folder does
    // exist under the fixture's home.
    EXPECT_EQ(call("add_root", {{"path", "Music/Library"}, {"kind", "library"}}).error,
              "Music/Library is not a full path. Choose the folder again, or type its whole path starting with /.");
    // With both keys absent, the error names `path`.
    EXPECT_EQ(call("add_root", Json::object()).error,
              "invalid args `path` for command `add_root`: command add_root missing required key path");
    // None of the five refused calls above stored a root, so the first accepted one below gets id
    // 1.
    EXPECT_EQ(call("list_roots").value, Json::array());

    auto first = call("add_root", {{"path", lib.string()}, {"kind", "library"}});
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_EQ(json_compact(first.value), json_compact(Json{{"id", 1}, {"path", lib.string()}, {"kind", "library"}}));
    // Adding a stored path again updates its row: the id stays 1, the kind changes from "library"
    // to "index", and the list still holds one root.
    auto again = call("add_root", {{"path", lib.string()}, {"kind", "index"}});
    EXPECT_EQ(again.value["id"], 1);
    EXPECT_EQ(again.value["kind"], "index");
    EXPECT_EQ(json_compact(call("list_roots").value),
              json_compact(Json::array({Json{{"id", 1}, {"path", lib.string()}, {"kind", "index"}}})));
}

TEST_F(ShellCommands, AddRootRebuildsTheWatcherAndScansTheNewRoot) {
    std::atomic<int> watcher_restarts{0};
    std::vector<Root> scans;
    // The replacements must be in place before the first `add_root`, so that both of its calls are
    // counted.
    fx.app()->services().restart_watcher = [&](const AppHandle&) { ++watcher_restarts; };
    fx.app()->services().spawn_root_scan = [&](const AppHandle&, const Root& root) { scans.push_back(root); };
    const fs::path lib = fx.home().make_dir("lib");
    ASSERT_TRUE(call("add_root", {{"path", lib.string()}, {"kind", "library"}}).ok);
    // Repeating the same path and kind is not skipped: it rebuilds the watcher and scans again,
    // giving two of each, and the second scan gets the same root with id 1.
    ASSERT_TRUE(call("add_root", {{"path", lib.string()}, {"kind", "library"}}).ok);
    EXPECT_EQ(watcher_restarts.load(), 2);
    ASSERT_EQ(scans.size(), 2u);
    EXPECT_EQ(scans[1], (Root{1, lib.string(), "library"}));

    // The watcher's failure does not change the answer.
    fx.app()->services().restart_watcher = [](const AppHandle&) { throw Error("inotify limit reached"); };
    EXPECT_TRUE(call("add_root", {{"path", lib.string()}, {"kind", "index"}}).ok);
}

TEST_F(ShellCommands, PathsGoToTheDesktopWithoutAShell) {
    std::vector<std::pair<std::string, std::string>> handed;
    // Stands in for the desktop and records each request in order. The callback holds `handed` by
    // reference, so `handed` is declared first and outlives it.
    platform::ScopedDesktopOpenOverride watch(
        [&](const std::string& op, const fs::path& path) { handed.emplace_back(op, path.string()); });
    // A shell would run the `$(touch x)`, split at the spaces and the semicolon and drop the
    // quotes. The path must arrive unchanged, character for character.
    const std::string odd = "/tmp/a folder/$(touch x); \"quoted\".wav";
    EXPECT_EQ(call("open_path", {{"path", odd}}).value, nullptr);
    EXPECT_EQ(call("reveal_path", {{"path", odd}}).value, nullptr);
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[0], std::make_pair(std::string("open"), odd));
    EXPECT_EQ(handed[1], std::make_pair(std::string("reveal"), odd));

    EXPECT_EQ(call("open_path", Json::object()).error,
              "invalid args `path` for command `open_path`: command open_path missing required key path");
    EXPECT_EQ(call("reveal_path", {{"path", 5}}).error,
              "invalid args `path` for command `reveal_path`: invalid type: integer `5`, expected a string");
    // Still two: a missing path or one of the wrong type is refused before anything reaches the
    // desktop.
    EXPECT_EQ(handed.size(), 2u);
}

TEST_F(ShellCommands, ADesktopThatCannotOpenAnswersItsText) {
    // The text of the thrown error becomes the answer's error unchanged.
    platform::ScopedDesktopOpenOverride refuse(
        [](const std::string&, const fs::path&) { throw Error("No application is registered as handling this file"); });
    EXPECT_EQ(call("open_path", {{"path", "/x"}}).error, "No application is registered as handling this file");
}

TEST(ShellCommandsBeforeSetup, AnswerThatTheStateIsNotRegistered) {
    // Without setup there is no state to read, and the command must answer with an error.
    testing::AppFixture fx(/*run_setup=*/false);
    auto answer = fx.call("get_settings");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, "the application state is not registered yet: Tolvane is still starting");
}

TEST(ShellCommandsSetup, StoredProToolsAddressIsUsedEvenWhenEmpty) {
    testing::AppFixture first;
    ASSERT_TRUE(first.call("set_setting", Json{{"key", "protools.address"}, {"value", ""}}).ok);
    // A second start on the same data folder reads it once.
    testing::FakeShell shell;
    AppHandle second = App::create();
    second->attach_shell(shell);
    setup_app(second);
    // The stored value wins over the default address that StartUpMakesTheDataFolder expects.
    EXPECT_EQ(second->state().protools_address, "");
    // `second` was created by hand, so the test ends it itself, while the shell attached to it
    // still exists. The check above is an EXPECT, so this line runs even when that check fails.
    testing::end_app(second);
}

}  // namespace
}  // namespace tolvane

namespace tolvane {
namespace {

// Adds nothing to the fixture; it gives the `show_main` tests a suite name of their own.
class ShowMain : public ShellCommands {};

TEST_F(ShowMain, BringsMainForwardHidesTheAssistantAndNavigates) {
    // This direct call is recorded as well, so the expected list starts with "assistant:show"; the
    // four requests after it are the command's own. Main is shown and focused before the assistant
    // is hidden.
    fx.shell().window("assistant")->show();
    auto answer = call("show_main", {{"route", ""}});
    ASSERT_TRUE(answer.ok) << answer.error;
    auto requests = fx.shell().requests();
    const std::vector<std::string> expected{"assistant:show", "main:unminimize", "main:show", "main:set-focus",
                                            "assistant:hide"};
    EXPECT_EQ(requests, expected);
    auto events = fx.shell().events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].window, "assistant");
    EXPECT_EQ(events[0].event, "assistant-visible");
    // The navigate event comes last, after the assistant's visibility event.
    EXPECT_EQ(events[1].window, "main");
    EXPECT_EQ(events[1].event, "navigate");
    EXPECT_EQ(events[1].payload, "");  // an empty route stays an empty string
}

TEST_F(ShowMain, WithoutARouteSendsNoNavigate) {
    ASSERT_TRUE(call("show_main").ok);
    // A null route counts as no route at all, while any string, as in the test above, is sent on.
    ASSERT_TRUE(call("show_main", {{"route", nullptr}}).ok);
    for (const auto& e : fx.shell().events()) EXPECT_NE(e.event, "navigate");
}

}  // namespace
}  // namespace tolvane
