// The real executable as a user meets it without a display: started with an
// empty data folder, driven over HTTP, and stopped with a signal.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>

#include <regex>

#include <httplib.h>

#include "platform/shell/browser_routes.h"
#include "tests/app/event_stream.h"
#include "tests/app/raw_http.h"
#include "tests/support/tolvane_process.h"
#include "tests/fixtures/recording_opener.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/build_paths.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::BrowserAddress;
using testing::call_ipc;
using testing::EventStream;
using testing::RawConnection;
using testing::request_head;

// The longest a test waits for the first output line of a started host. The exit wait below is
// built on it, so it comes to 30 s, and raising this value lengthens both.
constexpr auto kHostStartWait = 20s;
// A process the test starts and expects to end: the wait covers its start
// (a large instrumented build spends seconds loading on a busy machine)
// and what it does before it ends (a second launch tries for seconds to
// reach the first).
constexpr auto kExitWait = kHostStartWait + 10s;
// How long a test waits for an answer that should come at once.
constexpr auto kHostAnswerWait = 20s;
// How long the host may take to notice that a client left: a few of its
// looks at the stream (every second), on a busy machine.
constexpr auto kNoticeWait = 10s;

// Counts the tables the program made in its index. Every failure gives -1, so a file that cannot
// be opened or queried is not mistaken for an empty database, which gives 0. The read-only flag
// also keeps the check from creating a missing file.
int table_count(const fs::path& db_file) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return -1;
    sqlite3_stmt* stmt = nullptr;
    // SQLite keeps tables of its own, such as sqlite_sequence, under the reserved prefix, and they
    // would make the count depend on SQLite's bookkeeping rather than on the schema.
    sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'", -1,
                       &stmt, nullptr);
    int count = -1;
    // If the query could not be prepared, stmt is still null: the step is skipped, count keeps its
    // -1, and finalizing a null statement does nothing.
    if (stmt && sqlite3_step(stmt) == SQLITE_ROW) count = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return count;
}

// GoogleTest builds a new fixture object for each test, so a test begins with its own home folder,
// its own launch counter and no process. Tests that need two instances start both from the same
// fixture, which makes them share that home.
class BrowserHost : public ::testing::Test {
protected:
    testing::TempDir home{"e2e"};
    // Only works out the path and creates nothing, so a test can check that the folder is absent
    // or put something else there before the first start.
    fs::path data_dir() const { return home / "app.tolvane.desktop"; }

    // Launches the program in this fixture's home and hands the process to the caller without
    // waiting for any output. With the default port 0 no fixed number is needed, so the real port
    // has to be read from the line the host prints.
    std::unique_ptr<testing::TolvaneProcess> start(std::vector<std::string> args = {"--browser", "--port", "0"},
                                                   std::map<std::string, std::optional<std::string>> env = {}) {
        // The counter goes up before it is used, so the launches of one test write to
        // stderr-1.txt, stderr-2.txt and so on. A second instance therefore never mixes its
        // messages with those of the first.
        testing::ProcessOptions options = testing::browser_host_options(
            testing::tolvane_exe(), home.path(), home / ("stderr-" + std::to_string(++launches_) + ".txt"));
        options.args = std::move(args);
        options.env["TOLVANE_TEST_COMMANDS"] = "1";
        // Applied last, so an entry given by the test replaces a default of the same name, the
        // test-command switch included.
        for (auto& [k, v] : env) options.env[k] = v;
        return std::make_unique<testing::TolvaneProcess>(options);
    }

    // Starts the host and reads its address.
    BrowserAddress start_host() {
        // Kept in the fixture rather than in a local, so the host outlives this call and the test
        // can signal it or read its error text later.
        process_ = start();
        auto line = process_->read_line(kHostStartWait);
        // A function that returns a value cannot use the ASSERT macros, which return without one.
        // A failed start is recorded here and the caller receives a default address, so the test
        // body still runs on after it.
        EXPECT_TRUE(line.has_value()) << process_->stderr_text();
        auto at = BrowserAddress::from_line(line.value_or(""));
        EXPECT_TRUE(at.has_value()) << "unexpected line: " << line.value_or("(none)");
        return at.value_or(BrowserAddress{});
    }

    // Asks the host for its window state, which the tests use to see what a user would see on
    // screen. An unanswered request or any status but 200 gives a null value, so a refusal can be
    // checked by comparing with nullptr.
    Json windows(const BrowserAddress& at) {
        httplib::Client client("127.0.0.1", at.port);
        // The key travels in the query string here, not in a header, so it is encoded to keep its
        // characters from being read as part of the URL.
        auto res = client.Get(("/shell/windows?key=" + httplib::detail::encode_query_param(at.key)).c_str());
        if (!res || res->status != 200) return nullptr;
        return parse_json_strict(res->body);
    }

