// The Pro Tools client and command driver against the fake scripting
// service: registration, the statuses of a reply, task polling, and what
// happens to the connection when calls fail.
#include "core/connect/ptsl/ptsl_driver.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/json.h"
#include "core/connect/ptsl/ptsl_catalogue.h"
#include "tests/support/fake_protools.h"

using namespace tolvane;
using namespace tolvane::ptsl;
using namespace std::chrono_literals;
using tolvane::testing::FakeProTools;
using tolvane::testing::FakeReply;

namespace {

// gRPC's own code for UNAVAILABLE, used below for a call that ends with an error status and no
// reply message.
constexpr int kGrpcUnavailable = 14;

// Turns both outcomes of a command into one string to compare: the text of the Error thrown, or
// "(no failure)". The value of a successful reply is dropped, so tests that need it call
// ptsl_run_command themselves. An exception that isn't an Error passes through and fails the test.
std::string failure_text(PtslClient& client, std::int32_t command, const PtslJson& body = nullptr) {
    try {
        ptsl_run_command(body, client, command);
    } catch (const Error& e) {
        return e.text();
    }
    return "(no failure)";
}

// GoogleTest builds this fixture anew for each TEST_F, so every such test starts with an
// unregistered client and a fake whose first registration hands out "session-1".
class PtslDriver : public ::testing::Test {
protected:
    // The fake must be declared before the client: the client's initializer reads fake.address(),
    // and because members are destroyed in reverse order the client is gone before its server.
    FakeProTools fake;
    PtslClient client{fake.address(), tolvane::testing::test_ptsl_timings()};
};

}  // namespace

TEST_F(PtslDriver, FirstCommandRegistersAndLaterOnesCarryTheSessionId) {
    // answer() sets a standing reply that serves both calls below, whereas queue(), used in later
    // tests, lines up replies that are used up one by one.
    fake.answer(cmd::kSessionName, FakeReply::done(R"({"session_name":"Song"})"));
    EXPECT_EQ(ptsl_run_command(nullptr, client, cmd::kSessionName), (PtslJson{{"session_name", "Song"}}));
    EXPECT_EQ(ptsl_run_command(nullptr, client, cmd::kSessionName), (PtslJson{{"session_name", "Song"}}));

    const auto seen = fake.requests();
    // One registration and two commands. Registering again for the second command would make it
    // four.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].command, cmd::kRegister);
    EXPECT_EQ(seen[0].body, R"({"application_name":"Tolvane","company_name":"Tolvane"})");
    // The registration can carry no id, since its own reply is what brings one.
    EXPECT_EQ(seen[0].session_id, "");
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(seen[i].command, cmd::kSessionName);
        EXPECT_EQ(seen[i].session_id, "session-1");
        EXPECT_EQ(seen[i].body, "") << "a null body sends no text at all";
        EXPECT_EQ(seen[i].version, 5);
    }
    EXPECT_EQ(client.session_id, "session-1");
}

TEST_F(PtslDriver, RegistrationAndTheUnregisteredIdsGoWithoutRegistering) {
    for (int command : {cmd::kRegister, cmd::kUnregisteredPassage}) {
        ptsl_run_command(nullptr, client, command);
    }
    // Had either command needed a registration first, an extra kRegister would stand in this list.
    EXPECT_EQ(fake.commands(), (std::vector<int>{cmd::kRegister, cmd::kUnregisteredPassage}));
    // Sending kRegister as an ordinary command doesn't register the client: only the registration
    // the driver makes by itself fills session_id.
    EXPECT_EQ(client.session_id, "");
}

