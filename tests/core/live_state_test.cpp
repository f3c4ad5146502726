// The live status's JSON form and the rule that decides whether a change is
// sent to the pages.
#include "core/model/live_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "base/json.h"

using namespace tolvane;

namespace {

// Only the tempo varies between cases. Sample rate and cursor stay unset, so they are written as
// null unless a test sets them.
ReaperProject project(double tempo) {
    ReaperProject p;
    p.name = "Song";
    p.path = "/m/Song.rpp";
    p.play_state = 1;
    p.playing = true;
    p.tempo = tempo;
    p.tracks = 4;
    return p;
}

// Passing nullopt gives a bridge that reports without an open project, which is not the same state
// as no bridge status.
BridgeStatus bridge(std::optional<ReaperProject> p, std::int64_t time) {
    BridgeStatus b;
    b.bridge = "1";
    b.time = time;
    b.project = std::move(p);
    return b;
}

ConnectedSession linked_at(double tempo) {
    ConnectedSession c;
    c.daw = "ableton";
    c.tempo = tempo;
    return c;
}

}  // namespace

// Every key is present from the start: absent values are null, while lists and maps are empty
// rather than null.
TEST(LiveStateJson, InitialState) {
    EXPECT_EQ(json_compact(Json(LiveState{})),
              R"({"reaper":null,"protools":null,"protoolsError":null,"running":[],"started":{},"connected":[],)"
              R"("connectErrors":{},"frontDaw":null,"frontDawAt":0,"tolvaneFrontAt":0,"uiFocus":null})");
}

TEST(LiveStateJson, EveryRecordInItsOrder) {
    LiveState s;
    s.reaper = bridge(project(120), 1700000000);
    // JSON has no not-a-number, so a cursor holding one must come out as null, just like the
    // sample rate that was never set.
    s.reaper->project->cursor = std::numeric_limits<double>::quiet_NaN();
    s.protools = ProToolsSession{"Mix", "/m/Mix.ptx", true, false, 48000};
    s.protools_error = "x";
    s.running = {"ableton", "reaper"};
    // Given with reaper first but written with ableton first: the map orders its keys, so equal
    // states give equal text.
    s.started = {{"reaper", 20}, {"ableton", 10}};
    ConnectedSession linked;
    linked.daw = "ardour";
    linked.name = "Take";
    linked.tempo = 98.5;
    linked.tracks = 3;
    linked.actions = {"save"};
    s.connected = {linked};
    s.connect_errors = {{"resolve", "Start Resolve"}};
    s.front_daw = "reaper";
    s.front_daw_at = 5;
    s.tolvane_front_at = 6;
    // Each half of the focus can be missing on its own and is then written as null, not left out.
    s.ui_focus = UiFocus{std::nullopt, "/m/Song.rpp"};
    EXPECT_EQ(
        json_compact(Json(s)),
        R"({"reaper":{"bridge":"1","time":1700000000,"project":{"name":"Song","path":"/m/Song.rpp","dirty":false,)"
        R"("playState":1,"playing":true,"recording":false,"tempo":120.0,"sampleRate":null,"tracks":4,"cursor":null},)"
        R"("stopped":false},"protools":{"name":"Mix","path":"/m/Mix.ptx","playing":true,"recording":false,)"
        R"("sampleRate":48000},"protoolsError":"x","running":["ableton","reaper"],"started":{"ableton":10,"reaper":20},)"
        R"("connected":[{"daw":"ardour","name":"Take","path":"","confident":false,"playing":false,"recording":false,)"
        R"("tempo":98.5,"sampleRate":null,"tracks":3,"detail":"","actions":["save"]}],)"
        R"("connectErrors":{"resolve":"Start Resolve"},"frontDaw":"reaper","frontDawAt":5,"tolvaneFrontAt":6,)"
        R"("uiFocus":{"projectId":null,"sessionPath":"/m/Song.rpp"}})");
}

