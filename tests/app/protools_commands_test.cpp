// The Pro Tools commands and the live poll in a running application whose
// Pro Tools client talks to the fake scripting service.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/commands/protools_commands.h"
#include "app/live/protools_live_poll.h"
#include "core/connect/ptsl/ptsl_catalogue.h"
#include "core/events.h"
#include "core/index/settings.h"
#include "tests/app/app_fixture.h"
#include "tests/fixtures/protools_session_text.h"
#include "tests/support/fake_protools.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::FakeProTools;
using testing::FakeReply;
namespace cmd = ptsl::cmd;

// Runs Pro Tools commands and single cycles of the live poll against a fake service, then compares
// the JSON answers, the events sent and the requests the fake received. The poll writes the live
// state and the commands read it, while both send their calls through one shared client. Tests
// therefore put "pro-tools" among the running DAWs before a cycle that should ask, and put a
// session in the live state before a command that needs one. This path is the session the fake
// reports as open, and session info is given for exactly this text.
constexpr const char* kSessionFile = "/Music/Night Drive/Night Drive.ptx";

// The two pauses differ so that a test can tell from the returned value whether the cycle took Pro
// Tools to be running. The query timeout is long, so the tests that expect an answer don't fail on
// a slow machine.
ProToolsPollTimings quick_poll() {
    ProToolsPollTimings t;
    t.query_timeout = 5s;
    t.pause_running = 1ms;
    t.pause_idle = 2ms;
    return t;
}

class ProToolsApp : public ::testing::Test {
protected:
    // Declared before the application so that it is destroyed after it: the client still has its
    // service while the application shuts down.
    FakeProTools fake;
    testing::AppFixture fx{false};

    ProToolsApp() {
        Database db = open_index_db(fx.home() / "index.sqlite");
        // The state takes over the database and is given the fake's address, which is how the
        // client comes to talk to the fake.
        fx.app()->manage(std::make_unique<AppState>(AppPaths::in(fx.home().path()), std::move(db), fake.address()));
        state().ptsl.with([](ptsl::PtslClient& c) { c.timings = testing::test_ptsl_timings(); });
        answer_session("TS_TransportStopped");
    }

    AppState& state() { return fx.app()->state(); }

    // Sets the four answers a poll cycle puts together into one session. Just the transport state
    // varies, so calling this again with another one changes the session in a single field, which
    // the poll must notice.
    void answer_session(const std::string& transport) {
        fake.answer(cmd::kSessionPath, FakeReply::done(Json{{"session_path", {{"path", kSessionFile}}}}.dump()));
        fake.answer(cmd::kSessionName, FakeReply::done(R"({"session_name":"Night Drive"})"));
        fake.answer(cmd::kTransportState, FakeReply::done(Json{{"current_setting", transport}}.dump()));
        fake.answer(cmd::kSampleRate, FakeReply::done(R"({"sample_rate":"SR_48000"})"));
    }

    // Replaces the whole list of running DAWs, as a process listing would, without starting a
    // process. An empty list stands for Pro Tools having quit.
    void set_running(std::vector<std::string> daws) {
        state().live.with([&](LiveState& live) { live.running = std::move(daws); });
    }

    // Writes straight to the database, so a test that sets a value and then polls also shows that
    // the setting is read afresh and not kept from the start.
    void set_setting(std::string_view key, const std::string& value) {
        state().db.with([&](Database& db) { put_setting(db, key, value); });
    }

    // Returns the payloads from the start of the test on, in the order sent. The list is not
    // emptied between calls, so tests compare running totals.
    std::vector<Json> live_events() {
        std::vector<Json> out;
        for (const auto& e : fx.shell().events()) {
            if (e.event == events::kLiveChanged) out.push_back(e.payload);
        }
        return out;
    }

    platform::CommandAnswer call(const std::string& name, Json args = Json::object()) {
        return fx.call(name, std::move(args));
    }
};