TEST_F(PtslDriver, ARegistrationNeedsASessionIdTextWhateverItsStatus) {
    struct Case {
        const char* what;
        FakeReply reply;
        bool registers;
        std::string text;  // the refusal
    };
    // The second argument of done() is the header's status. The id is accepted here although
    // status 4 means failure for an ordinary command.
    FakeReply id_with_failed_status = FakeReply::done(R"({"session_id":"s"})", 4);
    FakeReply id_without_header = FakeReply::without_header(R"({"session_id":"s"})");
    FakeReply refused_with_message = FakeReply::failed("Not allowed");
    // failed() gives status 4. Overwriting it with 3 shows that the message in the error JSON is
    // used whatever the status says.
    refused_with_message.header->status = 3;
    const Case cases[] = {
        {"a session id text with status 4", id_with_failed_status, true, ""},
        {"a session id text without header", id_without_header, true, ""},
        {"a number, status 3", FakeReply::done(R"({"session_id":12})"), false, "Pro Tools refused the connection"},
        {"an empty text", FakeReply::done(R"({"session_id":""})"), false, "Pro Tools refused the connection"},
        {"no body", FakeReply::done(""), false, "Pro Tools refused the connection"},
        {"the error's message, status 3", refused_with_message, false, "Not allowed"},
        {"an empty error message", FakeReply::failed(""), false, ""},
    };
    // Each case needs its own server and client, because a client that one case had registered
    // would not ask again and would never see the next case's reply.
    for (const auto& c : cases) {
        FakeProTools server;
        PtslClient fresh(server.address(), tolvane::testing::test_ptsl_timings());
        server.answer(cmd::kRegister, c.reply);
        // kSave only sets things going: the driver registers before it, and the failure text is
        // that of the registration.
        const std::string text = failure_text(fresh, cmd::kSave);
        if (c.registers) {
            EXPECT_EQ(text, "(no failure)") << c.what;
            EXPECT_EQ(fresh.session_id, "s") << c.what;
            EXPECT_EQ(server.count(cmd::kSave), 1u) << c.what;
            continue;
        }
        // A refused registration gives the bare message, "Not allowed", without the "Pro Tools: "
        // that failed commands get. An empty message stays empty and does not fall back to "Pro
        // Tools refused the connection".
        EXPECT_EQ(text, c.text) << c.what;
        EXPECT_EQ(fresh.session_id, "") << c.what;
        // The command itself must not go out once its registration was refused.
        EXPECT_EQ(server.count(cmd::kSave), 0u) << c.what;
        // Nothing records the refusal: the next call registers again.
        failure_text(fresh, cmd::kSave);
        EXPECT_EQ(server.count(cmd::kRegister), 2u) << c.what;
    }
}

TEST_F(PtslDriver, EveryStatusOfAReplyToACommand) {
    // A running task (status 1) with an empty id leaves nothing to poll for. The body is filled in
    // so that the expected null proves it is ignored, not merely absent.
    FakeReply task_without_id = FakeReply::task("", 1);
    task_without_id.body = R"({"ignored":true})";
    // Status 4 with no error JSON, which leads to the general text "the command failed".
    FakeReply failed_without_error = FakeReply::done("", 4);
    struct Case {
        const char* what;
        FakeReply reply;
        std::string text;  // "(no failure)" with `value`
        PtslJson value;
    };
    // Statuses 3 and 6 return the body, 4 reports the error's message, and the other statuses here
    // are named by number. A reply without a header is handled as status -1, so its body is not
    // returned even though it is good JSON.
    const Case cases[] = {
        {"status 3 gives the body", FakeReply::done(R"({"a":1})"), "(no failure)", PtslJson{{"a", 1}}},
        {"status 6 counts as done", FakeReply::done(R"([1])", 6), "(no failure)", PtslJson::array({1})},
        {"an unparsable body is null", FakeReply::done("{oops"), "(no failure)", nullptr},
        {"a running task without id is null", task_without_id, "(no failure)", nullptr},
        {"status 4 with a message", FakeReply::failed("Session is busy"), "Pro Tools: Session is busy", nullptr},
        {"status 4 with an empty message", FakeReply::failed(""), "Pro Tools: ", nullptr},
        {"status 4 without error JSON", failed_without_error, "Pro Tools: the command failed", nullptr},
        {"status 5 to a command", FakeReply::done("", 5), "Pro Tools returned status 5", nullptr},
        {"status 7", FakeReply::done("", 7), "Pro Tools returned status 7", nullptr},
        {"a negative status", FakeReply::done("", -2), "Pro Tools returned status -2", nullptr},
        {"no header", FakeReply::without_header(R"({"a":1})"), "Pro Tools returned status -1", nullptr},
    };
    // All cases share one client and replace the same standing reply. Only the first case
    // registers, and the count after the loop depends on that.
    for (const auto& c : cases) {
        fake.answer(cmd::kSessionPath, c.reply);
        std::string text = "(no failure)";
        // Stays null when the call throws, which is why the failing cases list nullptr as their
        // value.
        PtslJson value;
        try {
            value = ptsl_run_command(nullptr, client, cmd::kSessionPath);
        } catch (const Error& e) {
            text = e.text();
        }
        EXPECT_EQ(text, c.text) << c.what;
        EXPECT_EQ(value, c.value) << c.what;
    }
    EXPECT_EQ(fake.count(cmd::kTaskStatus), 0u) << "a task without id is not polled";
    EXPECT_EQ(fake.registrations(), 1) << "the driver's own failures keep the registration";
}