    // Declared after home and so destroyed before it: the process object is gone by the time the
    // folder it works in is cleaned up.
    std::unique_ptr<testing::TolvaneProcess> process_;
    int launches_ = 0;
};

TEST_F(BrowserHost, FirstStartMakesTheDataFolderAndAnswersCommands) {
    // Has to come before the start; otherwise the folder checks below would not show that the host
    // made the folders itself.
    ASSERT_FALSE(fs::exists(data_dir()));
    BrowserAddress at = start_host();
    ASSERT_GT(at.port, 0);
    EXPECT_EQ(at.key.size(), 20u);

    EXPECT_TRUE(fs::is_directory(data_dir() / "templates"));
    EXPECT_TRUE(fs::is_directory(data_dir() / "bridge" / "reaper" / "commands"));
    EXPECT_TRUE(fs::is_directory(data_dir() / "bridge" / "reaper" / "results"));
    EXPECT_FALSE(fs::exists(data_dir() / "journal-backups"));
    // The exact number pins the schema, so a change that adds or drops a table must change it too.
    // A failed count of -1 fails here as well.
    EXPECT_EQ(table_count(data_dir() / "index.sqlite"), 12);

    auto info = call_ipc(at, "app_info");
    ASSERT_EQ(info.status, 200) << info.body;
    EXPECT_EQ(info.content_type, "application/json");
    EXPECT_EQ(info.json()["version"], "0.1.0");
    EXPECT_EQ(info.json()["platform"], "linux");
    EXPECT_EQ(info.json()["dataDir"], data_dir().string());

    // The bodies are compared as text, not as parsed values, so this pins the wire format: an
    // empty object at first, null for a command without a result, and a setting's value kept as a
    // string, "true" and not true.
    EXPECT_EQ(call_ipc(at, "get_settings").body, "{}");
    EXPECT_EQ(call_ipc(at, "set_setting", {{"key", "onboarded"}, {"value", "true"}}).body, "null");
    EXPECT_EQ(call_ipc(at, "get_settings").body, R"({"onboarded":"true"})");

    EXPECT_EQ(call_ipc(at, "list_roots").body, "[]");
    const fs::path library = home.make_dir("Music/Library");
    auto added = call_ipc(at, "add_root", {{"path", library.string()}, {"kind", "library"}});
    ASSERT_EQ(added.status, 200) << added.body;
    // The id is 1 because this is the first root in a new index.
    EXPECT_EQ(added.body, json_compact(Json{{"id", 1}, {"path", library.string()}, {"kind", "library"}}));
    EXPECT_EQ(call_ipc(at, "list_roots").json().size(), 1u);

    EventStream main_events(at, "main");
    EventStream assistant_events(at, "assistant");
    // Both streams must be known to be open before the theme changes. Without these waits the
    // event could be sent before a stream was listening, and the test would fail now and then.
    ASSERT_TRUE(main_events.wait_text(": connected"));
    ASSERT_TRUE(assistant_events.wait_text(": connected"));
    auto themed = call_ipc(at, "set_theme", {{"theme", "light"}});
    EXPECT_EQ(themed.status, 200) << themed.body;
    EXPECT_TRUE(main_events.wait_text("event: theme-changed\ndata: \"light\"\n\n")) << main_events.text();
    EXPECT_TRUE(assistant_events.wait_text("event: theme-changed\ndata: \"light\"\n\n"));
    // The change is stored as well as announced, so a later read of the settings finds it.
    EXPECT_EQ(call_ipc(at, "get_settings").json()["theme"], "light");

    // Differs from an accepted name only in its capital letter, so names are matched exactly. The
    // refusal comes as plain text, unlike the JSON of a successful answer.
    auto refused = call_ipc(at, "set_theme", {{"theme", "Light"}});
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, "Theme must be dark, light or system");
    EXPECT_TRUE(refused.content_type.starts_with("text/plain"));
    EXPECT_EQ(call_ipc(at, "no_such_command").body, "Command no_such_command not found");
}