TEST_F(ProToolsApp, InfoReadsTheLiveStatusAndTheSwitch) {
    // With nothing stored and nothing running, the switch counts as on.
    EXPECT_EQ(json_compact(call("protools_info").value),
              R"({"running":false,"connected":false,"enabled":true,"error":null,"session":null})");
    state().live.with([](LiveState& live) {
        live.running = {"pro-tools"};
        live.protools = ProToolsSession{"Mix", "/m/Mix.ptx", true, true, std::nullopt};
        // An error kept beside an open session is still reported, and does not make "connected"
        // false.
        live.protools_error = "old";
    });
    struct Case {
        const char* stored;
        bool enabled;
    };
    // The switch is compared as exact text: "False" and "off" leave it on, and "false" turns it
    // off.
    for (const Case& c : {Case{"False", true}, Case{"off", true}, Case{"", true}, Case{"false", false}}) {
        set_setting(kSettingProtoolsEnabled, c.stored);
        EXPECT_EQ(json_compact(call("protools_info").value),
                  std::string(R"({"running":true,"connected":true,"enabled":)") + (c.enabled ? "true" : "false") +
                      R"(,"error":"old","session":{"name":"Mix","path":"/m/Mix.ptx","playing":true,)"
                      R"("recording":true,"sampleRate":null}})")
            << c.stored;
    }
}

TEST_F(ProToolsApp, SessionInfoOnlyForTheSessionOpenInProTools) {
    state().live.with([](LiveState& live) {
        live.protools = ProToolsSession{"Night Drive", kSessionFile, false, false, 48000};
    });
    struct Case {
        const char* what;
        std::string path;
    };
    // The first two paths differ from the open one in letter case or separators alone. They are
    // refused because the paths are compared as text, with no folding or conversion.
    const Case refused[] = {
        {"another letter case", "/music/Night Drive/Night Drive.ptx"},
        {"the other separator", "\\Music\\Night Drive\\Night Drive.ptx"},
        {"another session", "/Music/Other.ptx"},
    };
    for (const auto& c : refused) {
        auto answer = call("protools_session_info", {{"path", c.path}});
        EXPECT_EQ(answer.error, kOpenInProToolsText) << c.what;
    }
    EXPECT_TRUE(fake.requests().empty()) << "nothing is sent for a refusal";

    // With no session open at all, even the right path gets the same refusal.
    state().live.with([](LiveState& live) { live.protools.reset(); });
    EXPECT_EQ(call("protools_session_info", {{"path", kSessionFile}}).error, kOpenInProToolsText);
}

TEST_F(ProToolsApp, SessionInfoFromTheThreeAnswers) {
    state().live.with([](LiveState& live) {
        live.protools = ProToolsSession{"Night Drive", kSessionFile, false, false, 48000};
    });
    // The two flags arrive in different forms, a boolean for muted and a word for inactive, and
    // both must come out as true. "TT_Audio" becomes "Audio", and the hidden flag, absent here,
    // reads as false.
    fake.answer(
        cmd::kTrackList,
        FakeReply::done(
            R"({"track_list":[{"name":"Vox","type":"TT_Audio","track_attributes":{"is_muted":true,"is_inactive":"SetExplicitly"}}]})"));
    fake.answer(cmd::kFileLocations,
                FakeReply::done(R"({"file_locations":[{"path":"/a/Vox.wav","info":{"is_online":false}}]})"));
    // Plug-ins and markers are taken from this exported text. The plug-in's count of 2 becomes
    // "instances", and of the marker only its name is kept.
    const std::string text = testing::ProToolsSessionText("Night Drive")
                                 .plugin("Avid", "EQ3 7-Band", "23.6", "AAX Native", 2)
                                 .track("Vox", {"EQ3 7-Band"})
                                 .marker("0:00.000", "Intro")
                                 .text();
    fake.answer(cmd::kSessionInfoText, FakeReply::done(Json{{"session_info", text}}.dump()));
    auto answer = call("protools_session_info", {{"path", kSessionFile}});
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(
        json_compact(answer.value),
        R"({"tracks":[{"name":"Vox","kind":"Audio","muted":true,"inactive":true,"hidden":false}],)"
        R"("media":[{"path":"/a/Vox.wav","online":false}],)"
        R"("plugins":[{"manufacturer":"Avid","name":"EQ3 7-Band","version":"23.6","format":"AAX Native","instances":2}],)"
        R"("markers":["Intro"]})");

    // One failed query fails the whole command, although the other two answers still stand: no
    // partial result is returned.
    fake.answer(cmd::kTrackList, FakeReply::failed("No session"));
    EXPECT_EQ(call("protools_session_info", {{"path", kSessionFile}}).error, "Pro Tools: No session");
}

