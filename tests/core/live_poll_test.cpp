// The live-status poll as a function of what each tick sees: the process
// table, the front window's process and the bridge's status file.
#include "core/live/live_poll.h"

#include <gtest/gtest.h>

#include <functional>

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using platform::ProcessInfo;

// No process table in these tests holds this pid, so a result of kind own can only come from
// comparing pids, not from a table entry.
constexpr int kOwnPid = 10;

// Cases that depend on the start time or on argv[0] pass their own values; the others rely on 1000
// and on no argv[0].
ProcessInfo process(int pid, std::string name, std::int64_t started = 1000,
                    std::optional<std::string> argv0 = std::nullopt) {
    return ProcessInfo{pid, std::move(name), std::move(argv0), started};
}

// The pid is the key, so the processes of one case need different pids to count separately.
ProcessTable table_of(const std::vector<ProcessInfo>& processes) {
    ProcessTable table;
    for (const auto& p : processes) table.emplace(p.pid, p);
    return table;
}

// With false the bridge still reports but has no project open, which differs from passing no
// status at all.
BridgeStatus status_with_project(bool project) {
    BridgeStatus status;
    status.bridge = "1";
    status.time = 5;
    if (project) {
        status.project = ReaperProject{};
        status.project->name = "Mix";
        status.project->path = "/m/Mix.rpp";
    }
    return status;
}

// The running list is compared as a vector, so its order matters; the start times are a map, so
// the order in which a case writes them does not.
TEST(LivePollRunning, WhichDawsRunAndSince) {
    struct Case {
        const char* what;
        std::vector<ProcessInfo> processes;
        std::optional<BridgeStatus> status;
        std::vector<std::string> running;
        std::map<std::string, std::int64_t> started;
    };
    // Several processes can fold into one key, which keeps the smallest start: the two Ableton
    // processes with 60 and 40 give one "ableton" at 40, and ardour8 (10) with Mixbus10 (5) gives
    // "ardour" at 5. A key may also run without a start, when only the bridge's project vouches
    // for it.
    const Case cases[] = {
        {"nothing runs", {process(1, "bash")}, std::nullopt, {}, {}},
        {"sorted byte-wise, each once",
         {process(1, "reaper", 50), process(2, "Ableton Live 12 Suite.exe", 60), process(3, "Pro Tools", 70),
          process(4, "ableton live 12.exe", 40)},
         std::nullopt,
         {"ableton", "pro-tools", "reaper"},
         {{"ableton", 40}, {"pro-tools", 70}, {"reaper", 50}}},
        {"two REAPERs: the earlier start counts",
         {process(1, "reaper", 1000), process(2, "reaper", 900)},
         std::nullopt,
         {"reaper"},
         {{"reaper", 900}}},
        {"a program under Wine by its argv[0]",
         {process(1, "wine64-preloader", 300, "REAPER.exe")},
         std::nullopt,
         {"reaper"},
         {{"reaper", 300}}},
        {"Linux builds by their executable names",
         {process(1, "ardour8", 10), process(2, "Mixbus10", 5), process(3, "audacity", 7)},
         std::nullopt,
         {"ardour", "audacity"},
         {{"ardour", 5}, {"audacity", 7}}},
        {"a bridge reporting a project adds REAPER without a start", {}, status_with_project(true), {"reaper"}, {}},
        {"a bridge without a project adds nothing", {}, status_with_project(false), {}, {}},
    };
    for (const auto& c : cases) {
        const RunningDaws daws = running_daws_of(table_of(c.processes), c.status);
        EXPECT_EQ(daws.running, c.running) << c.what;
        EXPECT_EQ(daws.started, c.started) << c.what;
    }
}

