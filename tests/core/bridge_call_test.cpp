// The application's side of a file bridge: the command file, the result
// file, and a request against a script that answers, answers late, or never.
#include "core/connect/bridge/bridge_call.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <stop_token>
#include <thread>

#include "base/stop_wait.h"
#include "base/json.h"
#include "core/connect/bridge/bridge_status.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/fake_bridge_script.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::FakeBridgeScript;

// Builds a successful answer for the given id. The last argument is spliced in as raw JSON
// members. Neither of the two keys is a field of BridgeResult, so every test that uses this answer
// also relies on unknown keys being ignored.
std::string ok_result(const std::string& id) {
    return FakeBridgeScript::result(id, true, "pong", R"("reopened":"no","position":1.5)");
}

TEST(BridgeValues, EscapingKeepsEveryValueOnOneLine) {
    struct Case {
        std::string value;
        std::string written;
    };
    // Backslashes double and a line feed becomes the two characters \n, while a carriage return is
    // dropped: a Windows line end of two characters therefore comes out as a single \n. An equals
    // sign stays as it is.
    const Case cases[] = {
        {"plain", "plain"},
        {"a\\b\nc\r", "a\\\\b\\nc"},
        {"C:\\Audio\\take 1.wav", "C:\\\\Audio\\\\take 1.wav"},
        {"x=y", "x=y"},
        {"\r\n", "\\n"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(escape_bridge_value(c.value), c.written) << c.value;
}

TEST(BridgeValues, CommandFileLinesAndArgumentNames) {
    EXPECT_EQ(bridge_command_text("ping", {}), "action=ping\n");
    // The action comes first, then the arguments in the order given: a sort by byte value would
    // have put Take_2 before path. The value a=b is not escaped, so only the first equals sign on
    // that line separates name from value.
    EXPECT_EQ(bridge_command_text("insert_media", {{"path", "C:\\Audio\\take 1.wav"}, {"Take_2", "a=b"}}),
              "action=insert_media\npath=C:\\\\Audio\\\\take 1.wav\nTake_2=a=b\n");
    // Names are refused, not escaped. A line feed in a name would start a new line in the command
    // file, and an empty name would leave a line beginning with the equals sign.
    for (const std::string bad : {"file-name", "", "näme", "a b", "x\n"}) {
        try {
            bridge_command_text("ping", {{bad, "v"}});
            ADD_FAILURE() << "accepted " << bad;
        } catch (const Error& e) {
            // The refused name is quoted unchanged in the message, so for the empty name the text
            // ends in a space.
            EXPECT_EQ(e.text(), "bad argument name " + bad);
        }
    }
}

TEST(BridgeValues, WhichResultFilesAnswerARequest) {
    struct Case {
        const char* what;
        std::string text;
        bool decodes;
    };
    const std::string id = "0123456789abcdef0123456789abcdef";
    // Each refused text departs from the accepted form in one way. A wrong type, a repeated key, a
    // foreign id and a text cut off in mid-write all end alike, with an empty optional and no
    // exception, so a caller can't tell them apart.
    const Case cases[] = {
        {"the three required keys", R"({"id":")" + id + R"(","ok":true,"message":"Saved."})", true},
        {"extra keys, white space around", " \n" + ok_result(id) + "\n ", true},
        {"no message", R"({"id":")" + id + R"(","ok":true})", false},
        {"ok as text", R"({"id":")" + id + R"(","ok":"yes","message":"x"})", false},
        {"a key twice", R"({"id":")" + id + R"(","ok":true,"ok":false,"message":"x"})", false},
        {"text after the object", R"({"id":")" + id + R"(","ok":true,"message":"x"} x)", false},
        {"path as a number", R"({"id":")" + id + R"(","ok":true,"message":"x","path":3})", false},
        {"another request's answer", R"({"id":"ffffffffffffffffffffffffffffffff","ok":true,"message":"x"})", false},
        {"half written", R"({"id":")" + id + R"(","ok":tr)", false},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_bridge_result(c.text, id).has_value(), c.decodes) << c.what;

    // Optional keys that are missing stay empty, and are not filled with an empty string or zero.
    const auto absent = decode_bridge_result(ok_result(id), id);
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->path || absent->version || absent->files);
    // The version is held as a double, so a script may write it as a whole number or with a
    // fraction part. A null path is accepted like a missing one, whereas the number 3 above was
    // refused.
    for (const char* twelve : {"12", "12.0"}) {
        const auto result = decode_bridge_result(
            R"({"id":")" + id + R"(","ok":true,"message":"x","version":)" + twelve + R"(,"path":null})", id);
        ASSERT_TRUE(result) << twelve;
        EXPECT_EQ(result->version, 12.0);
    }
}

TEST(BridgeValues, ResultWrittenBackInItsOrder) {
    // Fields are set by position: id, ok, message, path, version, files. The double 4.0 keeps its
    // fraction when written, and the empty files is written as null, not left out.
    BridgeResult r{"abc", true, "Saved Mix_v004", "/m/Mix_v004.rpp", 4.0, std::nullopt};
    EXPECT_EQ(
        json_compact(Json(r)),
        R"({"id":"abc","ok":true,"message":"Saved Mix_v004","path":"/m/Mix_v004.rpp","version":4.0,"files":null})");
    // JSON has no way to write infinity, so the conversion itself has to turn it into null.
    r.version = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(Json(r)["version"].is_null());
}

TEST(BridgeFolders, CreatedForTheUserAlone) {
    testing::TempDir dir("bridge-folders");
    // Neither data nor data/bridge exists yet, so the parents have to be created as well as the
    // folder itself.
    const fs::path bridge = dir / "data" / "bridge" / "reaper";
    ensure_bridge_folders(bridge);
    // The parent is checked too, since it must be as private as the folders inside it.
    for (const fs::path& folder : {bridge.parent_path(), bridge, bridge / "commands", bridge / "results"}) {
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
        // The mask keeps the nine permission bits and strips the file type that st_mode also
        // holds.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
    // Made again over existing folders: nothing fails.
    EXPECT_NO_THROW(ensure_bridge_folders(bridge));
    // A plain file already has the folder's name, so the folder can't be made. The failure must
    // arrive as the program's own Error.
    testing::TempDir blocked("bridge-blocked");
    blocked.write_file("bridge", "a file where the folder should be");
    EXPECT_THROW(ensure_bridge_folders(blocked / "bridge"), Error);
}

TEST(BridgeCall, AnsweredRequestGivesTheResultAndLeavesNoFiles) {
    testing::TempDir dir("bridge-call");
    const fs::path bridge = dir / "bridge";
    ensure_bridge_folders(bridge);
    FakeBridgeScript script(bridge, [](const std::string& id, const std::string&) { return ok_result(id); });
    // The line feed in the name must reach the script escaped, or the command would gain a third
    // line.
    const BridgeResult result = bridge_call(bridge, "add_marker", {{"name", "Verse\nTwo"}}, 10s);
    // Comparing the whole list also proves that the command was seen exactly once.
    EXPECT_EQ(script.commands(), std::vector<std::string>{"action=add_marker\nname=Verse\\nTwo\n"});
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, "pong");
    // The id is 32 lowercase hexadecimal digits. The script echoes the id it was given, so this
    // looks at the one the call made up.
    EXPECT_EQ(result.id.size(), 32u);
    EXPECT_EQ(result.id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(bridge / "commands"));
    EXPECT_TRUE(fs::is_empty(bridge / "results"));
}

TEST(BridgeCall, AnswerOfAnotherRequestIsNeverTaken) {
    testing::TempDir dir("bridge-other");
    const fs::path bridge = dir / "bridge";
    ensure_bridge_folders(bridge);
    // The fake ignores the id it is given and answers under a fixed other one. The text is
    // otherwise valid, so the id alone keeps it from being accepted.
    FakeBridgeScript script(bridge, [](const std::string&, const std::string&) {
        return std::optional<std::string>(ok_result("ffffffffffffffffffffffffffffffff"));
    });
    try {
        // The foreign answer must not end the wait with an error of its own: the call runs to its
        // limit and fails as if nobody had answered. The limit is short because the test has to
        // sit it out.
        bridge_call(bridge, "ping", {}, 400ms, kReaperNoAnswerText, 10ms);
        ADD_FAILURE() << "took a foreign answer";
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), kReaperNoAnswerText);
    }
}

