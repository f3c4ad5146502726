// Answer times of the browser host under load, through the real executable:
// 200 calls sent at once, each timed from its send to its answer, with the
// median and the 99th percentile of all calls as counters (p50_ms, p99_ms).
//
//   app_info, 200 at once                      BM_HostAppInfo200
//   search_sessions over 45,000 sessions       BM_HostSearchSessions200
//   app_info while 100 event streams are open  BM_HostAppInfo200With100Streams
//   references, one call at a time:            BM_HostAppInfoOneByOne
//                                              BM_HostSearchSessionsOneByOne
//
// And over a generated library of 100,000 sessions in 2,000 projects:
//   200 assorted searches, one at a time, beside app_info one at a time
//                                              BM_HostLargeSearch200Assorted
//   list_projects, 200 at once, beside the same call alone
//                                              BM_HostLargeListProjects200
//   the process's memory over 200 list_projects calls (ten at a time), the
//   first ten's as the reference             BM_HostLargeListProjectsMemory
//
//   build/tests/tolvane_bench --benchmark_filter=BM_Host
#include <benchmark/benchmark.h>

#include <algorithm>
#include <barrier>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <httplib.h>

#include "tests/app/raw_http.h"
#include "tests/bench/bench_executable.h"
#include "tests/support/tolvane_process.h"
#include "tests/fixtures/bench_library.h"
#include "tests/bench/latency_counters.h"
#include "tests/fixtures/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tolvane::Json;
using tolvane::testing::BrowserAddress;
using tolvane::testing::latency_counters;
using tolvane::testing::percentile;
using tolvane::testing::RawConnection;

constexpr int kSessions = 45'000;
// 45,000 sessions at 30 to a folder fill 1,500 project folders, numbered 0 to 1499.
constexpr int kSessionsPerFolder = 30;
constexpr int kConcurrentCalls = 200;
constexpr int kOpenStreams = 100;
// Upper limit for the wait on the scan-finished event after the library is added. When it passes,
// the host counts as not ready and its benchmarks are skipped.
constexpr auto kScanWait = 600s;
// Matches the file names made from the second word of kWords, one session in eight: 5,625 of the
// 45,000. Changing the words or this query changes how much the search has to return.
const Json kSearch = {{"query", "Verse"}};

const char* const kWords[] = {"Intro", "Verse", "Bridge", "Outro", "Demo", "Mix", "Master", "Stem"};
const char* const kExtensions[] = {"rpp", "als", "bwproject", "ardour"};

using tolvane::bench::tolvane_executable;

// One browser host over a library of kSessions sessions, scanned, shared
// by every benchmark of this file.
class LoadedHost {
public:
    // Over folders of loose sessions.
    static LoadedHost& get() {
        // Constructed before the host, and so destroyed after it: function statics go in reverse
        // order. The host process never outlives the object that holds the library it scanned.
        static const tolvane::testing::TempDir library("host-bench-library");
        // The lambda runs once, on the first call, and writes every session before the constructor
        // starts the process, so the scan meets a complete library. That cost falls outside the
        // timed loops, since callers fetch the host before entering them.
        static LoadedHost host([] {
            const tolvane::testing::LibraryBuilder lib(library / "Library");
            for (int i = 0; i < kSessions; ++i) {
                const int folder = i / kSessionsPerFolder;
                // The running number i keeps every file name unique. For example, i = 31 gives
                // folder 1 and "Client 01/Project 0001/Stem 00031.ardour". As 4 divides 8, each
                // word always meets the same extension: every "Verse" session is an .als file.
                lib.session(fmt::format("Client {:02}/Project {:04}/{} {:05}.{}", folder % 37, folder, kWords[i % 8], i,
                                        kExtensions[i % 4]));
            }
            return library / "Library";
        }());
        return host;
    }
    // Over 100,000 sessions in 2,000 projects (kept between runs with
    // TOLVANE_BENCH_LIBRARIES, see tests/fixtures/bench_library.h).
    static LoadedHost& large() {
        // Static and declared ahead of the host for the same reason as in get(): the library
        // object must outlive the process that reads it.
        static auto library = tolvane::testing::bench_library(
            tolvane::testing::GeneratedLibraryShape{110'000, 100'000, 55}, "sessions-100k");
        static LoadedHost host(library.root);
        return host;
    }