// Each case builds two states from the same start and alters one of them; the comparison must tell
// whether the pages would see a difference.
TEST(LiveStateChange, WhatCountsAsAChange) {
    struct Case {
        const char* what;
        // Applied to both states, whereas the next function is applied to the second one only.
        std::function<void(LiveState&)> before;
        std::function<void(LiveState&)> after;
        bool same;
    };
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    // The bridge's time, stopped flag and version may differ without counting, because the status
    // file is rewritten even when the project is unchanged. Gaining or losing the project, or the
    // status as a whole, does count. Numbers compare as floating point, so a not-a-number tempo
    // makes even two identical reports differ.
    const Case cases[] = {
        {"nothing written", [](LiveState&) {}, [](LiveState&) {}, true},
        {"a REAPER status rewritten with a new time", [](LiveState& s) { s.reaper = bridge(project(120), 1); },
         [](LiveState& s) {
             s.reaper = bridge(project(120), 2);
             s.reaper->stopped = true;
             s.reaper->bridge = "2";
         },
         true},
        {"a new tempo", [](LiveState& s) { s.reaper = bridge(project(120), 1); },
         [](LiveState& s) { s.reaper = bridge(project(121), 1); }, false},
        {"REAPER closes its project", [](LiveState& s) { s.reaper = bridge(project(120), 1); },
         [](LiveState& s) { s.reaper = bridge(std::nullopt, 1); }, false},
        {"the bridge stops reporting", [](LiveState& s) { s.reaper = bridge(std::nullopt, 1); },
         [](LiveState& s) { s.reaper.reset(); }, false},
        {"two statuses without project", [](LiveState& s) { s.reaper = bridge(std::nullopt, 1); },
         [](LiveState& s) { s.reaper = bridge(std::nullopt, 9); }, true},
        {"a not-a-number tempo equals nothing", [nan](LiveState& s) { s.reaper = bridge(project(nan), 1); },
         [nan](LiveState& s) { s.reaper = bridge(project(nan), 1); }, false},
        {"Pro Tools starts playing",
         [](LiveState& s) {
             s.protools = ProToolsSession{"Mix", "/m/Mix.ptx", false, false, 48000};
         },
         [](LiveState& s) {
             s.protools = ProToolsSession{"Mix", "/m/Mix.ptx", true, false, 48000};
         },
         false},
        {"the same Pro Tools session again",
         [](LiveState& s) {
             s.protools = ProToolsSession{"Mix", "/m/Mix.ptx", true, false, 48000};
         },
         [](LiveState& s) {
             s.protools = ProToolsSession{"Mix", "/m/Mix.ptx", true, false, 48000};
         },
         true},
        {"a Pro Tools error", [](LiveState&) {}, [](LiveState& s) { s.protools_error = "x"; }, false},
        {"a running DAW", [](LiveState&) {}, [](LiveState& s) { s.running = {"pro-tools"}; }, false},
        {"a linked DAW's tempo", [](LiveState& s) { s.connected = {linked_at(90.0)}; },
         [](LiveState& s) { s.connected = {linked_at(91.0)}; }, false},
        {"the focus", [](LiveState&) {}, [](LiveState& s) { s.ui_focus = UiFocus{}; }, false},
        {"the front time", [](LiveState&) {}, [](LiveState& s) { s.tolvane_front_at = 1; }, false},
    };
    for (const auto& c : cases) {
        LiveState a;
        LiveState b;
        c.before(a);
        c.before(b);
        // For a case that sets the same value again, this replaces a part of b with an equal one,
        // so equality must come from the contents.
        c.after(b);
        EXPECT_EQ(same_live_state(a, b), c.same) << c.what;
    }
}

// Without this step a report holding a not-a-number would differ from its own repetition and count
// as a change each time.
TEST(LiveStateChange, NumbersThatAreNoNumbersAreStoredAsAbsent) {
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    // Fills the project's tempo, sample rate and cursor and a linked DAW's tempo with non-finite
    // values. The infinities equal themselves; the not-a-numbers alone cause the difference below.
    auto write = [&](LiveState& s) {
        s.reaper = bridge(project(nan), 1);
        s.reaper->project->sample_rate = inf;
        s.reaper->project->cursor = -inf;
        s.connected = {linked_at(nan)};
    };
    LiveState a;
    LiveState b;
    write(a);
    write(b);
    ASSERT_FALSE(same_live_state(a, b)) << "as read, a not-a-number differs from itself";
    // Both sides have to be cleaned: an absent value equals another absent one, but not a number.
    drop_non_finite_numbers(a);
    drop_non_finite_numbers(b);
    EXPECT_TRUE(same_live_state(a, b)) << "as stored, the same report is no change";
    EXPECT_FALSE(a.reaper->project->tempo || a.reaper->project->sample_rate || a.reaper->project->cursor);
    EXPECT_FALSE(a.connected.front().tempo);
    // Only the non-finite values go; the rest of the project stays.
    EXPECT_EQ(a.reaper->project->tracks, 4u);
}