TEST(BridgeCall, NoAnswerWithdrawsTheRequestAndALateAnswerStays) {
    testing::TempDir dir("bridge-timeout");
    const fs::path bridge = dir / "bridge";
    const auto started = std::chrono::steady_clock::now();
    try {
        // The folders were not made beforehand, so the call has to create them: the checks below
        // would throw on a missing folder.
        bridge_call(bridge, "ping", {}, 300ms, kReaperNoAnswerText, 10ms);
        ADD_FAILURE() << "answered by nobody";
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), "REAPER did not answer. Is REAPER open with the Tolvane bridge running?");
    }
    // The start was taken before the call, so a shorter time would mean that it gave up early.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    EXPECT_TRUE(fs::is_empty(bridge / "commands"));
    EXPECT_TRUE(fs::is_empty(bridge / "results"));

    // An answer that comes after its request gave up is left alone, and a
    // later request never reads it.
    const auto late = bridge / "results" / "0123456789abcdef0123456789abcdef.json";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the next call starts.
    std::ofstream(late) << ok_result("0123456789abcdef0123456789abcdef");
    EXPECT_THROW(bridge_call(bridge, "ping", {}, 200ms, kReaperNoAnswerText, 10ms), Error);
    EXPECT_TRUE(fs::exists(late));
}