    // Holds a usable port and key only once ready() is true; after a failed start it may still be
    // default-constructed.
    const BrowserAddress& at() const { return at_; }
    bool ready() const { return ready_; }
    pid_t pid() const { return process_ ? process_->pid() : -1; }

private:
    // Starts the process, reads its address, subscribes to events, adds the library and waits for
    // the scan. A failed step returns early with ready_ still false. The object is a static, so a
    // failed start is not tried again: each later benchmark that uses this host is skipped too.
    explicit LoadedHost(const fs::path& library) : home_("host-bench") {
        auto options = tolvane::testing::browser_host_options(tolvane_executable(), home_.path(), home_ / "stderr.txt");
        process_ = std::make_unique<tolvane::testing::TolvaneProcess>(options);
        auto line = process_->read_line(30s);
        auto at = line ? BrowserAddress::from_line(*line) : std::nullopt;
        if (!at) return;
        at_ = *at;
        RawConnection events(at_.port);
        // The event stream takes the key in its URL, so it is percent-encoded; the /ipc calls
        // carry it in the Tolvane-Key header instead.
        events.send(tolvane::testing::request_head("GET", "/events?key=" + httplib::detail::encode_query_param(at_.key),
                                                   at_.port));
        // The stream must be confirmed before add_root is sent. With a later subscription, a quick
        // scan could finish unseen and the wait below would run to its limit.
        if (!events.read_until(": connected", 30s)) return;
        auto added = tolvane::testing::call_ipc(at_, "add_root", {{"path", library.string()}, {"kind", "library"}});
        // The status is tested first, so a refused add_root fails at once and does not wait ten
        // minutes for a scan that was never started.
        ready_ = added.status == 200 && events.read_until("event: scan-finished", kScanWait);
    }

    // Declared before process_ so that it is destroyed after it: the process has its home folder
    // and its stderr file in here.
    tolvane::testing::TempDir home_;
    std::unique_ptr<tolvane::testing::TolvaneProcess> process_;
    BrowserAddress at_;
    bool ready_ = false;
};

// Sends `count` calls of `command` at once, each from a thread and a
// connection of its own; appends each call's time in milliseconds.
// False when a call was not answered with 200.
bool call_at_once(const BrowserAddress& at, const std::string& command, const Json& args, int count,
                  std::vector<double>& millis) {
    // Must equal the number of threads started below, each of which arrives once; with fewer
    // arrivals every caller would block for good.
    std::barrier start(count);
    // A time of -1 marks a call that got no 200 answer. Each thread writes only its own slot, so
    // no lock is needed.
    std::vector<double> times(static_cast<std::size_t>(count), -1.0);
    std::vector<std::thread> callers;
    const std::string body = tolvane::json_compact(args);
    for (int i = 0; i < count; ++i) {
        // i is captured by value because the loop goes on changing it while the threads run. The
        // rest is captured by reference, which holds because all threads are joined before this
        // function returns.
        callers.emplace_back([&, i] {
            httplib::Client client("127.0.0.1", at.port);
            client.set_read_timeout(120, 0);
            // Each client is built before the barrier, so thread start-up and set-up stay out of
            // the measured time. Connecting happens inside Post and is counted.
            start.arrive_and_wait();
            const auto sent = std::chrono::steady_clock::now();
            auto answer = client.Post(("/ipc/" + command).c_str(), {{"Tolvane-Key", at.key}}, body, "application/json");
            const auto answered = std::chrono::steady_clock::now();
            if (answer && answer->status == 200) {
                times[static_cast<std::size_t>(i)] = std::chrono::duration<double, std::milli>(answered - sent).count();
            }
        });
    }
    // The slots may be read only after every thread has ended.
    for (auto& caller : callers) caller.join();
    for (double t : times) {
        // Times of the slots before the failed one have already been appended by now, so millis is
        // incomplete after a false return; the callers drop it and skip the benchmark.
        if (t < 0) return false;
        millis.push_back(t);
    }
    return true;
}

void report(benchmark::State& state, const std::vector<double>& millis) {
    latency_counters(state, "", millis);
    state.counters["calls"] = static_cast<double>(millis.size());
}

