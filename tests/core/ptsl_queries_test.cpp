// Which session Pro Tools has open, its mix sources and an import, asked of
// the fake scripting service; and the rules that read the answers.
#include "core/connect/ptsl/ptsl_queries.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "tests/support/fake_protools.h"

using namespace tolvane;
using namespace tolvane::ptsl;
using tolvane::testing::FakeProTools;
using tolvane::testing::FakeReply;

namespace {

// Scripts a fake Pro Tools service, runs the session, mix source and import queries against it,
// and compares the outcome with what the service was told to answer. A test sets a reply for a
// command, calls the query, then checks the returned value or the thrown Error, and often the
// commands and bodies the fake recorded. The client is built from the fake's address, so fake has
// to stay declared before client. Rules that read a single answer, such as transport_flags, are
// called directly with tables of raw texts.
class PtslQueries : public ::testing::Test {
protected:
    FakeProTools fake;
    PtslClient client{fake.address(), tolvane::testing::test_ptsl_timings()};

    // path_json is pasted in as raw JSON, so the caller supplies the quotes as well. A test that
    // wants one of the four answers to differ sets it again afterwards, and the later reply
    // counts.
    void open_session(const std::string& path_json) {
        fake.answer(cmd::kSessionPath, FakeReply::done(R"({"session_path":{"path":)" + path_json + "}}"));
        fake.answer(cmd::kSessionName, FakeReply::done(R"({"session_name":"Song"})"));
        fake.answer(cmd::kTransportState, FakeReply::done(R"({"current_setting":"TS_TransportPlaying"})"));
        fake.answer(cmd::kSampleRate, FakeReply::done(R"({"sample_rate":"SR_48000"})"));
    }
};

}  // namespace

TEST_F(PtslQueries, TheOpenSessionFromFourQuestions) {
    open_session(R"("/Music/Song/Song.ptx")");
    auto answer = ptsl_current_session(client);
    ASSERT_TRUE(std::holds_alternative<ProToolsSession>(answer));
    const ProToolsSession expected{"Song", "/Music/Song/Song.ptx", true, false, 48000};
    EXPECT_EQ(std::get<ProToolsSession>(answer), expected);
    // The path comes right after the registration because its answer decides whether the other
    // three questions are asked at all.
    EXPECT_EQ(fake.commands(), (std::vector<int>{cmd::kRegister, cmd::kSessionPath, cmd::kSessionName,
                                                 cmd::kTransportState, cmd::kSampleRate}));
    for (const auto& seen : fake.requests()) {
        if (seen.command != cmd::kRegister) {
            EXPECT_EQ(seen.body, "") << seen.command;
        }
    }
}

TEST_F(PtslQueries, NoSessionOrAFailureFromThePathQuestion) {
    struct Case {
        const char* what;
        FakeReply reply;
        std::string failure;  // empty: no session
    };
    // Letter case decides here: "No Session" and "not open" mean that no session is open, while
    // "Not Open" is passed on as a failure. A successful reply without a usable path also means no
    // session.
    const Case cases[] = {
        {"No Session in capitals", FakeReply::failed("No Session is open"), ""},
        {"not open", FakeReply::failed("the session is not open"), ""},
        {"Not Open in capitals is a failure", FakeReply::failed("Session Not Open"), "Pro Tools: Session Not Open"},
        {"another failure", FakeReply::failed("busy"), "Pro Tools: busy"},
        {"an empty path", FakeReply::done(R"({"session_path":{"path":""}})"), ""},
        {"a path that is not a text", FakeReply::done(R"({"session_path":{"path":3}})"), ""},
        {"no body", FakeReply::done(""), ""},
    };
    for (const auto& c : cases) {
        fake.clear_requests();
        fake.answer(cmd::kSessionPath, c.reply);
        // Stays empty when nothing is thrown, so the one comparison after the try block catches
        // both an unexpected Error and a missing one.
        std::string failure;
        try {
            auto answer = ptsl_current_session(client);
            EXPECT_TRUE(std::holds_alternative<NoSession>(answer)) << c.what;
        } catch (const Error& e) {
            failure = e.text();
        }
        EXPECT_EQ(failure, c.failure) << c.what;
        EXPECT_EQ(fake.count(cmd::kSessionName), 0u) << c.what << ": nothing more is asked";
    }
}

