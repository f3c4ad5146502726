// The dispatcher: exact names, the table of 96, synchronous and asynchronous
// answers, and failures that stay with their own call.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <stdexcept>
#include <thread>

#include "app/dispatch/command_catalogue.h"
#include "app/dispatch/dispatcher.h"
#include "tests/app/app_fixture.h"

namespace tolvane {
namespace {

using testing::call_command;

TEST(CommandCatalogue, HoldsTheNinetySixCommandsOnceEach) {
    auto catalogue = command_catalogue();
    ASSERT_EQ(catalogue.size(), 96u);
    // Duplicates collapse in the set, so 96 names from 96 entries means that no name occurs twice.
    std::set<std::string_view> names;
    std::size_t async = 0;
    for (const auto& entry : catalogue) {
        names.insert(entry.name);
        if (entry.mode == CommandMode::async) ++async;
    }
    EXPECT_EQ(names.size(), 96u);
    // With 39 asynchronous entries the other 57 are synchronous; moving a command from one mode to
    // the other changes this number.
    EXPECT_EQ(async, 39u);
    EXPECT_EQ(find_catalogue_entry("discover")->mode, CommandMode::async);
    // Every command that loads the project templates reads the user's files.
    for (const char* loads_templates : {"list_templates", "add_unit", "create_project", "organize_apply"}) {
        EXPECT_EQ(find_catalogue_entry(loads_templates)->mode, CommandMode::async) << loads_templates;
    }
    EXPECT_EQ(find_catalogue_entry("add_note")->mode, CommandMode::sync);
}

TEST(CommandTable, RefusesNamesOutsideTheCatalogueAndDoubleRegistration) {
    CommandTable table;
    auto body = [](const AppHandle&, const CommandArgs&) { return Json(nullptr); };
    // One letter short of a catalogued name: a misspelt registration fails at once instead of
    // leaving a command that nobody can reach.
    EXPECT_THROW(table.add("set_them", body), std::logic_error);
    table.add("set_theme", body);
    EXPECT_THROW(table.add("set_theme", body), std::logic_error);
    // add was given no mode, so the one found here comes from the catalogue. The refused second
    // add has left the first entry in place.
    EXPECT_EQ(table.find("set_theme")->mode, CommandMode::sync);
}

// GoogleTest builds a new fixture for each test, so each one starts with its own application and
// command table. Two tests may register the same name without meeting the double registration
// error.
class Dispatcher : public ::testing::Test {
protected:
    AppHandle app = App::create();
};

TEST_F(Dispatcher, MatchesNamesExactly) {
    app->commands().add("app_info", [](const AppHandle&, const CommandArgs&) { return Json("info"); });
    EXPECT_EQ(call_command(app, "app_info").value, "info");
    // Near misses in case, surrounding space, length and a trailing newline. The error must repeat
    // the name as it was sent, newline included, which shows that nothing was trimmed or folded on
    // the way.
    for (std::string name : {"App_info", "app_info ", " app_info", "app_inf", "app_info\n"}) {
        auto answer = call_command(app, name);
        EXPECT_FALSE(answer.ok) << name;
        EXPECT_EQ(answer.error, "Command " + name + " not found");
    }
}

TEST_F(Dispatcher, CataloguedCommandWithoutBodyIsNotFound) {
    // Its subsystem is not part of the build yet.
    auto answer = call_command(app, "organize_apply");
    // The name is in the catalogue, as the first test shows, but no body was added to this
    // application. The caller gets the same text as for an unknown name.
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, "Command organize_apply not found");
}

TEST_F(Dispatcher, SynchronousCommandAnswersBeforeDispatchReturns) {
    app->commands().add("dialog_state", [](const AppHandle&, const CommandArgs&) { return Json::object(); });
    std::optional<platform::CommandAnswer> got;
    platform::CommandCall call;
    call.name = "dialog_state";
    // The callback writes a plain local with no lock or wait. That is enough only because the
    // answer must arrive before dispatch_command returns, which the check right after the call
    // relies on.
    call.responder = platform::Responder("dialog_state", [&](platform::CommandAnswer a) { got = std::move(a); });
    ASSERT_TRUE(dispatch_command(app, call));
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(got->ok);
}

// Synchronous commands that read the index or the disk leave the calling
// (event-loop) thread at once: one held up by a writer holds up neither the
// loop nor the application's state. Those with a reserve run side by side;
// the others one at a time, in the order they came.
TEST_F(Dispatcher, SynchronousCommandsOnTheIndexLeaveTheLoop) {
    struct Case {
        const char* held;    // a synchronous command whose body waits
        const char* second;  // a synchronous command called meanwhile
        bool second_waits;   // whether the second waits for the first
    };
    const Case cases[] = {
        {"set_setting", "app_info", false},      // the state answers from the loop
        {"set_setting", "get_settings", false},  // a reserved read beside a write
        {"journal_list", "list_roots", false},   // reserved reads side by side
        {"set_setting", "add_note", true},       // writes keep their order
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.held) + " then " + c.second);
        // Three of the cases register set_setting, and a second registration in the same table
        // would throw, so each case gets its own application.
        AppHandle fresh = App::create();
        const auto caller = std::this_thread::get_id();
        std::promise<void> release;
        // A shared future can be copied into the body, and it stays ready for whoever waits on it
        // once the promise is set.
        auto released = release.get_future().share();
        std::atomic<bool> held_ended{false};
        fresh->commands().add(c.held, [&, released](const AppHandle&, const CommandArgs&) {
            released.wait();
            held_ended = true;
            return Json(std::this_thread::get_id() != caller);
        });
        // The second body answers with the flag itself, so its value tells the order: false means
        // it ran while the first was still waiting, true that the first had ended.
        fresh->commands().add(c.second, [&](const AppHandle&, const CommandArgs&) { return Json(held_ended.load()); });