TEST_F(BrowserHost, AWrongKeyGetsForbiddenAndRunsNothing) {
    BrowserAddress at = start_host();
    // An unrelated key, an empty one, the real key with one character added and the real key
    // without its first. The near misses would catch a comparison that looks only at the
    // beginning, the end or the length of the shorter text.
    for (const std::string& key : {std::string("wrong"), std::string(""), at.key + "x", at.key.substr(1)}) {
        auto answer = call_ipc(at, "set_setting", {{"key", "stolen"}, {"value", key}}, {}, key);
        EXPECT_EQ(answer.status, 403) << key;
    }
    httplib::Client client("127.0.0.1", at.port);
    // Here the header is left out altogether, which is a different case from a header with an
    // empty or wrong value.
    auto no_header = client.Post("/ipc/set_setting", R"({"key":"stolen","value":"x"})", "application/json");
    ASSERT_TRUE(no_header);
    EXPECT_EQ(no_header->status, 403);
    auto events = client.Get("/events?key=wrong");
    ASSERT_TRUE(events);
    EXPECT_EQ(events->status, 403);
    EXPECT_EQ(windows(BrowserAddress{at.port, "wrong"}), nullptr);
    // A 403 alone would not show that the command was held back. Settings that are still empty
    // prove that none of the refused calls stored anything.
    EXPECT_EQ(call_ipc(at, "get_settings").body, "{}");
}

