// Malformed calls to every command of the table, through the real browser
// host: wrong types, NUL characters, huge numbers, deep nesting and long
// texts. However they come, the process stays up, each call is answered
// with 200 or with 400 and a sentence of the program's own, and the index
// stays sound. The command list comes from the table itself, so commands
// added later are covered as they land.
//
// Nothing is skipped: the desktop's programs cannot be started (no display,
// no session bus, no application registered for any file), every path the
// calls carry is relative or lies inside the test's own folder, and HOME
// and the XDG folders point there too.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>

#include <sqlite3.h>

#include <httplib.h>

#include "app/app.h"
#include "app/subsystems.h"
#include "base/text.h"
#include "tests/app/app_fixture.h"
#include "tests/support/tolvane_process.h"
#include "tests/fixtures/instrumented_build.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/build_paths.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::BrowserAddress;

constexpr auto kFuzzStartWait = 20s;
constexpr auto kFuzzExitWait = 60s;
constexpr std::uint32_t kSeed = 20261217;
// Each object goes to every command; the instrumented build, where a call
// with a long text takes a tenth of a second, sends the first few only.
constexpr int kObjects = testing::kInstrumentedBuild ? 16 : 300;
constexpr int kClients = 4;
// Longest answer text: messages quote long values shortened.
constexpr std::size_t kLongestAnswer = 4096;

// Every argument key of the commands, so that malformed values meet the
// arguments the bodies read.
const std::vector<std::string> kKeys{"path",    "paths",       "kind",        "id",          "name",      "theme",
                                     "key",     "value",       "route",       "mode",        "behaviour", "shortcut",
                                     "open",    "folder",      "stage",       "status",      "query",     "daw",
                                     "limit",   "body",        "tag",         "projectId",   "snapshot",  "session",
                                     "under",   "daws",        "decisions",   "allVersions", "items",     "folders",
                                     "targets", "input",       "spec",        "unitFolder",  "template",  "action",
                                     "args",    "resourceDir", "sessionPath", "userLibrary", "to",        "embedAudio",
                                     "specId",  "sources",     "note",        "stems",       "x"};

class Generator {
public:
    Generator(std::uint32_t seed, fs::path inside) : random_(seed), inside_(std::move(inside)) {}

    // One call's body: as a rule an object of a few known keys with
    // malformed values; now and then no object at all, or no JSON.
    std::string body() {
        switch (pick(12)) {
            case 0: return deep_text(pick(2) ? 600 : 20'000);
            case 1: return json_compact(value(0));
            case 2: return "{\"path\": \"unterminated";
            default: break;
        }
        Json object = Json::object();
        const int members = 1 + pick(4);
        for (int i = 0; i < members; ++i) object[kKeys[pick(kKeys.size())]] = value(0);
        return json_compact(object);
    }

private:
    int pick(std::size_t n) { return static_cast<int>(std::uniform_int_distribution<std::size_t>(0, n - 1)(random_)); }

    static std::string deep_text(int depth) {
        return "{\"path\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
    }

    Json value(int depth) {
        switch (pick(depth > 3 ? 9 : 11)) {
            case 0: return nullptr;
            case 1: return pick(2) == 0;
            case 2: return huge_number();
            case 3: return pick(2) ? -1 : 0;
            case 4: return text();
            case 5: return text();
            case 6: return text();
            case 7: return 2.5;
            case 8: return Json::object();
            case 9: {
                Json list = Json::array();
                const int n = pick(4);
                for (int i = 0; i < n; ++i) list.push_back(value(depth + 1));
                return list;
            }
            default: {
                Json object = Json::object();
                const int n = pick(3);
                for (int i = 0; i < n; ++i) object[kKeys[pick(kKeys.size())]] = value(depth + 1);
                return object;
            }
        }
    }

    Json huge_number() {
        switch (pick(5)) {
            case 0: return std::numeric_limits<std::uint64_t>::max();
            case 1: return std::numeric_limits<std::int64_t>::min();
            case 2: return 1e308;
            case 3: return -1e-308;
            default: return 4294967296.0;
        }
    }

    std::string text() {
        switch (pick(8)) {
            case 0: return "";
            case 1: return std::string("a\0b", 3);
            case 2: return (inside_ / std::string("has\0nul", 7)).string();
            case 3: return std::string(100'000 + pick(1000), 'x');
            case 4: return (inside_ / "no such folder" / std::string(3000, 'n')).string();
            case 5: return "Ünïcödé ✓ \u202e" + std::to_string(pick(1000));
            case 6: return (inside_ / "missing.rpp").string();
            default: return "relative/" + std::to_string(pick(100));
        }
    }

    std::mt19937 random_;
    fs::path inside_;
};

std::string integrity_check(const fs::path& db_file) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return "cannot open";
    std::string result;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr);
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
        result += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return result;
}