        std::promise<platform::CommandAnswer> held_answer;
        platform::CommandCall call;
        call.name = c.held;
        call.responder =
            platform::Responder(c.held, [&](platform::CommandAnswer a) { held_answer.set_value(std::move(a)); });
        // Dispatch runs on a helper thread so that a dispatcher which blocks in the body shows up
        // as a timeout here instead of hanging the test on this line.
        auto dispatched = std::async(std::launch::async, [&] { return dispatch_command(fresh, call); });
        const bool returned = dispatched.wait_for(testing::kAnswerWait) == std::future_status::ready;
        EXPECT_TRUE(returned) << "the loop waited for the body";
        std::future<platform::CommandAnswer> second;
        // If dispatch is still blocked, no second call is made and the future stays empty. The
        // test then goes on to the release below, which lets the helper thread finish.
        if (returned) {
            second = std::async(std::launch::async, [&] { return call_command(fresh, c.second); });
            if (!c.second_waits) {
                ASSERT_EQ(second.wait_for(testing::kAnswerWait), std::future_status::ready);
                EXPECT_EQ(second.get().value, false);  // answered while the first still waited
            }
        }
        release.set_value();
        auto answer = held_answer.get_future().get();
        EXPECT_TRUE(answer.ok);
        EXPECT_EQ(answer.value, true);  // ran off the calling thread
        // get() empties a future, so after the early check above this one is no longer valid. What
        // remains is the case whose second command had to wait, and its answer is read only after
        // the release.
        if (second.valid()) {
            const auto later = second.get();
            if (c.second_waits) {
                EXPECT_EQ(later.value, true);  // ran after the first ended
            }
        }
    }
}

TEST_F(Dispatcher, AsynchronousCommandRunsOffTheCallingThread) {
    const auto caller = std::this_thread::get_id();
    std::promise<void> release;
    auto released = release.get_future().share();
    // The body waits for a promise that is set only after dispatch_command has returned. Were it
    // run on the calling thread, the test would never get past the dispatch.
    app->commands().add("list_projects", [caller, released](const AppHandle&, const CommandArgs&) {
        released.wait();
        return Json(std::this_thread::get_id() != caller);
    });
    std::promise<platform::CommandAnswer> answered;
    platform::CommandCall call;
    call.name = "list_projects";
    call.responder =
        platform::Responder("list_projects", [&](platform::CommandAnswer a) { answered.set_value(std::move(a)); });
    ASSERT_TRUE(dispatch_command(app, call));  // returns while the body still waits
    // Drops the test's own copy of the call while the body still waits. The answer must then come
    // through what the running command holds, and a good answer below shows that it kept its
    // responder.
    call = {};
    release.set_value();
    auto answer = answered.get_future().get();
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.value, true);
}

TEST_F(Dispatcher, AsynchronousArgumentErrorStartsNoWork) {
    std::atomic<bool> worked{false};
    app->commands().add("get_project", [&](const AppHandle&, const CommandArgs& args) {
        // Reading the argument comes before the flag is set. A null id makes text() throw, so
        // worked stays false and the error names both the argument and the command.
        args.text("id");
        worked = true;
        return Json(nullptr);
    });
    auto answer = call_command(app, "get_project", parse_json_strict(R"({"id":null})"));
    EXPECT_EQ(answer.error, "invalid args `id` for command `get_project`: invalid type: null, expected a string");
    EXPECT_FALSE(worked);
}