TEST_F(PtslDriver, ATaskIsPolledUntilItsStatusEndsIt) {
    struct Case {
        const char* what;
        std::vector<FakeReply> polls;
        std::string text;  // "(no failure)" when the last poll's body comes back
    };
    // done() without a second argument has status 3 in its header. The body has no "status"
    // member, so the driver falls back to the header and finds the task done.
    FakeReply header_done = FakeReply::done(R"({"other":1})");
    // With neither a "status" member nor a header there is nothing to show success, and the task
    // counts as failed.
    FakeReply no_status_no_header = FakeReply::without_header(R"({"other":1})");
    // 4294967299 is 2^32 + 3, so its low 32 bits give 3, done. 3.0 equals 3 but is not a JSON
    // integer, so it fails. Texts lose their "TStatus_" prefix even when it is doubled, and the
    // rest must match exactly: "Completed" is done, "completed" is a failure.
    const Case cases[] = {
        {"numbers, running then done",
         {FakeReply::done(R"({"status":0})"), FakeReply::done(R"({"status":2})"),
          FakeReply::done(R"({"status":3,"x":1})")},
         "(no failure)"},
        {"6 is done", {FakeReply::done(R"({"status":6})")}, "(no failure)"},
        {"texts with and without prefixes",
         {FakeReply::done(R"({"status":"TStatus_Queued"})"), FakeReply::done(R"({"status":"Pending"})"),
          FakeReply::done(R"({"status":"TStatus_TStatus_InProgress"})"),
          FakeReply::done(R"({"status":"TStatus_Completed"})")},
         "(no failure)"},
        {"completed with a bad response",
         {FakeReply::done(R"({"status":"CompletedWithBadResponse"})")},
         "(no failure)"},
        {"no status member: the header says", {header_done}, "(no failure)"},
        {"an integer cut to 32 bits", {FakeReply::done(R"({"status":4294967299})")}, "(no failure)"},
        {"4 failed", {FakeReply::done(R"({"status":4})")}, "Pro Tools: the task failed"},
        {"7 failed", {FakeReply::done(R"({"status":7})")}, "Pro Tools: the task failed"},
        {"a fraction is failed", {FakeReply::done(R"({"status":3.0})")}, "Pro Tools: the task failed"},
        {"an unknown text", {FakeReply::done(R"({"status":"TStatus_Done"})")}, "Pro Tools: the task failed"},
        {"a text in another case", {FakeReply::done(R"({"status":"completed"})")}, "Pro Tools: the task failed"},
        {"no status and no header", {no_status_no_header}, "Pro Tools: the task failed"},
        {"waiting for a dialog",
         {FakeReply::done(R"({"status":1})"), FakeReply::done(R"({"status":5})")},
         "Pro Tools is waiting for you: answer the dialog in Pro Tools, then try again"},
    };
    for (const auto& c : cases) {
        // The counts and the loop over requests below are about this case only, so what earlier
        // cases sent has to go.
        fake.clear_requests();
        fake.answer(cmd::kImport, FakeReply::task("task-7", 1));
        // The queue holds just as many polls as the driver should make. The first case has
        // statuses 0, 2 and 3: the first two keep it polling and the third ends it.
        fake.queue(cmd::kTaskStatus, c.polls);
        std::string text = "(no failure)";
        PtslJson value;
        try {
            value = ptsl_run_command(import_body({"/a.wav"}), client, cmd::kImport);
        } catch (const Error& e) {
            text = e.text();
        }
        EXPECT_EQ(text, c.text) << c.what;
        // Fewer polls would mean the driver stopped too early, more that it went on after a final
        // status.
        EXPECT_EQ(fake.count(cmd::kTaskStatus), c.polls.size()) << c.what;
        if (text == "(no failure)") {
            // The caller gets the poll's body as it is, "status" member included:
            // {"status":3,"x":1} in the first case.
            EXPECT_EQ(value, parse_reply_json(c.polls.back().body)) << c.what << ": the last poll's whole body";
        }
        // Every poll names the task by the id from the import's reply. The session is still
        // "session-1" in the last cases, so a failed task or a waiting dialog does not cost the
        // registration.
        for (const auto& seen : fake.requests()) {
            if (seen.command != cmd::kTaskStatus) continue;
            EXPECT_EQ(seen.body, R"({"task_id":"task-7"})") << c.what;
            EXPECT_EQ(seen.session_id, "session-1") << c.what;
        }
    }
}