void run_concurrent(benchmark::State& state, const std::string& command, const Json& args, int streams) {
    LoadedHost& host = LoadedHost::get();
    if (!host.ready()) {
        state.SkipWithError("the host did not start or scan");
        return;
    }
    // Kept until the function returns, so the streams stay open during all the timed calls.
    // Opening them comes before the loop and is not timed.
    std::vector<std::unique_ptr<RawConnection>> open;
    const std::string target = "/events?key=" + httplib::detail::encode_query_param(host.at().key);
    for (int i = 0; i < streams; ++i) {
        open.push_back(std::make_unique<RawConnection>(host.at().port));
        open.back()->send(tolvane::testing::request_head("GET", target, host.at().port));
        // Waiting for the greeting on each stream ensures that the host is serving all of them
        // before the first call is timed.
        if (!open.back()->read_until(": connected", 30s)) {
            state.SkipWithError("an event stream was not opened");
            return;
        }
    }
    std::vector<double> millis;
    for (auto _ : state) {
        // The iteration time covers creating and joining 200 threads as well; the latency of the
        // calls is in the counters. Times pile up over the iterations, so 10 iterations give
        // percentiles over 2,000 calls.
        if (!call_at_once(host.at(), command, args, kConcurrentCalls, millis)) {
            state.SkipWithError("a call was not answered");
            // SkipWithError only marks the run as failed, it does not leave the function, so the
            // return is needed.
            return;
        }
    }
    report(state, millis);
}

void BM_HostAppInfo200(benchmark::State& state) { run_concurrent(state, "app_info", Json::object(), 0); }

void BM_HostSearchSessions200(benchmark::State& state) { run_concurrent(state, "search_sessions", kSearch, 0); }

void BM_HostAppInfo200With100Streams(benchmark::State& state) {
    run_concurrent(state, "app_info", Json::object(), kOpenStreams);
}

// The reference: the same call sent alone, one after another.
void run_one_by_one(benchmark::State& state, const std::string& command, const Json& args) {
    LoadedHost& host = LoadedHost::get();
    if (!host.ready()) {
        state.SkipWithError("the host did not start or scan");
        return;
    }
    httplib::Client client("127.0.0.1", host.at().port);
    const std::string target = "/ipc/" + command;
    const std::string body = tolvane::json_compact(args);
    std::vector<double> millis;
    // One call per iteration: the iteration count set at registration is also the number of
    // samples behind the percentiles.
    for (auto _ : state) {
        const auto sent = std::chrono::steady_clock::now();
        auto answer = client.Post(target.c_str(), {{"Tolvane-Key", host.at().key}}, body, "application/json");
        if (!answer || answer->status != 200) {
            state.SkipWithError("a call was not answered");
            return;
        }
        millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
    }
    report(state, millis);
}

void BM_HostAppInfoOneByOne(benchmark::State& state) { run_one_by_one(state, "app_info", Json::object()); }

void BM_HostSearchSessionsOneByOne(benchmark::State& state) { run_one_by_one(state, "search_sessions", kSearch); }

// ---- over 100,000 sessions in 2,000 projects ----

LoadedHost* large_host(benchmark::State& state) {
    LoadedHost& host = LoadedHost::large();
    if (host.ready()) return &host;
    state.SkipWithError("the host did not start or scan");
    return nullptr;
}

// Sends each call alone, one after another; appends each call's time in
// milliseconds. False when a call was not answered with 200.
bool call_one_by_one(const BrowserAddress& at, const std::string& command, const std::vector<Json>& calls,
                     std::vector<double>& millis) {
    httplib::Client client("127.0.0.1", at.port);
    client.set_read_timeout(120, 0);
    const std::string target = "/ipc/" + command;
    for (const Json& args : calls) {
        // The clock starts before the arguments are turned into JSON, so that small cost is
        // counted here, while call_at_once prepares its body beforehand.
        const auto sent = std::chrono::steady_clock::now();
        auto answer =
            client.Post(target.c_str(), {{"Tolvane-Key", at.key}}, tolvane::json_compact(args), "application/json");
        if (!answer || answer->status != 200) return false;
        millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
    }
    return true;
}

// Words of file names, unit and project folders, project names (in the
// records only), numbers, texts that match nothing; some with a DAW filter
// or a small limit.
std::vector<Json> assorted_searches() {
    static const char* const kTexts[] = {
        "song",      "SONG_V0",     "v001",       "Song 3",    "Project 42",   "Project 0004",
        "Client 00", "Loose",       "batch 01",   "idea_0",    "no such text", "zzz",
        ".rpp",      "x",           "Sessions/0", "07 Song 7", "take",         "Project 1999",
        "song_v005", "Client 0013", "idea_09999", "Library/C", "v00",          "",
    };
    static const char* const kDawKeys[] = {"reaper", "ableton", "bitwig", "ardour"};
    std::vector<Json> calls;
    // The list is fixed, so every run sends the same 200 calls. The steps 7 and 11 share no factor
    // with the 24 texts, so the filter and the limit land on different texts at each pass. For
    // example, i = 38 gets both: "Sessions/0", daw "bitwig", limit 50.
    for (int i = 0; i < 200; ++i) {
        Json args = {{"query", kTexts[i % std::size(kTexts)]}};
        if (i % 7 == 3) args["daw"] = kDawKeys[i % 4];
        if (i % 11 == 5) args["limit"] = 50;
        calls.push_back(std::move(args));
    }
    return calls;
}