TEST_F(BrowserHost, AForeignOriginOrHostGetsForbidden) {
    BrowserAddress at = start_host();
    const std::string port = std::to_string(at.port);
    // The port is part of an origin, so the same address one port higher counts as foreign.
    // Browsers send the origin null for pages without a usable one, such as sandboxed frames. The
    // last entry has the right address but lacks the port, so the Host header must match in full.
    const std::vector<testing::HttpHeaders> foreign{
        {{"Origin", "http://evil.example"}},
        {{"Origin", "http://127.0.0.1:" + std::to_string(at.port + 1)}},
        {{"Origin", "null"}},
        {{"Host", "evil.example:" + port}},
        {{"Host", "127.0.0.1"}},
    };
    // No other key is passed, unlike in the wrong-key test, so the header under test is what
    // decides each refusal.
    for (const auto& headers : foreign) {
        auto answer = call_ipc(at, "set_setting", {{"key", "stolen"}, {"value", "1"}}, headers);
        EXPECT_EQ(answer.status, 403) << headers.begin()->first << ": " << headers.begin()->second;
    }
    // The host's own origin, under either of its names, is welcome.
    EXPECT_EQ(call_ipc(at, "get_settings", {}, {{"Origin", at.origin()}}).body, "{}");
    EXPECT_EQ(call_ipc(at, "get_settings", {}, {{"Origin", "http://localhost:" + port}, {"Host", "localhost:" + port}})
                  .status,
              200);
    httplib::Client client("127.0.0.1", at.port);
    // The page itself needs no key, so the Host header is what is checked here. A browser that
    // reached this address through another name would send that name.
    auto page = client.Get("/", {{"Host", "rebound.example:" + port}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 403);
}

TEST_F(BrowserHost, ServesThePagesWithTheirPolicy) {
    BrowserAddress at = start_host();
    httplib::Client client("127.0.0.1", at.port);
    // Sent without a key: the pages are served to a plain request, while commands and event
    // streams ask for one.
    auto page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_TRUE(page->get_header_value("Content-Type").starts_with("text/html"));
    EXPECT_FALSE(page->get_header_value("Content-Security-Policy").empty());
    auto same = client.Get("/index.html");
    ASSERT_TRUE(same);
    EXPECT_EQ(same->body, page->body);
    auto missing = client.Get("/no-such-file.js");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

TEST_F(BrowserHost, ThePagesMayNotConnectToADevelopmentServer) {
    BrowserAddress at = start_host();
    httplib::Client client("127.0.0.1", at.port);
    for (const char* page : {"/", "/assistant.html"}) {
        auto served = client.Get(page);
        ASSERT_TRUE(served) << page;
        const std::string policy = served->get_header_value("Content-Security-Policy");
        // The closing semicolon belongs to the text searched for. It pins the end of the list, so
        // one more source added after the last would fail the test.
        EXPECT_NE(policy.find("connect-src 'self' ipc: http://ipc.localhost;"), std::string::npos) << policy;
        // This and the next check search the whole policy, not only the connect-src part, so the
        // text may not turn up under another directive either.
        EXPECT_EQ(policy.find("ws:"), std::string::npos) << policy;
        EXPECT_EQ(policy.find("1420"), std::string::npos) << policy;
    }
}

TEST_F(BrowserHost, AFailingTaskFailsOnlyItsOwnCall) {
    BrowserAddress at = start_host();
    auto fault = call_ipc(at, "test_fail", {{"kind", "fault"}});
    EXPECT_EQ(fault.status, 400);
    // The task number differs from run to run, so a pattern takes its place. The match must cover
    // the entire body, which rules out extra words before or after the sentence.
    EXPECT_TRUE(std::regex_match(fault.body, std::regex(R"(task \d+ panicked with message "test fault")")))
        << fault.body;
    auto error = call_ipc(at, "test_fail", {{"kind", "error"}});
    EXPECT_EQ(error.body, "test failure");
    EXPECT_EQ(call_ipc(at, "app_info").status, 200);
}

TEST_F(BrowserHost, ALibrarysOwnWordsNeverReachTheAnswer) {
    BrowserAddress at = start_host();
    const std::string memory = "Tolvane ran out of memory. Close other programs or choose less at once, and try again.";
    const std::string internal =
        "Something went wrong inside Tolvane, so this was stopped. Try again; if it keeps happening, please report it.";
    // The same failures are raised through two commands, and both must give the same fixed
    // sentences, so the wording cannot depend on which of them failed.
    for (const char* command : {"test_fail", "test_fail_now"}) {
        SCOPED_TRACE(command);
        auto out_of_memory = call_ipc(at, command, {{"kind", "memory"}});
        EXPECT_EQ(out_of_memory.status, 400);
        EXPECT_EQ(out_of_memory.body, memory);
        auto range = call_ipc(at, command, {{"kind", "range"}});
        EXPECT_EQ(range.body, internal);
    }
    // The library's words go to the error stream, for whoever looks into it.
    EXPECT_NE(process_->stderr_text().find("tolvane: test_fail: std::bad_alloc"), std::string::npos)
        << process_->stderr_text();
    EXPECT_EQ(call_ipc(at, "app_info").status, 200);
}

TEST_F(BrowserHost, OpenAndRevealWithoutAPathAskToChooseOne) {
    BrowserAddress at = start_host();
    for (const char* command : {"open_path", "reveal_path"}) {
        auto answer = call_ipc(at, command, {{"path", ""}});
        EXPECT_EQ(answer.status, 400) << command;
        EXPECT_EQ(answer.body, "Choose a file or folder first.") << command;
    }
}

TEST_F(BrowserHost, PathsThatNameAnotherFileAreRefusedBeforeAnythingRuns) {
    BrowserAddress at = start_host();
    const fs::path library = home.make_dir("Library");
    // The system would read the path only up to the NUL: the library folder.
    const std::string cut = library.string() + std::string("\0/elsewhere", 11);
    const std::string sentence =
        " holds a NUL character, which no file name can hold. Choose the file or folder again.";
    // Each command that takes a path is given one with a NUL in it. For discover the first path is
    // good and the second is not, and the whole call must be refused rather than carried out for
    // the good one.
    for (const auto& [command, args] :
         std::vector<std::pair<std::string, Json>>{{"add_root", {{"path", cut}, {"kind", "library"}}},
                                                   {"discover", {{"paths", {library.string(), cut}}}},
                                                   {"open_path", {{"path", cut}}},
                                                   {"parse_session", {{"path", cut}}},
                                                   {"reveal_path", {{"path", cut}}}}) {
        auto answer = call_ipc(at, command, args);
        EXPECT_EQ(answer.status, 400) << command;
        // The opening quote is left without its partner so that one prefix fits both argument
        // names, path and paths.
        EXPECT_TRUE(answer.body.starts_with("invalid args `path")) << answer.body;
        EXPECT_NE(answer.body.find(sentence), std::string::npos) << answer.body;
    }
    // Had the path been cut at the NUL, add_root would have registered the library folder, which
    // does exist. The empty list shows that it did not.
    EXPECT_EQ(call_ipc(at, "list_roots").body, "[]");
}

TEST_F(BrowserHost, AStartWithADamagedIndexNamesItsFile) {
    // Written before the start, so the host finds an existing file that has no SQLite header.
    // Quietly making a new index would pass over the user's damaged one; the test expects exit
    // code 1 instead.
    home.write_file("app.tolvane.desktop/index.sqlite", std::string(8192, 'x'));
    auto process = start();
    EXPECT_EQ(process->wait_exit(kExitWait), 1);
    EXPECT_EQ(process->stderr_text(), "Failed to setup app: opening index " + (data_dir() / "index.sqlite").string() +
                                          ": file is not a database\n");
}

TEST_F(BrowserHost, AnExitRequestWhileBusyWaitsThenEndsWithZero) {
    BrowserAddress at = start_host();
    // Puts the host into a busy state that lasts until the release call further down. The two
    // answers, 1 here and 0 there, confirm that the state was entered and left.
    EXPECT_EQ(call_ipc(at, "test_hold_busy").body, "1");
    process_->signal(SIGTERM);
    // An empty result means that the process had not ended within the time given. The wait is
    // short because the test spends it in full whenever the host behaves as expected.
    EXPECT_EQ(process_->wait_exit(1s), std::nullopt);  // still busy: it waits
    // Every window is hidden while it waits, and commands are still answered.
    Json state = windows(at);
    ASSERT_TRUE(state.is_object());
    for (const auto& w : state["windows"]) EXPECT_EQ(w["visible"], false) << w["label"];
    process_->signal(SIGINT);  // a second request changes nothing
    EXPECT_EQ(process_->wait_exit(500ms), std::nullopt);
    EXPECT_EQ(call_ipc(at, "test_release_busy").body, "0");
    // No further signal is sent after the release, so the exit comes from the request that was
    // already pending.
    EXPECT_EQ(process_->wait_exit(kExitWait), 0) << process_->stderr_text();
}

TEST_F(BrowserHost, AnExitRequestWithNothingBusyEndsAtOnce) {
    BrowserAddress at = start_host();
    // An answered command shows that the host is fully up, so the signal meets a running program
    // and not one still starting.
    ASSERT_EQ(call_ipc(at, "app_info").status, 200);
    process_->signal(SIGINT);
    EXPECT_EQ(process_->wait_exit(kExitWait), 0);
}

TEST_F(BrowserHost, ClosingTheMainWindowEndsTheProgram) {
    BrowserAddress at = start_host();
    httplib::Client client("127.0.0.1", at.port);
    auto closed = client.Post("/shell/window-event", {{"Tolvane-Key", at.key}},
                              R"({"window":"assistant","event":"close-requested"})", "application/json");
    ASSERT_TRUE(closed);
    // The answer tells the window that its close was prevented, which is why the program must
    // still be running after the short wait below.
    EXPECT_EQ(closed->body, R"({"closePrevented":true})");
    EXPECT_EQ(process_->wait_exit(500ms), std::nullopt);  // the assistant only hides
    closed = client.Post("/shell/window-event", {{"Tolvane-Key", at.key}},
                         R"({"window":"main","event":"close-requested"})", "application/json");
    ASSERT_TRUE(closed);
    EXPECT_EQ(process_->wait_exit(kExitWait), 0);
}

TEST_F(BrowserHost, ASecondLaunchRaisesTheFirstAndLearnsItsAddress) {
    BrowserAddress at = start_host();
    // Shares the home folder with the first instance, which is how it finds it. It is kept in a
    // local so that process_ still refers to the first.
    auto second = start();
    auto line = second->read_line(kHostStartWait);
    ASSERT_TRUE(line.has_value()) << second->stderr_text();
    auto relayed = BrowserAddress::from_line(*line);
    ASSERT_TRUE(relayed.has_value()) << *line;
    // Port and key both equal those of the first, so the line is the first instance's address
    // passed on, not that of a second server.
    EXPECT_EQ(relayed->port, at.port);
    EXPECT_EQ(relayed->key, at.key);
    EXPECT_EQ(second->wait_exit(kExitWait), 0);
    Json state = windows(at);
    std::vector<std::string> requests;
    for (const auto& r : state["requests"]) {
        if (r["window"] == "shell") continue;  // the shortcut registered at start
        requests.push_back(r["window"].get<std::string>() + " " + r["request"].get<std::string>());
    }
    // The order is compared too: the main window is restored, shown and focused, and then the
    // assistant is hidden.
    const std::vector<std::string> expected{"main unminimize", "main show", "main set-focus", "assistant hide"};
    EXPECT_EQ(requests, expected);
}

TEST_F(BrowserHost, ASecondLaunchThatCannotReachTheFirstSaysSoAndEnds) {
    BrowserAddress at = start_host();
    // Something cleared the run-time folder: the first instance still holds
    // its claim, but its socket is gone.
    for (const auto& entry : fs::directory_iterator(home / "run")) {
        if (entry.path().extension() == ".sock") fs::remove(entry.path());
    }
    auto second = start();
    EXPECT_EQ(second->wait_exit(kExitWait), 1);
    // Read after the process has ended, so a missing line means that it never printed an address,
    // not that it was slow.
    EXPECT_EQ(second->read_line(100ms), std::nullopt);
    EXPECT_TRUE(second->stderr_text().starts_with("error while building Tolvane: reaching the running Tolvane: "))
        << second->stderr_text();
    EXPECT_EQ(call_ipc(at, "app_info").status, 200);  // the first goes on
}

TEST_F(BrowserHost, WithoutABrowserOrADisplayItSaysWhatToDo) {
    // The empty argument list replaces the default one, so the program starts without --browser,
    // and both display variables are overridden whatever the machine running the test has set.
    auto headless = start({}, {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
    // Exit code 2 marks a start that was asked for wrongly, here and in the two cases below; the
    // tests of starts that fail along the way expect 1.
    EXPECT_EQ(headless->wait_exit(kExitWait), 2);
    EXPECT_NE(headless->stderr_text().find("no display"), std::string::npos) << headless->stderr_text();
    EXPECT_NE(headless->stderr_text().find("--browser"), std::string::npos);
    // The program gives up before it opens the index, so a launch that could not show anything
    // leaves no database behind.
    EXPECT_FALSE(fs::exists(data_dir() / "index.sqlite"));

    auto with_display = start({}, {{"DISPLAY", ":99"}});
    EXPECT_EQ(with_display->wait_exit(kExitWait), 2);
    EXPECT_NE(with_display->stderr_text().find("--browser"), std::string::npos);

    // The highest TCP port is 65535, so 70000 must be refused by name and not wrapped into a
    // smaller number: cut to 16 bits it would become 4464.
    auto bad_port = start({"--browser", "--port", "70000"});
    EXPECT_EQ(bad_port->wait_exit(kExitWait), 2);
    EXPECT_NE(bad_port->stderr_text().find("--port"), std::string::npos);
}

TEST_F(BrowserHost, AStartThatCannotMakeItsDataFolderFails) {
    // A regular file already holds the name, so the folder cannot be created, whatever rights the
    // user running the test has.
    home.write_file("app.tolvane.desktop", "a file where the data folder should be");
    auto process = start();
    EXPECT_EQ(process->wait_exit(kExitWait), 1);
    EXPECT_EQ(process->read_line(100ms), std::nullopt);  // no address was printed
    EXPECT_TRUE(process->stderr_text().starts_with("Failed to setup app: ")) << process->stderr_text();
}

TEST_F(BrowserHost, OpenAndRevealStartTheDesktopsProgramWithThePathAsIs) {
    // A desktop whose only program for folders and text files writes what
    // it was given into a file.
    const testing::RecordingOpener opener(home, home.path(), home / "config", {"inode/directory", "text/plain"});
    // The name holds spaces, a command substitution, a semicolon and quotes. If a shell ever read
    // it, it would be split up or would create a file called pwned, which the end of the test
    // looks for in both likely places.
    const fs::path folder = home.make_dir("a folder $(touch pwned); 'quoted'");
    const fs::path file = home.write_file(folder / "take 1.txt", "x");
    // These variables steer the lookup of programs to the recorder set up above, so no real
    // desktop program opens on the machine running the test.
    process_ = start({"--browser", "--port", "0"}, {{"XDG_CONFIG_HOME", (home / "config").string()},
                                                    {"XDG_DATA_DIRS", home.path().string()},
                                                    {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                                                    {"DISPLAY", std::nullopt},
                                                    {"WAYLAND_DISPLAY", std::nullopt}});
    auto at = BrowserAddress::from_line(process_->read_line(kHostStartWait).value_or(""));
    ASSERT_TRUE(at.has_value()) << process_->stderr_text();

    EXPECT_EQ(call_ipc(*at, "open_path", {{"path", folder.string()}}).body, "null");
    // Without a file manager on the session bus, the folder that holds the
    // item is opened instead.
    EXPECT_EQ(call_ipc(*at, "reveal_path", {{"path", file.string()}}).body, "null");
    auto missing = call_ipc(*at, "open_path", {{"path", (home / "nowhere").string()}});
    EXPECT_EQ(missing.status, 400);
    EXPECT_NE(missing.body.find("No such file or directory"), std::string::npos) << missing.body;

    // The folder is expected twice, once from open_path and once from reveal_path, which was given
    // the file inside it. The argument is the length of that text: two lines, each the folder's
    // name and a line break.
    EXPECT_EQ(opener.lines(2 * (folder.string().size() + 1)), folder.string() + "\n" + folder.string() + "\n");
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
    EXPECT_FALSE(fs::exists(home / "pwned"));
}

TEST_F(BrowserHost, ATakenPortIsReportedAndNothingIsServed) {
    // Stays alive to the end of the test, so the port is still taken while the host tries to
    // listen on it.
    httplib::Server holder;  // another program already listens there
    const int port = holder.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    auto process = start({"--browser", "--port", std::to_string(port)});
    EXPECT_EQ(process->wait_exit(kExitWait), 1);
    EXPECT_EQ(process->stderr_text(),
              "error while building Tolvane: cannot listen on 127.0.0.1:" + std::to_string(port) + "\n");
}

TEST_F(BrowserHost, AGivenFreePortIsUsed) {
    // A port that was free a moment ago: bound by the system, then released.
    int port = 0;
    {
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port is 0 and the system picks a free one during bind. getsockname then
        // writes the chosen port back into the same structure, in network byte order.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        ::close(probe);
    }
    process_ = start({"--browser", "--port", std::to_string(port)});
    auto line = process_->read_line(kHostStartWait);
    ASSERT_TRUE(line.has_value()) << process_->stderr_text();
    auto at = BrowserAddress::from_line(*line);
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(at->port, port);
    EXPECT_EQ(call_ipc(*at, "list_roots").body, "[]");
}

// Event streams, each on a connection of its own that is never read from.
std::vector<std::unique_ptr<RawConnection>> open_streams(const BrowserAddress& at, std::size_t count) {
    // The returned vector owns the connections, so the streams stay open for as long as the caller
    // keeps it. The requests are only sent here; whether the host accepted them is for the caller
    // to check.
    std::vector<std::unique_ptr<RawConnection>> streams;
    const std::string target = "/events?key=" + httplib::detail::encode_query_param(at.key) + "&window=main";
    for (std::size_t i = 0; i < count; ++i) {
        auto stream = std::make_unique<RawConnection>(at.port);
        stream->send(request_head("GET", target, at.port));
        streams.push_back(std::move(stream));
    }
    return streams;
}

// Needs the object that windows() gives on success; if the object has no such field, the count is
// 0.
std::size_t open_stream_count(const Json& state) { return state.value("eventStreams", std::size_t{0}); }

TEST_F(BrowserHost, OpenEventStreamsNeverHoldUpCommands) {
    BrowserAddress at = start_host();
    auto streams = open_streams(at, platform::kMaxEventStreams);
    // A request that was sent is not yet an open stream. Waiting for the greeting on each
    // connection makes the exact count below reliable.
    for (auto& stream : streams) ASSERT_TRUE(stream->read_until(": connected\n\n", kHostAnswerWait));

    // Every stream the host takes is open, and commands are answered beside them.
    auto info = call_ipc(at, "app_info");
    EXPECT_EQ(info.status, 200) << info.body;
    EXPECT_EQ(open_stream_count(windows(at)), platform::kMaxEventStreams);

    // One more is refused with a sentence, and nothing else is held up.
    RawConnection extra(at.port);
    // Sent while all places are taken. The refusal must arrive as a finished answer with a reason,
    // not as a connection left waiting for a place.
    extra.send(request_head("GET", "/events?key=" + httplib::detail::encode_query_param(at.key), at.port));
    EXPECT_EQ(extra.status(kHostAnswerWait), 503);
    EXPECT_TRUE(extra.read_until("Close some of its tabs and reload.", kHostAnswerWait)) << extra.received();
    EXPECT_EQ(call_ipc(at, "list_roots").body, "[]");

    // Streams whose clients left are noticed within moments, not at the next
    // keep-alive, and their places are free again.
    for (std::size_t i = 0; i < 28; ++i) streams[i]->close();
    const auto deadline = std::chrono::steady_clock::now() + kNoticeWait;
    // Asks again every 50 ms until the places are free or the time is up. The loop ends quietly in
    // both cases, and the check after it tells them apart.
    while (open_stream_count(windows(at)) > platform::kMaxEventStreams - 28 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(open_stream_count(windows(at)), platform::kMaxEventStreams - 28);
    // Takes one of the places just freed, which would have been refused with 503 a moment ago.
    EventStream again(at);
    EXPECT_TRUE(again.connected());
    EXPECT_EQ(call_ipc(at, "set_theme", {{"theme", "dark"}}).status, 200);
    EXPECT_TRUE(again.wait_text("event: theme-changed\ndata: \"dark\""));
    // The oldest surviving kind of stream, one that sat unread through all of the above, must
    // still receive new events.
    EXPECT_TRUE(streams.back()->read_until("event: theme-changed", kHostAnswerWait));
}

TEST_F(BrowserHost, KeyOriginAndHostAreCheckedBeforeTheBodyIsRead) {
    BrowserAddress at = start_host();
    // Bodies announced and never sent: the headers alone decide.
    struct Case {
        std::string headers;
        int status;
        std::string body;
    };
    const std::string key = "Tolvane-Key: " + at.key + "\r\n";
    // The first three announce 256 MiB, far above the 16 MiB limit, yet must get 403 and not 413:
    // the key and the origin are checked before the size. The last has the right key and is one
    // byte over the limit, so there the size decides.
    const Case cases[] = {
        {"Tolvane-Key: wrong\r\nContent-Length: 268435456\r\n", 403, "Forbidden"},
        {"Content-Length: 268435456\r\n", 403, "Forbidden"},
        {key + "Origin: http://evil.example\r\nContent-Length: 268435456\r\n", 403, "Forbidden"},
        {key + "Content-Length: " + std::to_string(platform::kMaxRequestBody + 1) + "\r\n", 413,
         "This request is too large: Tolvane takes at most 16 MiB at once."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headers);
        RawConnection connection(at.port);
        connection.send(request_head("POST", "/ipc/set_setting", at.port, c.headers));
        EXPECT_EQ(connection.status(kHostAnswerWait), c.status) << connection.received();
        EXPECT_TRUE(connection.read_until(c.body, kHostAnswerWait)) << connection.received();
    }

    // A body sent in chunks, which announce no length, is cut off at the
    // limit: 16 chunks of 1 MiB fill it, one byte more is refused.
    RawConnection chunked(at.port);
    chunked.send(request_head("POST", "/ipc/set_setting", at.port, key + "Transfer-Encoding: chunked\r\n"));
    // A chunk's length is written in hexadecimal, so 100000 stands for the same 0x100000, or
    // 1048576, bytes that follow it.
    const std::string chunk = "100000\r\n" + std::string(0x100000, 'x') + "\r\n";
    for (int i = 0; i < 16; ++i) chunked.send(chunk);
    // Sixteen chunks make 16777216 bytes, exactly the limit, and this one brings the total to
    // 16777217. The zero-length chunk then ends the body properly, so the refusal is due to size
    // and not to a broken request.
    chunked.send("1\r\nx\r\n0\r\n\r\n");
    EXPECT_EQ(chunked.status(kHostAnswerWait), 413) << chunked.received().substr(0, 200);

    // A body that does not ask for a key is refused without being read, too.
    RawConnection elsewhere(at.port);
    elsewhere.send(request_head("POST", "/", at.port, "Transfer-Encoding: chunked\r\n"));
    EXPECT_EQ(elsewhere.status(kHostAnswerWait), 404);

    // Up to the limit, the arguments are taken.
    const std::string value(platform::kMaxRequestBody - 1024, 'v');
    auto stored = call_ipc(at, "set_setting", {{"key", "big"}, {"value", value}});
    EXPECT_EQ(stored.status, 200) << stored.body.substr(0, 200);
    EXPECT_EQ(call_ipc(at, "get_settings").json()["big"].get<std::string>().size(), value.size());
}

TEST_F(BrowserHost, TheShellsBuiltInCallsAreRefused) {
    BrowserAddress at = start_host();
    // The page's adapter writes the name as a URI component.
    for (const std::string name : {"plugin:dialog|open", "plugin:window|set_size", "plugin:event|listen"}) {
        httplib::Client client("127.0.0.1", at.port);
        // Encoding turns characters such as the bar into percent codes. The refusal must quote the
        // plain name, which shows that the host decodes it before looking it up.
        auto answer = client.Post(("/ipc/" + httplib::detail::encode_query_param(name)).c_str(),
                                  {{"Tolvane-Key", at.key}}, "{}", "application/json");
        ASSERT_TRUE(answer) << name;
        EXPECT_EQ(answer->status, 400) << name;
        EXPECT_EQ(answer->body, "Command " + name + " not allowed by ACL");
    }
}

TEST_F(BrowserHost, ListensWithRoomForABurstOfConnections) {
    BrowserAddress at = start_host();
    // The listening socket's backlog, as the system reports it.
    const std::string command = "ss -Hltn 'sport = :" + std::to_string(at.port) + "' 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    ASSERT_TRUE(read) << "ss reported nothing for port " << at.port;
    std::istringstream fields(line);
    std::string state;
    std::size_t queued = 0;
    std::size_t backlog = 0;
    // For a listening socket ss prints the state, then the connections waiting to be accepted,
    // then the backlog.
    fields >> state >> queued >> backlog;
    EXPECT_EQ(state, "LISTEN");
    // The system caps every backlog at its own limit.
    std::size_t system_cap = static_cast<std::size_t>(platform::kListenBacklog);
    std::ifstream("/proc/sys/net/core/somaxconn") >> system_cap;
    EXPECT_EQ(backlog, std::min(system_cap, static_cast<std::size_t>(platform::kListenBacklog)));
    // A floor that holds whatever the constant says: with a system limit of 100, the check above
    // would pass at 100 and this one would still fail.
    EXPECT_GE(backlog, 128u);
}

}  // namespace
}  // namespace tolvane