TEST_F(PtslDriver, PollsWaitTheirIntervalBeforeEveryRequest) {
    // Timings are read when a command runs, so changing them on a finished client takes effect at
    // the next call.
    client.timings.task_poll_interval = 40ms;
    fake.answer(cmd::kSave, FakeReply::task("t"));
    fake.queue(cmd::kTaskStatus, {FakeReply::done(R"({"status":1})"), FakeReply::done(R"({"status":3})")});
    ptsl_run_command(nullptr, client, cmd::kSave);
    const auto seen = fake.requests();
    // The order is asserted first because the indexes below rely on it: 1 is the save, 2 and 3 are
    // the polls.
    ASSERT_EQ(fake.commands(), (std::vector<int>{cmd::kRegister, cmd::kSave, cmd::kTaskStatus, cmd::kTaskStatus}));
    // The wait comes before the first poll too, not just between polls. Only lower bounds are
    // checked, so a slow machine can't fail the test.
    EXPECT_GE(seen[2].at - seen[1].at, 40ms);
    EXPECT_GE(seen[3].at - seen[2].at, 40ms);
}

TEST_F(PtslDriver, ATaskStillRunningPastTheLimitIsGivenUp) {
    // 30 ms stands in for the real limit. The failure text is fixed and still speaks of an hour.
    client.timings.task_poll_limit = 30ms;
    client.timings.task_poll_interval = 1ms;
    fake.answer(cmd::kSave, FakeReply::task("t"));
    // A standing reply, not a queue, so the task never finishes however many polls fit into the
    // limit.
    fake.answer(cmd::kTaskStatus, FakeReply::done(R"({"status":"InProgress"})"));
    EXPECT_EQ(failure_text(client, cmd::kSave), "Pro Tools: still running after an hour; check Pro Tools");
    // How many polls fit into 30 ms depends on the machine, so only the first is certain.
    EXPECT_GE(fake.count(cmd::kTaskStatus), 1u);
    EXPECT_EQ(client.session_id, "session-1") << "the task is left to Pro Tools; the client stays registered";
}

TEST_F(PtslDriver, NobodyListeningFailsAtOnceAndTheNextCallTriesAgain) {
    fake.stop();
    const std::string text = failure_text(client, cmd::kSave);
    // rfind with position 0 finds the text only at the very start, which makes it a starts-with
    // test. The port that follows is left out of the comparison.
    EXPECT_EQ(text.rfind("Pro Tools isn't listening for scripting: could not connect to 127.0.0.1:", 0), 0u) << text;
    EXPECT_FALSE(client.channel);

    // The client keeps the address it was built with, so the fake has to come back on the same
    // one.
    fake.restart();
    EXPECT_EQ(failure_text(client, cmd::kSave), "(no failure)");
    // The failed attempt left nothing half done: the next call connects, registers once and sends
    // the command once.
    EXPECT_EQ(fake.commands(), (std::vector<int>{cmd::kRegister, cmd::kSave}));
}

TEST_F(PtslDriver, AGrpcFailureDropsTheConnectionAndTheRegistration) {
    struct Case {
        const char* what;
        FakeReply reply;
        std::string text;  // the start of the failure's text
    };
    // The body alone is 4,194,304 bytes, the whole limit, so the header and length fields around
    // it push the message over.
    std::string too_big =
        tolvane::testing::reference_response_bytes(FakeReply::done(std::string(4 * 1024 * 1024, 'x')));
    // The second case reads as a header of 3 bytes (0A 03) holding a task id of 1 byte (0A 01),
    // and that byte, FF, can't occur in UTF-8. The third checks only the prefix, since the rest of
    // the text is the transport's.
    const Case cases[] = {
        {"an error status", FakeReply::grpc_failure(kGrpcUnavailable, "going away"), "Pro Tools: going away"},
        {"bytes that are not a reply", FakeReply::raw_bytes(std::string("\x0A\x03\x0A\x01\xFF", 5)),
         "Pro Tools: failed to decode Protobuf message: ResponseHeader.task_id: Response.header: invalid string value"},
        {"a reply over 4 MiB", FakeReply::raw_bytes(too_big), "Pro Tools: "},
    };
    for (const auto& c : cases) {
        FakeProTools server;
        PtslClient fresh(server.address(), tolvane::testing::test_ptsl_timings());
        // Queued, so the bad reply comes once. The second call below gets the fake's ordinary
        // answer and can succeed.
        server.queue(cmd::kSessionName, {c.reply});
        const std::string text = failure_text(fresh, cmd::kSessionName);
        EXPECT_EQ(text.rfind(c.text, 0), 0u) << c.what << ": " << text;
        // The channel and the session id go together: an id kept after the connection was dropped
        // would let the next call skip its registration.
        EXPECT_FALSE(fresh.channel) << c.what;
        EXPECT_EQ(fresh.session_id, "") << c.what;
        // The next call connects afresh and registers again.
        EXPECT_EQ(failure_text(fresh, cmd::kSessionName), "(no failure)") << c.what;
        // One registration before the failure and one after it; the fake numbers its sessions,
        // hence "session-2" below.
        EXPECT_EQ(server.registrations(), 2) << c.what;
        EXPECT_EQ(fresh.session_id, "session-2") << c.what;
    }
}