TEST_F(Dispatcher, FailuresStayWithTheirOwnCall) {
    // The path picks the kind of failure: a standard exception, a thrown value that is no
    // exception object, an Error with context, and a plain Error.
    app->commands().add("parse_session", [](const AppHandle&, const CommandArgs& args) -> Json {
        const auto path = args.text("path");
        if (path == "fault") throw std::out_of_range("index 7 \"past\" the end");
        if (path == "silent") throw 42;
        if (path == "error") throw Error("Cannot read x").context("reading /s.rpp");
        if (path == "message") throw Error("Project not found");
        return Json(path);
    });
    auto fault = call_command(app, "parse_session", Json{{"path", "fault"}});
    EXPECT_FALSE(fault.ok);
    // The task number varies from call to call, so only the text on either side of it is compared.
    // The quotes inside the message come back escaped.
    EXPECT_TRUE(fault.error.starts_with("task ")) << fault.error;
    EXPECT_TRUE(fault.error.ends_with(" panicked with message \"index 7 \\\"past\\\" the end\"")) << fault.error;

    auto silent = call_command(app, "parse_session", Json{{"path", "silent"}});
    // A thrown int carries no text, so the answer ends after "panicked" with no message part.
    EXPECT_TRUE(silent.error.starts_with("task ") && silent.error.ends_with(" panicked")) << silent.error;

    // An Error is an expected failure and answers with its own text, without the task wording; the
    // context stands before the cause.
    EXPECT_EQ(call_command(app, "parse_session", Json{{"path", "error"}}).error, "reading /s.rpp: Cannot read x");
    EXPECT_EQ(call_command(app, "parse_session", Json{{"path", "message"}}).error, "Project not found");
    // The command goes on working after its failures.
    EXPECT_EQ(call_command(app, "parse_session", Json{{"path", "/ok.rpp"}}).value, "/ok.rpp");
}

TEST_F(Dispatcher, TaskNumbersDifferBetweenCalls) {
    app->commands().add("daw_catalog",
                        [](const AppHandle&, const CommandArgs&) -> Json { throw std::runtime_error("boom"); });
    auto a = call_command(app, "daw_catalog").error;
    auto b = call_command(app, "daw_catalog").error;
    // Both calls fail with the same message, so the texts can differ only in the task number.
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.ends_with("panicked with message \"boom\""));
}

TEST_F(Dispatcher, SynchronousFailureAnswersItsText) {
    app->commands().add("rescan", [](const AppHandle&, const CommandArgs&) -> Json {
        throw Error("database is locked").context("loading roots");
    });
    EXPECT_EQ(call_command(app, "rescan").error, "loading roots: database is locked");
}

TEST_F(Dispatcher, ManyCallsAtOnceEachAnswerOnce) {
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    app->commands().add("session_notes", [&](const AppHandle&, const CommandArgs&) {
        const int now = ++running;
        int seen = most.load();
        // Keeps the highest count seen. A failed exchange reloads seen, and the loop ends once
        // another thread has stored as much: with now at 3 and 4 already stored, nothing is
        // written.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // Holds each body long enough for the others to start, so that their running times
        // overlap.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        --running;
        return Json::array();
    });
    std::vector<std::future<platform::CommandAnswer>> answers;
    std::atomic<int> delivered{0};
    for (int i = 0; i < 8; ++i) {
        // A promise can only be moved. The shared pointer lets the callback be copied and keeps
        // the promise alive until the answer arrives, after this loop step has ended.
        auto promise = std::make_shared<std::promise<platform::CommandAnswer>>();
        answers.push_back(promise->get_future());
        platform::CommandCall call;
        call.name = "session_notes";
        call.responder = platform::Responder("session_notes", [promise, &delivered](platform::CommandAnswer a) {
            // Counted before the promise is set, so once every future below has been read the
            // count is complete.
            ++delivered;
            promise->set_value(std::move(a));
        });
        ASSERT_TRUE(dispatch_command(app, call));
    }
    for (auto& a : answers) EXPECT_TRUE(a.get().ok);
    EXPECT_EQ(delivered.load(), 8);
    // Any overlap will do. The test does not ask that all eight run together, which would depend
    // on how many threads there are.
    EXPECT_GT(most.load(), 1);  // they ran side by side
}

TEST(Responder, AnswersExactlyOnceAndNeverLeavesTheCallerWaiting) {
    std::vector<platform::CommandAnswer> seen;
    {
        platform::Responder r("x", [&](platform::CommandAnswer a) { seen.push_back(std::move(a)); });
        r.resolve(1);
        // The first answer wins and the late one is ignored. The check stands after the block so
        // that it also covers the destructor, which must not answer again.
        r.reject("late");
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].value, 1);
    seen.clear();
    {
        // Destroyed without resolve or reject, the responder answers by itself with an error that
        // names the command.
        platform::Responder dropped("list_roots", [&](platform::CommandAnswer a) { seen.push_back(std::move(a)); });
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].error, "command list_roots ended without an answer");
}

TEST(TaskFailureText, QuotesControlCharacters) {
    auto text = task_failure_text(3, std::make_exception_ptr(std::logic_error("a\tb\\c\x01")));
    EXPECT_EQ(text, "task 3 panicked with message \"a\\tb\\\\c\\u{1}\"");
    // An empty message is treated like none at all: the text stops after "panicked" instead of
    // showing empty quotes.
    EXPECT_EQ(task_failure_text(4, std::make_exception_ptr(std::logic_error(""))), "task 4 panicked");
}

}  // namespace
}  // namespace tolvane
