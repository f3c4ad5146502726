// The desktop host's page bridge: which calls pass, how posted messages are
// read, the scripts that answer and deliver events, and which addresses
// count as our own pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "platform/desktop/bridge_protocol.h"
#include "platform/desktop/desktop_host.h"
#include "platform/shell/builtin_calls.h"
#include "tests/fixtures/test_helpers.h"
#include "tests/support/build_paths.h"

namespace tolvane::platform {
namespace {

using tolvane::testing::case_name;

// The shell's built-in calls the pages make, as the desktop adapter's source
// names them.
std::set<std::string> builtins_the_pages_call() {
    // A set, because the pages may make the same call in several places.
    std::set<std::string> names;
    const std::filesystem::path source = testing::source_dir() / "web/src/shared/shell/desktop.ts";
    // Read from the source tree as plain text. If the file cannot be opened the result is an empty
    // set, which the caller checks for.
    std::ifstream in(source);
    std::stringstream text;
    text << in.rdbuf();
    const std::string code = text.str();
    // Matches the whole call name, "plugin:", a service in small letters and dashes, a bar and a
    // command in small letters and underscores, as in "plugin:window|is_visible".
    const std::regex call(R"(plugin:[a-z-]+\|[a-z_]+)");
    // The iterator points into `code`, so that string has to stay alive and unchanged during the
    // loop. A default-made iterator marks the end.
    for (auto it = std::sregex_iterator(code.begin(), code.end(), call); it != std::sregex_iterator(); ++it) {
        names.insert(it->str());
    }
    return names;
}

// The desktop host's table, as the permission check reads it.
struct Granted {
    std::string name;
};
// Wraps the host's names in the form that check_call takes, so the tests run against the real
// table and not a copy that could fall behind.
std::vector<Granted> desktop_table() {
    std::vector<Granted> table;
    for (auto& name : desktop_builtin_names()) table.push_back(Granted{std::move(name)});
    return table;
}

TEST(ShellPermissions, GrantExactlyTheBuiltInCallsThePagesMake) {
    const auto names = desktop_builtin_names();
    const std::set<std::string> granted(names.begin(), names.end());
    // The set drops repeats while the vector keeps them, so differing sizes mean that a name is
    // listed twice.
    EXPECT_EQ(granted.size(), names.size()) << "a built-in call is listed twice";
    const std::set<std::string> used = builtins_the_pages_call();
    // Stops a file that could not be read, or a pattern that no longer matches, from being
    // compared as though the pages made no calls.
    ASSERT_FALSE(used.empty());
    // Works both ways: a call the pages make but the host does not grant fails, and so does a
    // grant that no page uses.
    EXPECT_EQ(granted, used);
}

// The route is checked for refused calls as well, since a call is sorted as built-in or program
// before anything is known about its grant.
struct CallCase {
    const char* name;
    const char* window;
    bool own_page;
    CallRoute route;
    bool refused;
};

// The same command is tried from several windows, so the window belongs in the text of a failing
// case.
void PrintTo(const CallCase& c, std::ostream* os) { *os << c.name << " from " << c.window; }

class CallChecks : public ::testing::TestWithParam<CallCase> {};

TEST_P(CallChecks, PassOrAreRefusedWithTheAclText) {
    const CallCase& c = GetParam();
    // The origin is the window's label together with whether the page is ours; both can lead to a
    // refusal.
    const CallDecision decision = check_call(c.name, CallOrigin{c.window, c.own_page}, desktop_table());
    EXPECT_EQ(decision.route, c.route) << c.name;
    if (c.refused) {
        EXPECT_EQ(decision.refusal,
                  std::optional<std::string>(std::string("Command ") + c.name + " not allowed by ACL"));
    } else {
        // The refusal is read only when the check fails, and then it holds a value; in the passing
        // case it is empty and is not touched.
        EXPECT_EQ(decision.refusal, std::nullopt) << *decision.refusal;
    }
}

constexpr CallRoute kBuiltin = CallRoute::builtin;
constexpr CallRoute kProgram = CallRoute::program;

// The exact prefix "plugin:" makes a call built-in, even with no command after it, as in
// "plugin:window". "Plugin:event|listen" misses the prefix by its capital and is passed on as a
// program call. A trailing space is enough to miss a grant. Program calls are not looked up by
// name here, so "no_such_command" passes this check. A foreign page is refused on both routes.
INSTANTIATE_TEST_SUITE_P(Calls, CallChecks,
                         ::testing::Values(
                             // What the pages use, from both windows.
                             CallCase{"plugin:event|listen", "main", true, kBuiltin, false},
                             CallCase{"plugin:event|unlisten", "assistant", true, kBuiltin, false},
                             CallCase{"plugin:dialog|open", "main", true, kBuiltin, false},
                             CallCase{"plugin:dialog|open", "assistant", true, kBuiltin, false},
                             CallCase{"plugin:window|is_visible", "assistant", true, kBuiltin, false},
                             CallCase{"plugin:window|start_dragging", "assistant", true, kBuiltin, false},
                             CallCase{"plugin:window|internal_toggle_maximize", "main", true, kBuiltin, false},
                             // Sizes, places, closing and the global-shortcut service are the back end's.
                             CallCase{"plugin:window|set_size", "main", true, kBuiltin, true},
                             CallCase{"plugin:window|set_size", "assistant", true, kBuiltin, true},
                             CallCase{"plugin:window|set_position", "assistant", true, kBuiltin, true},
                             CallCase{"plugin:window|close", "main", true, kBuiltin, true},
                             CallCase{"plugin:window|minimize", "main", true, kBuiltin, true},
                             CallCase{"plugin:window|set_always_on_top", "assistant", true, kBuiltin, true},
                             CallCase{"plugin:global-shortcut|register", "main", true, kBuiltin, true},
                             CallCase{"plugin:global-shortcut|unregister_all", "assistant", true, kBuiltin, true},
                             CallCase{"plugin:app|exit", "main", true, kBuiltin, true},
                             CallCase{"plugin:webview|create_webview", "main", true, kBuiltin, true},
                             CallCase{"plugin:window", "main", true, kBuiltin, true},
                             // Built-in calls no page makes are not granted either.
                             CallCase{"plugin:window|show", "main", true, kBuiltin, true},
                             CallCase{"plugin:window|is_focused", "assistant", true, kBuiltin, true},
                             CallCase{"plugin:event|emit", "main", true, kBuiltin, true},
                             CallCase{"plugin:event|emit_to", "assistant", true, kBuiltin, true},
                             CallCase{"plugin:dialog|message", "main", true, kBuiltin, true},
                             CallCase{"plugin:menu|new", "main", true, kBuiltin, true},
                             CallCase{"plugin:path|resolve_directory", "main", true, kBuiltin, true},
                             CallCase{"plugin:event|listen ", "main", true, kBuiltin, true},
                             CallCase{"Plugin:event|listen", "main", true, kProgram, false},
                             // A window of another label gets none of the built-in commands...
                             CallCase{"plugin:window|is_visible", "other", true, kBuiltin, true},
                             // ...but its own pages still reach the program's commands.
                             CallCase{"list_projects", "other", true, kProgram, false},
                             CallCase{"list_projects", "main", true, kProgram, false},
                             CallCase{"no_such_command", "assistant", true, kProgram, false},
                             // Nothing is granted to a page that is not ours.
                             CallCase{"list_projects", "main", false, kProgram, true},
                             CallCase{"plugin:event|listen", "main", false, kBuiltin, true}),
                         [](const auto& case_info) {
                             // The window's label is part of the name, because some commands
                             // appear once for each window.
                             return case_name(std::string(case_info.param.name) + " " + case_info.param.window,
                                              case_info.index);
                         });

// Mixes letters, digits and punctuation but has no character that JSON would escape, so it can
// stand as it is in the message texts below.
constexpr std::string_view kKey = "k3y.With-Z85:chars+=";

struct MessageCase {
    const char* name;
    std::string json;
    std::optional<std::int64_t> id;  // none: dropped
    // Compared only when an id is expected; dropped messages leave it at its default.
    const char* command = "";
    // The empty object is also the expected result when a message has no args or sends null.
    Json args = Json::object();
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class BridgeMessages : public ::testing::TestWithParam<MessageCase> {};

// A message is either read completely or dropped; there is no error to look at, only the missing
// result.
TEST_P(BridgeMessages, AreReadOrDropped) {
    const MessageCase& c = GetParam();
    const auto call = read_bridge_message(c.json, kKey);
    if (!c.id) {
        EXPECT_FALSE(call) << c.json;
        return;
    }
    ASSERT_TRUE(call) << c.json;
    EXPECT_EQ(call->id, *c.id);
    EXPECT_EQ(call->command, c.command);
    EXPECT_EQ(call->args, c.args);
}

// Spells out the same key as kKey in JSON form; if one changes, the other has to follow.
const std::string kGoodKey = R"("key":"k3y.With-Z85:chars+=")";

// The largest accepted id is 2^53 - 1 = 9007199254740991, the last whole number up to which
// JavaScript holds every integer exactly; one more is dropped. "wrong_key" has the right length
// and differs only in its last character, so the whole key must be compared. A repeated "key"
// field drops the message even though both values are right. Args need not be an object: an array
// arrives as it was sent.
INSTANTIATE_TEST_SUITE_P(
    Messages, BridgeMessages,
    ::testing::Values(
        MessageCase{"a_call", "{" + kGoodKey + R"(,"id":7,"cmd":"app_info","args":{"a":1}})", 7, "app_info",
                    Json{{"a", 1}}},
        MessageCase{"without_args", "{" + kGoodKey + R"(,"id":1,"cmd":"app_info"})", 1, "app_info"},
        MessageCase{"with_null_args", "{" + kGoodKey + R"(,"id":1,"cmd":"app_info","args":null})", 1, "app_info"},
        MessageCase{"args_kept_as_sent", "{" + kGoodKey + R"(,"id":2,"cmd":"x","args":[1]})", 2, "x", Json::array({1})},
        MessageCase{"largest_safe_id", "{" + kGoodKey + R"(,"id":9007199254740991,"cmd":"x"})", 9007199254740991, "x"},
        MessageCase{"wrong_key", R"({"key":"k3y.With-Z85:chars+-","id":1,"cmd":"x"})", std::nullopt},
        MessageCase{"key_prefix_only", R"({"key":"k3y","id":1,"cmd":"x"})", std::nullopt},
        MessageCase{"empty_key", R"({"key":"","id":1,"cmd":"x"})", std::nullopt},
        MessageCase{"no_key", R"({"id":1,"cmd":"x"})", std::nullopt},
        MessageCase{"key_not_text", R"({"key":1,"id":1,"cmd":"x"})", std::nullopt},
        MessageCase{"fractional_id", "{" + kGoodKey + R"(,"id":1.5,"cmd":"x"})", std::nullopt},
        MessageCase{"text_id", "{" + kGoodKey + R"(,"id":"1","cmd":"x"})", std::nullopt},
        MessageCase{"unsafe_id", "{" + kGoodKey + R"(,"id":9007199254740992,"cmd":"x"})", std::nullopt},
        MessageCase{"no_command", "{" + kGoodKey + R"(,"id":1})", std::nullopt},
        MessageCase{"empty_command", "{" + kGoodKey + R"(,"id":1,"cmd":""})", std::nullopt},
        MessageCase{"twice_the_same_key", "{" + kGoodKey + "," + kGoodKey + R"(,"id":1,"cmd":"x"})", std::nullopt},
        MessageCase{"not_an_object", R"(["k3y.With-Z85:chars+=",1,"x"])", std::nullopt},
        MessageCase{"not_json", R"({key: 1})", std::nullopt}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(BridgeScripts, CarryTheKeyAnswersAndEventsAsJson) {
    // The key is written as a JSON string, so its quote is escaped and cannot end the literal
    // early. Being neither writable nor configurable, the property cannot be replaced or redefined
    // by a page script afterwards.
    EXPECT_EQ(bridge_bootstrap_script("a\"b"),
              "Object.defineProperty(window,\"__TOLVANE_BRIDGE__\",{value:{key:\"a\\\"b\"},writable:false,"
              "configurable:false});");
    // The answer carries the call's id, a success flag and the value. The guard around it makes
    // the script do nothing on a page where the bridge object or its `answer` function is not
    // there.
    EXPECT_EQ(bridge_answer_script(12, CommandAnswer::success(Json{{"path", "C:\\x</script>"}})),
              "(function(b){if(b&&typeof b.answer===\"function\")b.answer(12,true,{\"path\":\"C:\\\\x</script>\"});})"
              "(window.__TOLVANE_BRIDGE__);");
    // A failure uses the same call with false and the error text in place of the value. The line
    // break must arrive as \n, since a raw one would break the script's string literal.
    EXPECT_EQ(bridge_answer_script(3, CommandAnswer::failure("Line one\nand \"two\"")),
              "(function(b){if(b&&typeof b.answer===\"function\")b.answer(3,false,\"Line one\\nand \\\"two\\\"\");})"
              "(window.__TOLVANE_BRIDGE__);");
    // Events go to another function and carry no id, because no call is waiting for them.
    EXPECT_EQ(bridge_event_script("assistant-visible", Json(false)),
              "(function(b){if(b&&typeof b.event===\"function\")b.event(\"assistant-visible\",false);})"
              "(window.__TOLVANE_BRIDGE__);");
}

struct UriCase {
    const char* uri;
    // The asset path the address stands for; empty when the address is not one of our pages.
    std::optional<std::string> path;
};

void PrintTo(const UriCase& c, std::ostream* os) { *os << c.uri; }

class PageAddresses : public ::testing::TestWithParam<UriCase> {};

TEST_P(PageAddresses, OnlyOurOriginIsOurs) {
    const UriCase& c = GetParam();
    // The two functions are checked together so that they cannot disagree: an address is ours
    // exactly when it has an asset path.
    EXPECT_EQ(asset_path_of(c.uri), c.path) << c.uri;
    EXPECT_EQ(is_own_page_uri(c.uri), c.path.has_value()) << c.uri;
}

// The host must match as a whole. "localhost.example.com" begins like ours and "localhost:8080"
// only adds a port, yet both are foreign. Query and fragment are cut off, so
// "/assets/a.js?v=1#top" gives "/assets/a.js", and an empty path or a single slash means
// "/index.html".
INSTANTIATE_TEST_SUITE_P(Uris, PageAddresses,
                         ::testing::Values(UriCase{"tolvane://localhost/index.html", "/index.html"},
                                           UriCase{"tolvane://localhost/assistant.html", "/assistant.html"},
                                           UriCase{"tolvane://localhost/", "/index.html"},
                                           UriCase{"tolvane://localhost", "/index.html"},
                                           UriCase{"tolvane://localhost/assets/a.js?v=1#top", "/assets/a.js"},
                                           UriCase{"tolvane://localhost#x", "/index.html"},
                                           UriCase{"tolvane://localhost.example.com/index.html", std::nullopt},
                                           UriCase{"tolvane://localhost:8080/index.html", std::nullopt},
                                           UriCase{"tolvane://other/index.html", std::nullopt},
                                           UriCase{"http://localhost/index.html", std::nullopt},
                                           UriCase{"https://example.com/", std::nullopt},
                                           UriCase{"about:blank", std::nullopt},
                                           UriCase{"file:///etc/passwd", std::nullopt}),
                         [](const auto& case_info) { return case_name(case_info.param.uri, case_info.index); });

TEST(BridgeScripts, PageUrisAreOfOurOrigin) {
    EXPECT_EQ(page_uri("/assistant.html"), "tolvane://localhost/assistant.html");
    // Building an address and reading it back must give the same path, so the two directions stay
    // in step.
    EXPECT_EQ(asset_path_of(page_uri("/index.html")), "/index.html");
}

TEST(EventRegistrationsOfAPage, LastUntilTheirOwnUnlistenOrANewPage) {
    EventRegistrations page;
    EXPECT_FALSE(page.wants("theme-changed"));
    // Two listeners for one event need ids of their own, so that one can leave without taking the
    // other along.
    const auto first = page.listen("theme-changed");
    const auto second = page.listen("theme-changed");
    const auto other = page.listen("navigate");
    EXPECT_NE(first, second);
    EXPECT_NE(second, other);
    page.unlisten("theme-changed", first);
    EXPECT_TRUE(page.wants("theme-changed"));  // the second listener is still there
    // This id is valid, but for "navigate"; an unlisten has to match both the event and the id.
    // The unknown id after it must be ignored just the same.
    page.unlisten("theme-changed", other);     // an id of another event changes nothing
    page.unlisten("theme-changed", 999);
    EXPECT_TRUE(page.wants("theme-changed"));
    page.unlisten("theme-changed", second);
    EXPECT_FALSE(page.wants("theme-changed"));
    // Removing the last listener of one event leaves the other events alone.
    EXPECT_TRUE(page.wants("navigate"));
    // A new page starts without listeners, so all registrations go at once.
    page.clear();
    EXPECT_FALSE(page.wants("navigate"));
    // Numbering goes on after clear(), so a late unlisten from the old page cannot hit a listener
    // of the new one.
    EXPECT_GT(page.listen("navigate"), other);  // ids are never reused
}

}  // namespace
}  // namespace tolvane::platform