TEST_F(PtslDriver, AReplyOfExactlyFourMebibytesIsTaken) {
    // A reply message of 4,194,304 bytes: the body fills what the fields leave.
    const std::size_t overhead =
        tolvane::testing::reference_response_bytes(FakeReply::done(std::string(4'194'290, 'x'))).size() - 4'194'290;
    // The overhead includes the body's length prefix, which grows with the body. The trial length
    // of 4,194,290 lies close enough to the final one for both prefixes to take four bytes, so the
    // overhead measured there holds here.
    const std::string body(4 * 1024 * 1024 - overhead, 'x');
    // Guards the test itself: if the sum were off by a byte, the call below would not be testing
    // the limit.
    ASSERT_EQ(tolvane::testing::reference_response_bytes(FakeReply::done(body)).size(), kMaxReplyBytes);
    fake.answer(cmd::kSessionName, FakeReply::done(body));
    // A run of x is not JSON, so the value would be null. What counts is that the reply is taken
    // at all.
    EXPECT_EQ(failure_text(client, cmd::kSessionName), "(no failure)");
}

TEST_F(PtslDriver, ACallWithoutAnswerTimesOutAndIsForgotten) {
    client.timings.call_timeout = 200ms;
    // Only this command hangs. The registration before it is answered as usual, so the timeout
    // falls on the command's own call.
    fake.answer(cmd::kSessionName, FakeReply::done().hung());
    const auto started = PtslClock::now();
    const std::string text = failure_text(client, cmd::kSessionName);
    EXPECT_EQ(text.rfind("Pro Tools: ", 0), 0u) << text;
    // A generous bound that tells a 200 ms timeout from a call that never ends, without failing on
    // a busy machine.
    EXPECT_LT(PtslClock::now() - started, 5s);
    EXPECT_FALSE(client.channel);
    EXPECT_EQ(client.session_id, "");
}

TEST_F(PtslDriver, AServerThatGoesAwayMidCallFailsTheCallAndTheNextOneReconnects) {
    fake.answer(cmd::kSessionName, FakeReply::done().hung());
    // The call blocks until the server stops, so it runs on a thread of its own while this one
    // stops the fake.
    auto pending = std::async(std::launch::async, [&] { return failure_text(client, cmd::kSessionName); });
    // Without this wait the fake could stop while the client was still connecting or registering,
    // and another failure would be tested.
    ASSERT_TRUE(fake.wait_for_command(cmd::kSessionName, 1));
    fake.stop();
    // get() also waits for the other thread to finish with the client, which must happen before
    // this thread looks at client.channel.
    const std::string text = pending.get();
    EXPECT_EQ(text.rfind("Pro Tools: ", 0), 0u) << text;
    EXPECT_FALSE(client.channel);

    fake.restart();
    // Replaces the hung reply, which would otherwise hold up this call as well.
    fake.answer(cmd::kSessionName, FakeReply::done(R"({"session_name":"Back"})"));
    EXPECT_EQ(failure_text(client, cmd::kSessionName), "(no failure)");
    // The fake's count runs on across stop and restart: one registration before, one after.
    EXPECT_EQ(fake.registrations(), 2);
}

