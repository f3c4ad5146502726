// The argument rules every command follows, as one table: which argument is
// reported, and with which text.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/dispatch/command_args.h"

namespace tolvane {
namespace {

// One command's reading, in its argument order, as a body would do it.
using Reader = std::function<void(const CommandArgs&)>;

// Runs argument readings against `CommandArgs` and compares the text of the error thrown with the
// expected one. An `ArgsCase` pairs a reader, which asks for arguments in a command's order, with
// the JSON a caller sent; the table test parses that JSON, builds the `CommandArgs` and calls the
// reader. An empty `error` means that the reading must not throw. Two tests outside the table
// cover a payload of raw bytes and the values that the reads return, which the table ignores.
struct ArgsCase {
    std::string name;
    std::string command;
    Reader read;
    std::string args_json;             // the JSON the caller sent
    std::optional<std::string> error;  // none: reading succeeds
};

const Reader kOpenPath = [](const CommandArgs& a) { a.text("path"); };
// The order of the calls decides the report: for `{}` both keys are missing, but `path` is read
// first and throws, so `kind` is not reached.
const Reader kAddRoot = [](const CommandArgs& a) {
    a.text("path");
    a.text("kind");
};
// A missing key and a null both read as absent here, while a list is refused as the wrong kind.
const Reader kShowMain = [](const CommandArgs& a) { a.optional_text("route"); };
// For `{"query":"a","daw":7,"limit":-1}` the first read passes, `daw` throws and the bad `limit`
// goes unreported. An empty `query` is accepted, since `text` asks for a string, not for content.
const Reader kSearch = [](const CommandArgs& a) {
    a.text("query");
    a.optional_text("daw");
    a.optional_count("limit");
};
const Reader kDialogState = [](const CommandArgs& a) { a.boolean("open"); };
// An element of the wrong kind is reported under the key of the whole list: the 3 in `["/a",3]`
// gives an error for `paths`, without its position.
const Reader kDiscover = [](const CommandArgs& a) { a.text_list("paths"); };
// `integer` takes negative numbers, so -3 passes here, whereas `optional_count` in the search
// reader refuses -1. Both refuse fractions.
const Reader kRemoveRoot = [](const CommandArgs& a) { a.integer("id"); };
const Reader kLiveAction = [](const CommandArgs& a) {
    a.text("action");
    a.object("args");
};

// `path` makes the type check of `text` and also refuses a NUL, so 7 gives the string error and a
// path with a NUL gives the message of `nul_in`.
const Reader kRevealPath = [](const CommandArgs& a) { a.path("path"); };
const Reader kDiscoverPaths = [](const CommandArgs& a) { a.path_list("paths"); };
const Reader kInstallBridge = [](const CommandArgs& a) { a.optional_path("resourceDir"); };
const Reader kFolders = [](const CommandArgs& a) { a.optional_path_list("folders"); };

// The frame around every expected error in this table; `detail` is the part that differs by cause.
// For a missing key the key and command appear twice, once in the frame and once in the detail.
std::string invalid(const std::string& key, const std::string& command, const std::string& detail) {
    return "invalid args `" + key + "` for command `" + command + "`: " + detail;
}

std::string nul_in(const std::string& quoted_path) {
    return "the path " + quoted_path +
           " holds a NUL character, which no file name can hold. "
           "Choose the file or folder again.";
}

// A folder name 2,000 characters long with a NUL in the middle: the message
// quotes its start and its end only.
const std::string kLongPathJson = "\"/" + std::string(1000, 'a') + "\\u0000" + std::string(1000, 'b') + "\"";
// Between the quotation marks 160 characters remain: the slash and 52 a's (53), the ellipsis (1)
// and 106 b's. The NUL sat in the part cut out, so its escape does not show in the message.
const std::string kLongPathQuoted = "\"/" + std::string(52, 'a') + "\u2026" + std::string(106, 'b') + "\"";

// Must stay below the readers and the long path strings: objects at namespace scope in one file
// are initialised in the order of their definition, and these entries copy them. The limit cases
// probe the edges of the range 0 to 4294967295, with -1 just below it and 4294967296 just above.
// 10.0 is refused although it is whole, because the JSON number was written as a fraction.
const ArgsCase kCases[] = {
    {"present text", "open_path", kOpenPath, R"({"path":"/x"})", std::nullopt},
    {"missing required key", "open_path", kOpenPath, R"({})",
     invalid("path", "open_path", "command open_path missing required key path")},
    {"null for a required text", "open_path", kOpenPath, R"({"path":null})",
     invalid("path", "open_path", "invalid type: null, expected a string")},
    {"number for a text", "open_path", kOpenPath, R"({"path":42})",
     invalid("path", "open_path", "invalid type: integer `42`, expected a string")},
    {"extra keys are ignored", "open_path", kOpenPath, R"({"x":1,"path":"/x","y":[true]})", std::nullopt},
    {"first failing argument wins", "add_root", kAddRoot, R"({})",
     invalid("path", "add_root", "command add_root missing required key path")},
    {"second argument reported when the first is fine", "add_root", kAddRoot, R"({"path":"/x","kind":false})",
     invalid("kind", "add_root", "invalid type: boolean `false`, expected a string")},
    {"first wins even when both are wrong", "add_root", kAddRoot, R"({"path":1,"kind":2})",
     invalid("path", "add_root", "invalid type: integer `1`, expected a string")},
    {"optional absent", "show_main", kShowMain, R"({})", std::nullopt},
    {"optional null means absent", "show_main", kShowMain, R"({"route":null})", std::nullopt},
    {"optional of the wrong kind", "show_main", kShowMain, R"({"route":["a"]})",
     invalid("route", "show_main", "invalid type: sequence, expected a string")},
    {"limit given", "search_sessions", kSearch, R"({"query":"","limit":25})", std::nullopt},
    {"limit null", "search_sessions", kSearch, R"({"query":"","limit":null})", std::nullopt},
    {"negative limit refused", "search_sessions", kSearch, R"({"query":"","limit":-1})",
     invalid("limit", "search_sessions", "invalid value: integer `-1`, expected an integer from 0 to 4294967295")},
    {"fractional limit refused", "search_sessions", kSearch, R"({"query":"","limit":2.5})",
     invalid("limit", "search_sessions",
             "invalid type: floating point `2.5`, expected an integer from 0 to 4294967295")},
    {"whole number written as a fraction refused", "search_sessions", kSearch, R"({"query":"","limit":10.0})",
     invalid("limit", "search_sessions",
             "invalid type: floating point `10.0`, expected an integer from 0 to 4294967295")},
    {"limit beyond its range", "search_sessions", kSearch, R"({"query":"","limit":4294967296})",
     invalid("limit", "search_sessions",
             "invalid value: integer `4294967296`, expected an integer from 0 to 4294967295")},
    {"optional before a failing later one", "search_sessions", kSearch, R"({"query":"a","daw":7,"limit":-1})",
     invalid("daw", "search_sessions", "invalid type: integer `7`, expected a string")},
    {"bool", "dialog_state", kDialogState, R"({"open":true})", std::nullopt},
    {"text for a bool", "dialog_state", kDialogState, R"({"open":"true"})",
     invalid("open", "dialog_state", "invalid type: string \"true\", expected a boolean")},
    {"list of text", "discover", kDiscover, R"({"paths":["/a","/b"]})", std::nullopt},
    {"list with a number inside", "discover", kDiscover, R"({"paths":["/a",3]})",
     invalid("paths", "discover", "invalid type: integer `3`, expected a string")},
    {"text for a list", "discover", kDiscover, R"({"paths":"/a"})",
     invalid("paths", "discover", "invalid type: string \"/a\", expected a sequence")},
    {"negative integer id is an integer", "remove_root", kRemoveRoot, R"({"id":-3})", std::nullopt},
    {"fraction for an integer", "remove_root", kRemoveRoot, R"({"id":1.5})",
     invalid("id", "remove_root", "invalid type: floating point `1.5`, expected an integer")},
    {"object argument", "live_action", kLiveAction, R"({"action":"save","args":{}})", std::nullopt},
    {"list for an object", "live_action", kLiveAction, R"({"action":"save","args":[]})",
     invalid("args", "live_action", "invalid type: sequence, expected a map")},
    {"arguments that are not an object", "open_path", kOpenPath, R"([1,2])",
     invalid("path", "open_path", "command open_path missing required key path")},
    // Paths: a NUL would cut the path short where the system reads it.
    {"path as sent", "reveal_path", kRevealPath, R"({"path":"/Music/Ünïcode folder/take 1.wav"})", std::nullopt},
    {"path with a NUL", "reveal_path", kRevealPath, R"({"path":"/a\u0000b"})",
     invalid("path", "reveal_path", nul_in(R"("/a\u0000b")"))},
    {"path of the wrong kind", "reveal_path", kRevealPath, R"({"path":7})",
     invalid("path", "reveal_path", "invalid type: integer `7`, expected a string")},
    {"overlong path with a NUL is quoted shortened", "reveal_path", kRevealPath, "{\"path\":" + kLongPathJson + "}",
     invalid("path", "reveal_path", nul_in(kLongPathQuoted))},
    {"list of paths", "discover", kDiscoverPaths, R"({"paths":["/a","/b c"]})", std::nullopt},
    {"NUL in the second path of a list", "discover", kDiscoverPaths, R"({"paths":["/a","/b\u0000"]})",
     invalid("paths", "discover", nul_in(R"("/b\u0000")"))},
    {"optional path absent", "install_reaper_bridge", kInstallBridge, R"({"resourceDir":null})", std::nullopt},
    {"optional path with a NUL", "install_reaper_bridge", kInstallBridge, R"({"resourceDir":"\u0000"})",
     invalid("resourceDir", "install_reaper_bridge", nul_in(R"("\u0000")"))},
    {"optional list of paths with a NUL", "inbox_set_folders", kFolders, R"({"folders":["x\u0000"]})",
     invalid("folders", "inbox_set_folders", nul_in(R"("x\u0000")"))},
};

// GoogleTest finds this by argument-dependent lookup, so it has to be in the namespace of
// `ArgsCase`. Without it a failure would show the parameter as a dump of bytes.
void PrintTo(const ArgsCase& c, std::ostream* os) { *os << c.name; }

// The instantiated suite is called `Table/ArgumentRules`, which keeps it apart from the plain
// `ArgumentRules` of the `TEST` cases below. GoogleTest does not allow two fixture classes in one
// suite.
class ArgumentRules : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(ArgumentRules, ReportsTheFirstFailingArgument) {
    const ArgsCase& c = GetParam();
    CommandArgs args(c.command, parse_json_strict(c.args_json));
    if (!c.error) {
        EXPECT_NO_THROW(c.read(args));
        return;
    }
    // If the reading succeeds, `FAIL` reports the missing error and returns. An exception of
    // another type is not caught here, so GoogleTest reports it as a failure.
    try {
        c.read(args);
        FAIL() << "expected: " << *c.error;
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.text(), *c.error);
    }
}

// Test names may hold letters, digits and underscores, so "limit null" becomes `limit_null`. Case
// names must still differ after this replacement, because GoogleTest rejects duplicates. The cast
// is needed since `isalnum` is undefined for negative `char` values.
INSTANTIATE_TEST_SUITE_P(Table, ArgumentRules, ::testing::ValuesIn(kCases), [](const auto& param_info) {
    std::string name;
    for (char ch : param_info.param.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

TEST(ArgumentRules, ByteArgumentsNameTheKeyAndTheCommand) {
    // A `std::string` in place of parsed JSON makes this a bytes payload, which has no keys to
    // look up; the error still names the key asked for.
    CommandArgs args("open_path", std::string("\x01\x02"));
    try {
        args.text("path");
        FAIL();
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.text(), invalid("path", "open_path",
                                    "command open_path expected a value for key path but the IPC call used a "
                                    "bytes payload"));
    }
}

TEST(ArgumentRules, ValuesReadBackAsSent) {
    CommandArgs args("search_sessions", parse_json_strict(R"({"query":"kick","daw":"reaper","limit":0})"));
    EXPECT_EQ(args.text("query"), "kick");
    EXPECT_EQ(args.optional_text("daw"), "reaper");
    // Zero is a value of its own: an empty optional would not compare equal to `0u`, so this tells
    // a limit of 0 from an absent one.
    EXPECT_EQ(args.optional_count("limit"), 0u);
    CommandArgs none("search_sessions", parse_json_strict(R"({"query":""})"));
    EXPECT_EQ(none.optional_text("daw"), std::nullopt);
    EXPECT_EQ(none.optional_count("limit"), std::nullopt);
}

}  // namespace
}  // namespace tolvane