// A library's own words, which no answer may carry.
bool has_internal_text(const std::string& text) {
    for (const char* marker :
         {"std::", "[json.exception", "basic_string", "_M_", "bad_alloc", "vector::", "panicked"}) {
        if (text.find(marker) != std::string::npos) return true;
    }
    return false;
}

TEST(CommandFuzz, MalformedArgumentsToEveryCommandGetSentencesAndHarmNothing) {
    testing::TempDir home{"fuzz"};
    // The commands as the executable registers them (test commands aside).
    ::unsetenv("TOLVANE_TEST_COMMANDS");
    AppHandle table_app = App::create();
    install_subsystems(*table_app);
    const std::vector<std::string> commands = table_app->commands().names();
    testing::end_app(table_app);
    ASSERT_GT(commands.size(), 30u);

    testing::ProcessOptions options =
        testing::browser_host_options(testing::tolvane_exe(), home.path(), home / "stderr.txt");
    options.env["XDG_DATA_DIRS"] = (home / "no-applications").string();
    options.env["DISPLAY"] = std::nullopt;
    options.env["WAYLAND_DISPLAY"] = std::nullopt;
    options.env["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
    options.env["TOLVANE_TEST_COMMANDS"] = std::nullopt;
    testing::TolvaneProcess process(options);
    const auto at = BrowserAddress::from_line(process.read_line(kFuzzStartWait).value_or(""));
    ASSERT_TRUE(at.has_value()) << process.stderr_text();

    Generator generate(kSeed, home.path());
    std::vector<std::string> bodies;
    for (int i = 0; i < kObjects; ++i) bodies.push_back(generate.body());

    std::mutex mutex;
    std::vector<std::string> faults;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> calls{0};
    auto client = [&] {
        httplib::Client http("127.0.0.1", at->port);
        http.set_read_timeout(120, 0);
        for (;;) {
            const std::size_t job = next++;
            if (job >= bodies.size() * commands.size()) return;
            const std::string& command = commands[job % commands.size()];
            const std::string& body = bodies[job / commands.size()];
            auto answer = http.Post(("/ipc/" + command).c_str(), {{"Tolvane-Key", at->key}}, body, "application/json");
            ++calls;
            std::string fault;
            if (!answer) {
                fault = "no answer";
            } else if (answer->status == 400) {
                const std::string& text = answer->body;
                if (text.empty() || has_internal_text(text) || !is_valid_utf8(text) || text.size() > kLongestAnswer) {
                    fault = "400 with \"" + text.substr(0, 300) + "\"";
                }
            } else if (answer->status != 200) {
                fault = "status " + std::to_string(answer->status) + ": " + answer->body.substr(0, 300);
            }
            if (!fault.empty()) {
                std::lock_guard lock(mutex);
                faults.push_back(command + " with " + body.substr(0, 120) + ": " + fault);
            }
        }
    };
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) clients.emplace_back(client);
    for (auto& c : clients) c.join();

    EXPECT_EQ(calls.load(), bodies.size() * commands.size());
    for (std::size_t i = 0; i < std::min<std::size_t>(faults.size(), 20); ++i) ADD_FAILURE() << faults[i];
    EXPECT_TRUE(faults.empty()) << faults.size() << " faulty answers";

    // Still up and answering, and the index is sound.
    EXPECT_EQ(process.wait_exit(0ms), std::nullopt) << process.stderr_text();
    EXPECT_EQ(testing::call_ipc(*at, "app_info").status, 200);
    EXPECT_EQ(integrity_check(home / "app.tolvane.desktop" / "index.sqlite"), "ok");

    // And it still ends when asked.
    process.signal(SIGTERM);
    EXPECT_EQ(process.wait_exit(kFuzzExitWait), 0) << process.stderr_text().substr(0, 2000);
}

}  // namespace
}  // namespace tolvane