TEST_F(PtslQueries, NobodyListeningIsAFailureNotNoSession) {
    fake.stop();
    try {
        ptsl_current_session(client);
        ADD_FAILURE() << "answered";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "Pro Tools isn't listening for scripting");
    }
}

TEST_F(PtslQueries, FailuresAfterThePathLeaveDefaults) {
    fake.answer(cmd::kSessionPath, FakeReply::done(R"({"session_path":{"path":"/M/Song/"}})"));
    for (int command : {cmd::kSessionName, cmd::kTransportState, cmd::kSampleRate}) {
        fake.answer(command, FakeReply::failed("no"));
    }
    auto answer = ptsl_current_session(client);
    ASSERT_TRUE(std::holds_alternative<ProToolsSession>(answer));
    // The name was refused, so the folder answer is joined with an empty one: "/M/Song/" loses its
    // slash and gains "/" + "" + ".ptx". An unknown rate is nullopt, not 0.
    const ProToolsSession expected{"", "/M/Song/.ptx", false, false, std::nullopt};
    EXPECT_EQ(std::get<ProToolsSession>(answer), expected);
}

TEST_F(PtslQueries, AFolderAnswerIsJoinedWithTheName) {
    struct Case {
        const char* raw;
        const char* path;
    };
    // A path that ends in .ptx, in either case, is kept as it is. Anything else is a folder: its
    // trailing slashes and backslashes go, then "/Song.ptx" is added, with a forward slash even
    // after a Windows path.
    const Case cases[] = {
        {"/M/Song.ptx", "/M/Song.ptx"},
        {"/M/SONG.PTX", "/M/SONG.PTX"},
        {"/M/Song", "/M/Song/Song.ptx"},
        {"/M/Song//", "/M/Song/Song.ptx"},
        {"C:\\Sessions\\Song\\", "C:\\Sessions\\Song/Song.ptx"},
        {"C:\\Sessions\\Song\\/", "C:\\Sessions\\Song/Song.ptx"},
        {"/M/Song.ptx.bak", "/M/Song.ptx.bak/Song.ptx"},
    };
    for (const auto& c : cases) EXPECT_EQ(session_file_path(c.raw, "Song"), c.path) << c.raw;
}