TEST_F(ProToolsApp, MixSourcesNeedAnOpenSession) {
    EXPECT_EQ(call("protools_mix_sources").error, kNoProToolsSessionText);
    EXPECT_TRUE(fake.requests().empty());
    state().live.with([](LiveState& live) {
        live.protools = ProToolsSession{"Night Drive", kSessionFile, false, false, 48000};
    });
    // The command sends the same request twice, first for outputs and then for buses. Queued
    // replies are used in order, so the kind given to a name shows which request it answered.
    fake.queue(cmd::kMixSourceList,
               {FakeReply::done(R"({"source_list":["Out 1-2"]})"), FakeReply::done(R"({"source_list":["Bus 1-2"]})")});
    EXPECT_EQ(json_compact(call("protools_mix_sources").value), R"([["output","Out 1-2"],["bus","Bus 1-2"]])");
    // A list that Pro Tools refuses is left out without an error, so two refusals give an empty
    // list. A timeout is treated differently, as a later test shows.
    fake.queue(cmd::kMixSourceList, {FakeReply::failed("no"), FakeReply::failed("no")});
    EXPECT_EQ(json_compact(call("protools_mix_sources").value), "[]");
}

TEST_F(ProToolsApp, ThePollStoresTheSessionAndSendsOnlyChanges) {
    const auto poll = quick_poll();
    set_running({"pro-tools"});
    // The returned value is the pause the poll loop should take before its next cycle.
    EXPECT_EQ(poll_protools_live_once(fx.app(), poll), poll.pause_running);
    auto sent = live_events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(
        json_compact(sent[0]["protools"]),
        R"({"name":"Night Drive","path":"/Music/Night Drive/Night Drive.ptx","playing":false,"recording":false,"sampleRate":48000})");
    EXPECT_TRUE(sent[0]["protoolsError"].is_null());
    EXPECT_EQ(sent[0]["running"], Json::array({"pro-tools"})) << "the whole state is sent";

    poll_protools_live_once(fx.app(), poll);
    EXPECT_EQ(live_events().size(), 1u) << "the same answer sends nothing";

    answer_session("TS_TransportPlaying");
    poll_protools_live_once(fx.app(), poll);
    // The second cycle with the same answers must add nothing, so the total goes from one event to
    // two, not three.
    poll_protools_live_once(fx.app(), poll);
    sent = live_events();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["protools"]["playing"], true);

    // Pro Tools quits: both fields clear at the next cycle, once.
    const std::size_t asked = fake.requests().size();
    set_running({});
    EXPECT_EQ(poll_protools_live_once(fx.app(), poll), poll.pause_idle);
    poll_protools_live_once(fx.app(), poll);
    sent = live_events();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_TRUE(sent[2]["protools"].is_null());
    EXPECT_EQ(fake.requests().size(), asked) << "Pro Tools is not asked while it does not run";
}

TEST_F(ProToolsApp, AProToolsThatRestartedBetweenPollsIsUsableAtTheNextOne) {
    const auto poll = quick_poll();
    set_running({"pro-tools"});
    poll_protools_live_once(fx.app(), poll);
    ASSERT_TRUE(state().live.with([](LiveState& l) { return l.protools.has_value(); }));

    // The fake no longer knows the client's registration while the client still holds it. The
    // client has to register again and repeat the query within the same cycle, or the session
    // would vanish for one poll.
    fake.forget_clients();
    poll_protools_live_once(fx.app(), poll);
    const LiveState live = state().live.with([](LiveState& l) { return l; });
    EXPECT_TRUE(live.protools.has_value());
    EXPECT_EQ(live.protools_error, std::nullopt);
    EXPECT_EQ(fake.registrations(), 2);

    // The same recovery must work when a command, not the poll, is first to meet the lost
    // registration. That makes the third registration: the first connection and two renewals.
    fake.forget_clients();
    fake.answer(cmd::kMixSourceList, FakeReply::done(R"({"source_list":[]})"));
    const auto sources = call("protools_mix_sources");
    EXPECT_TRUE(sources.ok) << sources.error;
    EXPECT_EQ(fake.registrations(), 3);
}