void BM_HostLargeSearch200Assorted(benchmark::State& state) {
    LoadedHost* host = large_host(state);
    if (!host) return;
    const auto searches = assorted_searches();
    // As many app_info calls as searches, so both sets of percentiles rest on equally many
    // samples.
    const std::vector<Json> infos(searches.size(), Json::object());
    std::vector<double> search_ms;
    std::vector<double> info_ms;
    for (auto _ : state) {
        if (!call_one_by_one(host->at(), "search_sessions", searches, search_ms) ||
            !call_one_by_one(host->at(), "app_info", infos, info_ms)) {
            state.SkipWithError("a call was not answered");
            return;
        }
    }
    latency_counters(state, "", search_ms);
    // The prefix keeps the reference's counters apart from those of the searches in the same
    // result.
    latency_counters(state, "app_info_", info_ms);
}

void BM_HostLargeListProjects200(benchmark::State& state) {
    LoadedHost* host = large_host(state);
    if (!host) return;
    std::vector<double> at_once_ms;
    std::vector<double> alone_ms;
    for (auto _ : state) {
        // The 20 lone calls come first in each iteration, before the burst. Three iterations give
        // 60 lone times and 600 concurrent ones.
        if (!call_one_by_one(host->at(), "list_projects", std::vector<Json>(20, Json::object()), alone_ms) ||
            !call_at_once(host->at(), "list_projects", Json::object(), kConcurrentCalls, at_once_ms)) {
            state.SkipWithError("a call was not answered");
            return;
        }
    }
    latency_counters(state, "", at_once_ms);
    latency_counters(state, "alone_", alone_ms);
    // How many times longer the slowest calls of a burst take than a typical lone call: 90 ms
    // against 3 ms would give 30.
    state.counters["p99_per_alone"] = percentile(at_once_ms, 0.99) / percentile(alone_ms, 0.50);
}

// The resident memory of a process, in MiB.
double resident_mib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // The kernel writes this line as a label, padding, a number and "kB". Dropping the six
        // characters of the label leaves text from which stod skips the padding and stops at the
        // unit: 204800 kB becomes 200.
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
    }
    // Reached when the status file can't be opened, for instance because the process has ended, or
    // when it has no such line.
    return -1;
}

void BM_HostLargeListProjectsMemory(benchmark::State& state) {
    LoadedHost* host = large_host(state);
    if (!host) return;
    constexpr int kCalls = 200;
    constexpr int kAtOnce = 10;
    std::vector<double> millis;
    double first = 0;
    double last = 0;
    double most = 0;
    for (auto _ : state) {
        for (int sent = 0; sent < kCalls; sent += kAtOnce) {
            if (!call_at_once(host->at(), "list_projects", Json::object(), kAtOnce, millis)) {
                state.SkipWithError("a call was not answered");
                return;
            }
            // Read after all ten calls of the batch are answered, so the figures are samples
            // between batches; a short peak while calls are running does not show in most_rss_mib.
            last = resident_mib(host->pid());
            // The reference is taken after the first batch, not before it, so memory the host
            // takes up for its first answers is not counted as growth.
            if (sent == 0) first = last;
            most = std::max(most, last);
        }
    }
    state.counters["first_rss_mib"] = first;
    state.counters["last_rss_mib"] = last;
    state.counters["most_rss_mib"] = most;
    state.counters["growth_mib"] = last - first;
}

BENCHMARK(BM_HostAppInfoOneByOne)->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(BM_HostSearchSessionsOneByOne)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_HostAppInfo200)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_HostSearchSessions200)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HostAppInfo200With100Streams)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_HostLargeSearch200Assorted)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HostLargeListProjects200)->Unit(benchmark::kMillisecond)->Iterations(3);
// The large benchmarks share one process. In a full run, the host has already served the searches
// and list_projects calls above when this one takes its first reading; filtering for this
// benchmark alone measures a freshly scanned host.
BENCHMARK(BM_HostLargeListProjectsMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