TEST(PtslAnswers, TransportStates) {
    struct Case {
        const char* state;
        bool playing, recording;
    };
    // The state is compared as a whole, so "13" matches neither "1" nor "3", and "playing" without
    // its prefix means nothing. Recording comes with playing in each row.
    const Case cases[] = {
        {"TS_TransportRecording", true, true},
        {"TS_TransportPlaying", true, false},
        {"TS_TransportStopped", false, false},
        {"playing", false, false},
        {"1", true, false},
        {"3", true, true},
        {"4", true, false},
        {"5", true, true},
        {"2", false, false},
        {"13", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(transport_flags(c.state), std::make_pair(c.playing, c.recording)) << c.state;
    }
}

TEST_F(PtslQueries, ANumericTransportStateIsReadAsItsText) {
    open_session(R"("/M/S.ptx")");
    fake.answer(cmd::kTransportState, FakeReply::done(R"({"current_setting":5})"));
    auto session = std::get<ProToolsSession>(ptsl_current_session(client));
    EXPECT_TRUE(session.playing);
    EXPECT_TRUE(session.recording);
}

TEST(PtslAnswers, SampleRates) {
    struct Case {
        const char* json;
        std::optional<std::uint32_t> rate;
    };
    // A text may start with SR_ and must then be digits that fit in 32 bits, so 4294967295 passes
    // and 4294967296 does not. A JSON number must be a whole one that is not negative, and keeps
    // its low 32 bits: 4294967297 is 2^32 + 1 and gives 1.
    const Case cases[] = {
        {R"("SR_96000")", 96000},          {"44100", 44100},           {R"("48000")", 48000},
        {"48000.0", std::nullopt},         {R"("SR_")", std::nullopt}, {R"("48 kHz")", std::nullopt},
        {R"("SR_48000.0")", std::nullopt}, {"-1", std::nullopt},       {R"("4294967295")", 4294967295u},
        {R"("4294967296")", std::nullopt}, {"null", std::nullopt},     {"4294967297", 1u},
    };
    for (const auto& c : cases) EXPECT_EQ(sample_rate_of(PtslJson::parse(c.json)), c.rate) << c.json;
}

TEST_F(PtslQueries, MixSourcesOutputsThenBuses) {
    struct Case {
        const char* what;
        FakeReply outputs, buses;
        std::vector<MixSource> sources;
    };
    const FakeReply two_outputs = FakeReply::done(R"({"source_list":["Out 1-2",3,"Out 3-4"]})");
    const FakeReply one_bus = FakeReply::done(R"({"source_list":["Bus 1-2"]})");
    const Case cases[] = {
        {"both",
         two_outputs,
         one_bus,
         {{MixSourceKind::output, "Out 1-2"}, {MixSourceKind::output, "Out 3-4"}, {MixSourceKind::bus, "Bus 1-2"}}},
        {"outputs fail", FakeReply::failed("no"), one_bus, {{MixSourceKind::bus, "Bus 1-2"}}},
        {"both fail", FakeReply::failed("no"), FakeReply::grpc_failure(14, "gone"), {}},
        {"no list", FakeReply::done(R"({"source_list":"Out"})"), FakeReply::done(""), {}},
    };
    for (const auto& c : cases) {
        FakeProTools server;
        PtslClient fresh(server.address(), tolvane::testing::test_ptsl_timings());
        // Both questions use the same command, so the replies are told apart by order alone: the
        // first goes to type 1, the outputs, the second to type 2, the buses.
        server.queue(cmd::kMixSourceList, {c.outputs, c.buses});
        EXPECT_EQ(ptsl_list_mix_sources(fresh), c.sources) << c.what;
        EXPECT_EQ(server.bodies_of(cmd::kMixSourceList), (std::vector<std::string>{R"({"type":1})", R"({"type":2})"}))
            << c.what;
    }
}

TEST_F(PtslQueries, AnImportSendsThePathsAsGivenAndFollowsItsTask) {
    fake.answer(cmd::kImport, FakeReply::task("imp"));
    fake.queue(cmd::kTaskStatus,
               {FakeReply::done(R"({"status":"InProgress"})"), FakeReply::done(R"({"status":"Completed"})")});
    ptsl_import_audio(client, {"/no/such file.wav", "C:\\Audio\\b.WAV"});
    const auto seen = fake.requests();
    ASSERT_EQ(fake.count(cmd::kImport), 1u);
    // Entry 0 is the registration. The body is compared as text, so the order of its keys counts
    // too, and the missing file is sent without a look at the disk.
    EXPECT_EQ(seen[1].body,
              R"({"audio_data":{"audio_destination":3,"audio_location":2,"audio_operations":2,)"
              R"("file_list":["/no/such file.wav","C:\\Audio\\b.WAV"],)"
              R"("location_data":{"location_options":3,"location_type":1,"location_value":""}},"import_type":2})");
    EXPECT_EQ(fake.count(cmd::kTaskStatus), 2u);

    // The import still answers with the task set above; only the status changes. A numeric 5 ends
    // the wait with an Error, and an empty file list does not cut the import short.
    fake.queue(cmd::kTaskStatus, {FakeReply::done(R"({"status":5})")});
    try {
        ptsl_import_audio(client, {});
        ADD_FAILURE() << "imported";
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), "Pro Tools is waiting for you: answer the dialog in Pro Tools, then try again");
    }
    fake.answer(cmd::kImport, FakeReply::failed("File not found"));
    try {
        ptsl_import_audio(client, {"/gone.wav"});
        ADD_FAILURE() << "imported";
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), "Pro Tools: File not found");
    }
}