TEST_F(ProToolsApp, CallsWaitingOnAProToolsThatStoppedAnsweringGiveUpTogether) {
    // Long enough for the callers to queue up behind the first call.
    constexpr auto kCallTimeout = 3s;
    constexpr std::size_t kCallers = 8;
    set_running({"pro-tools"});
    state().live.with([](LiveState& live) {
        live.protools = ProToolsSession{"", kSessionFile, false, false, std::nullopt};
    });
    state().ptsl.with([&](ptsl::PtslClient& c) { c.timings.call_timeout = kCallTimeout; });
    fake.answer(cmd::kMixSourceList, FakeReply::done().hung());

    std::vector<std::future<platform::CommandAnswer>> calls;
    calls.push_back(std::async(std::launch::async, [&] { return call("protools_mix_sources"); }));
    // The first call must have reached the fake, and so hold the client, before the others start.
    // Otherwise another caller could be first, and calls[0] would not be the one to wait for.
    ASSERT_TRUE(fake.wait_for_command(cmd::kMixSourceList, 1));
    for (std::size_t i = 1; i < kCallers; ++i) {
        calls.push_back(std::async(std::launch::async, [&] { return call("protools_mix_sources"); }));
    }
    // The 20 seconds are an upper limit for a loaded machine; the loop ends as soon as seven
    // callers are waiting.
    const auto queued_by = std::chrono::steady_clock::now() + 20s;
    while (state().ptsl.waiting() < kCallers - 1 && std::chrono::steady_clock::now() < queued_by) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(state().ptsl.waiting(), kCallers - 1);

    // The first call asks for the outputs, then the buses, each unanswered.
    calls[0].get();
    // The waiting callers get the timeout error without sending a request of their own. If each
    // asked in turn, the eighth would wait through the timeouts of the seven before it.
    for (std::size_t i = 1; i < kCallers; ++i) {
        const auto answer = calls[i].get();
        EXPECT_FALSE(answer.ok) << i;
        EXPECT_EQ(answer.error, "Pro Tools didn't answer in time") << i;
    }
    // Both requests belong to the first call, one for outputs and one for buses.
    EXPECT_EQ(fake.count(cmd::kMixSourceList), 2u) << "only the first call waited for Pro Tools";

    // A call made after that asks Pro Tools again.
    fake.answer(cmd::kMixSourceList, FakeReply::done(R"({"source_list":[]})"));
    // The new answer is in place before the held requests are let go, so the next call meets a
    // service that replies.
    fake.release_hung();
    const auto again = call("protools_mix_sources");
    EXPECT_TRUE(again.ok) << again.error;
}

TEST_F(ProToolsApp, ThePollIsOffOnlyForFalse) {
    const auto poll = quick_poll();
    set_running({"pro-tools"});
    set_setting(kSettingProtoolsEnabled, "False");
    poll_protools_live_once(fx.app(), poll);
    EXPECT_TRUE(state().live.with([](LiveState& l) { return l.protools.has_value(); }));

    set_setting(kSettingProtoolsEnabled, "false");
    const std::size_t asked = fake.requests().size();
    // Switched off, the cycle still clears the stored session, so no stale one stays on show, and
    // it sends no request.
    EXPECT_EQ(poll_protools_live_once(fx.app(), poll), poll.pause_running) << "the pause follows Pro Tools running";
    EXPECT_FALSE(state().live.with([](LiveState& l) { return l.protools.has_value(); }));
    EXPECT_EQ(fake.requests().size(), asked);
}

TEST_F(ProToolsApp, ThePollRecordsWhyProToolsCouldNotBeAsked) {
    const auto poll = quick_poll();
    set_running({"pro-tools"});
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string error;  // start of protoolsError; empty for none
    };
    // The cases run in this order on one application, and each starts from what the one before
    // left behind. Stopping the fake must therefore come last but one, as nothing can answer after
    // it.
    const Case cases[] = {
        {"no session open", [&] { fake.answer(cmd::kSessionPath, FakeReply::failed("No session open")); }, ""},
        {"registration refused",
         [&] {
             // Without dropping the connection, the client would go on with its earlier
             // registration and the refusal would not be met.
             state().ptsl.with([](ptsl::PtslClient& c) { c.forget_connection(); });
             fake.answer(cmd::kRegister, FakeReply::failed("Unlicensed"));
         },
         "Unlicensed"},
        // Quitting with a connection cached fails the call on it; the next
        // cycle finds nobody listening.
        {"Pro Tools quit", [&] { fake.stop(); }, "Pro Tools: "},
        {"nobody listening", [] {}, "Pro Tools isn't listening for scripting: could not connect to 127.0.0.1:"},
    };
    for (const auto& c : cases) {
        c.arrange();
        poll_protools_live_once(fx.app(), poll);
        const LiveState live = state().live.with([](LiveState& l) { return l; });
        EXPECT_FALSE(live.protools) << c.what;
        // Having no session open is a normal state, so the failed path query leaves both the
        // session and the error empty.
        if (c.error.empty()) {
            EXPECT_FALSE(live.protools_error) << c.what;
        } else {
            ASSERT_TRUE(live.protools_error) << c.what;
            // Compares the start of the text, since the rest, such as the port, changes from run
            // to run.
            EXPECT_EQ(live.protools_error->rfind(c.error, 0), 0u) << c.what << ": " << *live.protools_error;
        }
    }
}