TEST_F(PtslDriver, ADeadlineEndsACallOrAPollEarly) {
    // Longer than the 5 s allowed below, so the kSave round can pass only if the deadline cuts the
    // wait between polls short.
    client.timings.task_poll_interval = 10s;
    // The two commands meet the deadline in different places: kSessionName inside a call that gets
    // no answer, kSave while waiting to poll its task.
    fake.answer(cmd::kSessionName, FakeReply::done().hung());
    fake.answer(cmd::kSave, FakeReply::task("t"));
    for (int command : {cmd::kSessionName, cmd::kSave}) {
        const auto started = PtslClock::now();
        {
            // Sets client.deadline for this block only. The inner braces end it before the check
            // that it has been put away.
            ScopedDeadline deadline(client, started + 150ms);
            EXPECT_THROW(ptsl_run_command(nullptr, client, command), DeadlinePassed) << command;
        }
        EXPECT_LT(PtslClock::now() - started, 5s) << command;
        EXPECT_FALSE(client.deadline) << "the scope puts the deadline away";
        // Gives the second command a fresh start, with a new connection and registration, whatever
        // state the first one left behind.
        client.forget_connection();
    }
}

namespace {

// A channel that says it cannot take calls.
class BrokenChannel final : public PtslChannel {
public:
    // A text means "can't take calls, and this is why"; the client puts it after "PTSL not ready:
    // ".
    std::optional<std::string> not_ready() override { return std::string("worker gone"); }
    // If a call were sent in spite of not_ready(), this failure would surface with another text
    // than the one the test expects.
    std::variant<std::string, CallFailure> unary(const std::string&, std::string_view, PtslClock::time_point) override {
        return CallFailure{"never called", false};
    }
};

}  // namespace

TEST(PtslClientReadiness, AChannelThatCannotTakeCallsIsDroppedSoTheNextCallReconnects) {
    int connections = 0;
    // The third argument replaces the way the client connects, so nothing needs to listen on the
    // address and each attempt can be counted.
    PtslClient client("127.0.0.1:31416", PtslTimings{}, [&](const PtslEndpoint&, PtslClock::time_point) {
        ++connections;
        return std::unique_ptr<PtslChannel>(std::make_unique<BrokenChannel>());
    });
    // An id left from an earlier connection, put here to show that dropping the channel clears it
    // too.
    client.session_id = "stale";
    for (int round = 1; round <= 2; ++round) {
        try {
            ptsl_send(nullptr, client, cmd::kSave);
            ADD_FAILURE() << "sent";
        } catch (const Error& e) {
            EXPECT_EQ(e.text(), "PTSL not ready: worker gone");
        }
        EXPECT_FALSE(client.channel);
        EXPECT_EQ(client.session_id, "");
        // Exactly one new connection a round: the broken channel was not kept for the second, and
        // no round tried twice.
        EXPECT_EQ(connections, round);
    }
}

TEST(PtslClientAddress, OnlyThisComputerIsAccepted) {
    struct Case {
        const char* address;
        const char* error;  // start of the failure's text; empty when accepted
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"127.0.0.1:31416", "", "127.0.0.1", 31416},
        {"127.255.1.2:1", "", "127.255.1.2", 1},
        {"localhost:9", "", "localhost", 9},
        {"LocalHost:9", "", "LocalHost", 9},
        {"[::1]:31416", "", "::1", 31416},
        {"[0:0:0:0:0:0:0:1]:5", "", "0:0:0:0:0:0:0:1", 5},
        {"127.0.0.1", "", "127.0.0.1", 80},
        {"", "invalid URI \"http://\": empty host", "", 0},
        {":31416", "invalid URI \"http://:31416\": empty host", "", 0},
        {"127.0.0.1:port", "invalid URI \"http://127.0.0.1:port\": invalid port", "", 0},
        {"127.0.0.1:70000", "invalid URI \"http://127.0.0.1:70000\": invalid port", "", 0},
        {"my host:1", "invalid URI \"http://my host:1\": invalid character in the host", "", 0},
        {"127.0.0.1:1/x", "invalid URI \"http://127.0.0.1:1/x\": expected a host and a port", "", 0},
        {"user@127.0.0.1:1", "invalid URI \"http://user@127.0.0.1:1\": expected a host and a port", "", 0},
        {"[::1", "invalid URI \"http://[::1\": unclosed IPv6 address", "", 0},
        {"192.168.1.20:31416",
         "Tolvane talks to Pro Tools only on this computer, and protools.address is "
         "192.168.1.20:31416. Set it to 127.0.0.1, [::1] or localhost with the port of Pro "
         "Tools' scripting service, then restart Tolvane.",
         "", 0},
        {"studio.local:31416", "Tolvane talks to Pro Tools only on this computer", "", 0},
        {"[::2]:1", "Tolvane talks to Pro Tools only on this computer", "", 0},
        {"[::ffff:127.0.0.1]:1", "Tolvane talks to Pro Tools only on this computer", "", 0},
        {"128.0.0.1:1", "Tolvane talks to Pro Tools only on this computer", "", 0},
        {"127.0.0.256:1", "Tolvane talks to Pro Tools only on this computer", "", 0},
        {"0.0.0.0:1", "Tolvane talks to Pro Tools only on this computer", "", 0},
    };
    for (const auto& c : cases) {
        try {
            const PtslEndpoint endpoint = parse_ptsl_address(c.address);
            // Reached only when the address was accepted, so a case that expects an error fails
            // here.
            EXPECT_STREQ(c.error, "") << c.address;
            EXPECT_EQ(endpoint.host, c.host) << c.address;
            EXPECT_EQ(endpoint.port, c.port) << c.address;
        } catch (const Error& e) {
            // Needed because every text starts with an empty one: without this check, an address
            // refused by mistake would pass the comparison below.
            EXPECT_NE(std::string(c.error), "") << c.address << ": " << e.text();
            EXPECT_EQ(e.text().rfind(c.error, 0), 0u) << c.address << ": " << e.text();
        }
    }
}