// A result is a few kilobytes. A larger one, however well formed, is
// invalid: the call fails at once without reading it, and it is removed.
TEST(BridgeCall, AnAnswerLargerThanTheBoundFailsAtOnceUnread) {
    struct Case {
        const char* what;
        std::size_t padding;
        bool answered;
    };
    // The padding is only part of the file. In the second case it fills the bound by itself, and
    // the JSON around it takes the file over.
    const std::vector<Case> cases = {
        {"small", 10, true},
        {"one past the bound", kMaxBridgeFileBytes, false},
        {"8 MiB", std::size_t{8} << 20, false},
    };
    for (const auto& c : cases) {
        testing::TempDir dir("bridge-large");
        const fs::path bridge = dir / "bridge";
        ensure_bridge_folders(bridge);
        // The padding becomes the value of files, so a result that was read in full gives back a
        // string of exactly that length.
        FakeBridgeScript script(bridge, [&](const std::string& id, const std::string&) {
            return std::optional<std::string>(
                FakeBridgeScript::result(id, true, "pong", "\"files\":\"" + std::string(c.padding, 'f') + "\""));
        });
        try {
            // Long enough for the fake to write the large answer on a loaded machine.
            const BridgeResult result = bridge_call(bridge, "ping", {}, 120s, kReaperNoAnswerText, 10ms);
            EXPECT_TRUE(c.answered) << c.what;
            EXPECT_EQ(result.files->size(), c.padding) << c.what;
        } catch (const Error& e) {
            EXPECT_FALSE(c.answered) << c.what;
            // The text tells a refusal for size from a timeout, which would carry the no-answer
            // text instead.
            EXPECT_EQ(e.text(), "The answer was larger than 1048576 bytes, more than Tolvane reads from a bridge.");
        }
        EXPECT_TRUE(fs::is_empty(bridge / "results")) << c.what;
    }
}

// A call waits for hours for a render; a stop request (the program
// ending) cuts it short, whether the token is handed in or is the thread's.
TEST(BridgeCall, AStopRequestEndsTheWaitAndWithdrawsTheRequest) {
    // Far longer than any stop takes: a call still waiting then has missed it.
    constexpr auto kLongWait = 60s;
    struct Case {
        const char* what;
        bool thread_token;
        bool stop_while_waiting;  // else stopped before the call
    };
    const Case cases[] = {
        {"handed in, stopped while waiting", false, true},
        {"the thread's, stopped while waiting", true, true},
        {"handed in, stopped before", false, false},
        {"the thread's, stopped before", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir dir("bridge-stop");
        const fs::path bridge = dir / "bridge";
        ensure_bridge_folders(bridge);
        // Declared before the script, whose handler refers to it, so that it is destroyed after
        // the script.
        std::stop_source stop;
        std::optional<FakeBridgeScript> script;
        if (c.stop_while_waiting) {
            // The script takes the command and never answers; the stop comes then.
            script.emplace(bridge, [&](const std::string&, const std::string&) {
                // The handler runs only once the command has been picked up, so the stop is
                // certain to come after the request was written. The empty optional means no
                // answer.
                stop.request_stop();
                return std::optional<std::string>();
            });
        } else {
            stop.request_stop();
        }
        std::optional<ScopedStopToken> current;
        // Makes the token the thread's own until the end of this round. The call below then passes
        // no token and has to find this one.
        if (c.thread_token) current.emplace(stop.get_token());
        const auto started = std::chrono::steady_clock::now();
        try {
            if (c.thread_token) bridge_call(bridge, "render", {}, kLongWait, kReaperNoAnswerText, 10ms);
            else bridge_call(bridge, "render", {}, kLongWait, kReaperNoAnswerText, 10ms, stop.get_token());
            ADD_FAILURE() << "answered by nobody";
        } catch (const Error& e) {
            EXPECT_EQ(e.text(), "Tolvane is shutting down");
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, kLongWait);
        // The fake is ended before the folder is looked at. Where the stop came before the call
        // there is no fake, and the reset does nothing.
        script.reset();
        EXPECT_TRUE(fs::is_empty(bridge / "commands"));
    }
}

TEST(BridgeCall, BadArgumentNameWritesNothing) {
    testing::TempDir dir("bridge-bad-name");
    const fs::path bridge = dir / "bridge";
    // The first argument is valid and the second is not. All names must pass before a command is
    // written, or a script could act on half a request. The check below needs the commands folder
    // to exist, so the call has made it by then.
    EXPECT_THROW(bridge_call(bridge, "insert_media", {{"path", "x"}, {"file-name", "y"}}, 1s), Error);
    EXPECT_TRUE(fs::is_empty(bridge / "commands"));
}

}  // namespace
}  // namespace tolvane