TEST(LivePollFront, WhatCountsAsAFrontChange) {
    // Pid 30 is listed but is no DAW, while 99 is missing from the table; both give an empty
    // change.
    const ProcessTable table = table_of({process(20, "reaper"), process(30, "gedit"), process(40, "ardour8")});
    using K = FrontChange::Kind;
    struct Step {
        // Both nullopt and 0 stand for "no window".
        std::optional<int> front;
        FrontChange change;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    // A change is measured against the last process that had a window, DAW or not. In 20, 30, 20
    // the editor gives no change itself but replaces 20 as the previous process, so REAPER counts
    // again. In 20, nullopt, 20 the gap leaves 20 in place, so its return is no change.
    const Case cases[] = {
        {"the first window counts as new", {{20, {K::daw, "reaper"}}}},
        {"the same process again changes nothing", {{20, {K::daw, "reaper"}}, {20, {}}}},
        {"REAPER, an editor, REAPER again", {{20, {K::daw, "reaper"}}, {30, {}}, {20, {K::daw, "reaper"}}}},
        {"our own window", {{20, {K::daw, "reaper"}}, {kOwnPid, {K::own, ""}}}},
        {"no window keeps the previous process",
         {{20, {K::daw, "reaper"}}, {std::nullopt, {}}, {20, {}}, {0, {}}, {20, {}}}},
        {"a process not in the table", {{99, {}}, {40, {K::daw, "ardour"}}}},
    };
    for (const auto& c : cases) {
        // decide_front reads and updates this, so it must outlive the steps of a case and start
        // empty for the next one; an empty value is what makes the first window new.
        std::optional<int> previous;
        int n = 0;
        for (const auto& step : c.steps) {
            EXPECT_EQ(decide_front(step.front, kOwnPid, table, previous), step.change) << c.what << ", step " << n;
            ++n;
        }
    }
}

// A poller over sources the test sets.
struct PollRig {
    std::vector<ProcessInfo> processes;
    std::optional<int> front;
    std::optional<StatusFileReading> status;
    // Time moves only when a test adds to it. It starts at zero, and the first tick must list even
    // then.
    std::chrono::steady_clock::time_point steady{};
    int listings = 0;
    // Counts lookups whether or not the pid is found.
    int single_reads = 0;
    // Declared last so that the fields its sources read are constructed first. The sources hold
    // the rig's address, so a rig must stay where it was built and not be copied.
    LivePoller poller;

    PollRig() : poller(sources(), kOwnPid) {}

    PollSources sources() {
        PollSources s;
        s.list_processes = [this] {
            ++listings;
            return processes;
        };
        s.read_process = [this](int pid) -> std::optional<ProcessInfo> {
            ++single_reads;
            for (const auto& p : processes) {
                if (p.pid == pid) return p;
            }
            return std::nullopt;
        };
        s.front_pid = [this] { return front; };
        // The time passed in is ignored; a test sets the file's age through the reading's own
        // modified time.
        s.read_status = [this](SystemTime) { return status; };
        s.steady_now = [this] { return steady; };
        return s;
    }
};

// Three of the four ticks list: at 0 ms, at 4000 ms and at 8000 ms. The one at 3999 ms does not,
// so the interval includes its upper bound.
TEST(LivePollTick, FullListingsAtMostEveryFourSeconds) {
    PollRig rig;
    rig.processes = {process(20, "reaper", 1000)};
    auto first = rig.poller.tick();
    ASSERT_TRUE(first.running) << "the first tick lists at once";
    EXPECT_EQ(first.running->running, std::vector<std::string>{"reaper"});

    rig.processes = {process(20, "reaper", 1000), process(21, "reaper", 900)};
    rig.steady += 3999ms;
    EXPECT_FALSE(rig.poller.tick().running) << "running and started change only at a full listing";
    rig.steady += 1ms;
    auto refreshed = rig.poller.tick();
    ASSERT_TRUE(refreshed.running);
    // Each listing computes the starts afresh, so the value can fall to 900 here and rise to 1000
    // again once that process is gone. Keeping a minimum across listings would fail the later
    // check.
    EXPECT_EQ(refreshed.running->started.at("reaper"), 900);

    // The older one ends: the next listing gives the other's start.
    rig.processes = {process(20, "reaper", 1000)};
    rig.steady += 4s;
    EXPECT_EQ(rig.poller.tick().running->started.at("reaper"), 1000);
    EXPECT_EQ(rig.listings, 3);
}

TEST(LivePollTick, DawStartedAndBroughtToTheFrontAtOnce) {
    PollRig rig;
    rig.processes = {process(30, "gedit")};
    rig.poller.tick();
    // A DAW starts between two listings and comes to the front.
    rig.processes.push_back(process(50, "bitwig-studio", 2000));
    rig.front = 50;
    // Well below four seconds since the first listing, so the new pid is not in the last table and
    // has to be read on its own.
    rig.steady += 600ms;
    const PollDecision decision = rig.poller.tick();
    EXPECT_EQ(decision.front, (FrontChange{FrontChange::Kind::daw, "bitwig"}));
    EXPECT_GT(decision.at_millis, 0);
    EXPECT_FALSE(decision.running) << "listed only at the next full listing";
    // One read for the unknown front process; the full listing is not brought forward for it.
    EXPECT_EQ(rig.single_reads, 1);
    // Still in front: neither read again nor a change.
    rig.steady += 600ms;
    EXPECT_EQ(rig.poller.tick().front.kind, FrontChange::Kind::none);
    EXPECT_EQ(rig.single_reads, 1);
}

// The own pid is recognised before the table matters: the process list is empty, yet the result is
// own and no single read is made.
TEST(LivePollTick, OwnWindowIsNeverLookedUp) {
    PollRig rig;
    rig.front = kOwnPid;
    EXPECT_EQ(rig.poller.tick().front.kind, FrontChange::Kind::own);
    EXPECT_EQ(rig.single_reads, 0);
}

TEST(LivePollTick, BridgeStatusEveryTick) {
    PollRig rig;
    // The file's age is set from the wall clock, since the rig's steady time starts at zero and
    // says nothing about file times.
    const SystemTime now = tolvane::now();
    rig.status =
        StatusFileReading{now, R"({"bridge":"1","time":5,"project":{"name":"Mix","path":"/m/Mix.rpp",)"
                               R"("dirty":false,"playState":0,"playing":false,"recording":false,"tracks":2}})"};
    auto first = rig.poller.tick();
    ASSERT_TRUE(first.reaper);
    // The process list is empty, so REAPER can only come from the bridge's project.
    EXPECT_EQ(first.running->running, std::vector<std::string>{"reaper"}) << "reported project counts as running";
    rig.status->modified = now - 10s;
    // Too early for a new listing, which shows that the status is judged on every tick and not
    // just with the listings.
    rig.steady += 600ms;
    EXPECT_FALSE(rig.poller.tick().reaper) << "a stale file is no status";
}

TEST(LivePollApply, OnlyThePollsOwnFields) {
    LiveState state;
    state.protools_error = "kept";
    state.ui_focus = UiFocus{"p", std::nullopt};
    state.running = {"ardour"};
    state.started = {{"ardour", 4}};
    state.front_daw = "ardour";
    state.front_daw_at = 7;

    // Neither a listing nor a front change: running, started and the front fields must keep their
    // values.
    PollDecision no_listing;
    no_listing.reaper = status_with_project(false);
    apply_poll(state, no_listing);
    EXPECT_TRUE(state.reaper);
    EXPECT_EQ(state.running, std::vector<std::string>{"ardour"});
    EXPECT_EQ(state.front_daw_at, 7);

    // This decision carries no bridge status, and that clears the stored one. An absent listing
    // means "keep", but an absent status means "none".
    PollDecision own;
    own.front = {FrontChange::Kind::own, ""};
    own.at_millis = 900;
    apply_poll(state, own);
    EXPECT_FALSE(state.reaper);
    EXPECT_EQ(state.tolvane_front_at, 900);
    EXPECT_EQ(state.front_daw, "ardour") << "our window leaves the front DAW";

    // The same front DAW coming forward again must still move its time from 7 to 1000, while the
    // fields the poll does not own stay as set at the start.
    PollDecision daw;
    daw.running = RunningDaws{{"reaper"}, {{"reaper", 1}}};
    daw.front = {FrontChange::Kind::daw, "ardour"};
    daw.at_millis = 1000;
    apply_poll(state, daw);
    EXPECT_EQ(state.front_daw_at, 1000) << "set anew although the key is the same";
    EXPECT_EQ(state.running, std::vector<std::string>{"reaper"});
    EXPECT_EQ(state.protools_error, "kept");
    EXPECT_TRUE(state.ui_focus);
}

}  // namespace
}  // namespace tolvane