TEST_F(ProToolsApp, AProToolsThatNeverAnswersTimesOutAndTheNextCycleStartsAfresh) {
    auto poll = quick_poll();
    poll.query_timeout = 200ms;
    set_running({"pro-tools"});
    fake.answer(cmd::kSessionPath, FakeReply::done().hung());
    const auto started = std::chrono::steady_clock::now();
    poll_protools_live_once(fx.app(), poll);
    // A loose bound: far above the 200 ms timeout, yet enough to show that the cycle does not
    // hang.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(state().live.with([](LiveState& l) { return l.protools_error; }), "Pro Tools didn't answer in time");
    // After a timeout both the channel and the session id are dropped, which makes the next query
    // connect and register anew.
    EXPECT_FALSE(state().ptsl.with([](ptsl::PtslClient& c) { return c.channel != nullptr || !c.session_id.empty(); }));

    answer_session("TS_TransportStopped");
    poll.query_timeout = 10s;  // room for a loaded machine to connect and register
    poll_protools_live_once(fx.app(), poll);
    EXPECT_TRUE(state().live.with([](LiveState& l) { return l.protools.has_value(); }));
    EXPECT_EQ(fake.registrations(), 2) << "the next query connects and registers anew";
}

TEST_F(ProToolsApp, ThePollAndCommandsNeverHaveTwoCallsInFlight) {
    // Every answer takes a little while, so overlapping calls would show.
    for (int command : {cmd::kSessionPath, cmd::kSessionName, cmd::kTransportState, cmd::kSampleRate}) {
        // The path must stay the same in the polled answers: a cycle that stored no session, or
        // another one, would make the session info calls below fail. The other queries can answer
        // with an empty object.
        fake.answer(command, FakeReply::done(command == cmd::kSessionPath
                                                 ? Json{{"session_path", {{"path", kSessionFile}}}}.dump()
                                                 : std::string("{}"))
                                 .after(2ms));
    }
    fake.answer(cmd::kTrackList, FakeReply::done(R"({"track_list":[]})").after(2ms));
    fake.answer(cmd::kMixSourceList, FakeReply::done(R"({"source_list":[]})").after(2ms));
    set_running({"pro-tools"});
    // Set before the threads start, so that the callers don't depend on the poll having finished
    // its first cycle.
    state().live.with([](LiveState& live) {
        live.protools = ProToolsSession{"", kSessionFile, false, false, std::nullopt};
    });

    std::jthread poller([app = fx.app()](std::stop_token stop) { poll_protools_live(app, stop, quick_poll()); });
    std::vector<std::future<void>> callers;
    for (int i = 0; i < 4; ++i) {
        callers.push_back(std::async(std::launch::async, [&] {
            for (int k = 0; k < 5; ++k) {
                EXPECT_TRUE(call("protools_session_info", {{"path", kSessionFile}}).ok);
                EXPECT_TRUE(call("protools_mix_sources").ok);
            }
        }));
    }
    // The callers are waited for while the poll still runs, so the two compete for the client
    // throughout.
    for (auto& c : callers) c.get();
    // Makes sure the poll really took part, by waiting until it has asked for the session path
    // three times.
    ASSERT_TRUE(fake.wait_for_command(cmd::kSessionPath, 3));
    poller.request_stop();
    poller.join();
    EXPECT_EQ(fake.max_in_flight(), 1);
    // Four callers with five rounds each make 20 session info calls, and each of those asks for
    // the track list.
    EXPECT_GE(fake.count(cmd::kTrackList), 20u);
}

}  // namespace
}  // namespace tolvane