TEST(PtslClientAddress, ARefusedAddressSendsNothingAndConnectsNowhere) {
    int connections = 0;
    PtslClient client("10.0.0.5:31416", PtslTimings{}, [&](const PtslEndpoint&, PtslClock::time_point) {
        ++connections;
        return std::unique_ptr<PtslChannel>(std::make_unique<BrokenChannel>());
    });
    // Must survive, because the address is checked before the client touches its connection or its
    // id.
    client.session_id = "kept";
    // The constructor takes the address without complaint; the refusal comes with the first
    // command.
    EXPECT_THROW(ptsl_run_command(nullptr, client, cmd::kSave), Error);
    EXPECT_EQ(connections, 0);
    EXPECT_EQ(client.session_id, "kept");
}

TEST(PtslClientAddress, LocalhostReachesTheServer) {
    FakeProTools fake;
    // The other tests reach the fake by its numeric address. This one makes the client resolve the
    // name.
    PtslClient client("localhost:" + std::to_string(fake.port()), tolvane::testing::test_ptsl_timings());
    EXPECT_NO_THROW(ptsl_run_command(nullptr, client, cmd::kSave));
    EXPECT_EQ(fake.count(cmd::kSave), 1u);
}

TEST_F(PtslDriver, AProToolsThatRestartedIsRegisteredWithAgainOnce) {
    fake.answer(cmd::kSessionName, FakeReply::done(R"({"session_name":"Song"})"));
    ASSERT_EQ(failure_text(client, cmd::kSessionName), "(no failure)");
    // From here on the fake no longer knows "session-1", as a restarted Pro Tools would not, while
    // the client still holds that id.
    fake.forget_clients();
    fake.clear_requests();

    EXPECT_EQ(ptsl_run_command(nullptr, client, cmd::kSessionName), (PtslJson{{"session_name", "Song"}}));
    const auto seen = fake.requests();
    // The command refused for its old id, a new registration, and the same command again. The
    // caller sees only the last result.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].command, cmd::kSessionName);
    EXPECT_EQ(seen[0].session_id, "session-1");
    EXPECT_EQ(seen[1].command, cmd::kRegister);
    EXPECT_EQ(seen[2].command, cmd::kSessionName);
    EXPECT_EQ(seen[2].session_id, "session-2");
    EXPECT_EQ(client.session_id, "session-2");

    // A Pro Tools that keeps saying so is asked once more, not again and again.
    fake.answer(cmd::kSave, FakeReply::failed("Client is not registered"));
    fake.clear_requests();
    // The second refusal is reported like any other failed command. The message is what sets off
    // the new registration: "Session is busy", also with status 4, causes none in the status test.
    EXPECT_EQ(failure_text(client, cmd::kSave), "Pro Tools: Client is not registered");
    EXPECT_EQ(fake.commands(), (std::vector<int>{cmd::kSave, cmd::kRegister, cmd::kSave}));
}
