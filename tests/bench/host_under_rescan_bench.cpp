// Answer times of the real executable's browser host while it rescans a
// library of 30,000 sessions and 50 clients call mixed commands, each client
// one call after another: the application's state (app_info, get_settings,
// list_roots, journal_list), a setting written, browsing (list_projects,
// search_sessions, get_project, project_folders, scan_locations,
// daw_catalog) and media_report side by side. Counters: the percentiles of
// app_info and of the browsing commands during the rescan
// (app_info_p99_ms, browse_p99_ms), and of app_info called alone on the
// quiet host, the reference (alone_p99_ms). Each iteration keeps rescans
// going for at least kLoadWindow; rescan_s is the time of one rescan.
//
//   build/tests/tolvane_bench --benchmark_filter=BM_HostUnderRescan
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "tests/app/raw_http.h"
#include "tests/bench/latency_counters.h"
#include "tests/fixtures/bench_library.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/bench/bench_executable.h"
#include "tests/support/tolvane_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tolvane::Json;
using tolvane::testing::BrowserAddress;
using tolvane::testing::latency_counters;
using tolvane::testing::RawConnection;

constexpr int kClients = 50;
constexpr auto kScanWait = 600s;
// Each iteration keeps a rescan running at least this long (asking for the
// next as soon as one ends), so a rescan that got quick still measures the
// calls under load rather than the clients' first calls alone.
constexpr auto kLoadWindow = 10s;

using tolvane::bench::tolvane_executable;

// The host over 30,000 sessions in projects, scanned once, with its event
// stream open.
class RescanHost {
public:
    static RescanHost& get() {
        static auto library = tolvane::testing::bench_library(
            tolvane::testing::GeneratedLibraryShape{33'000, 30'000, 55}, "sessions-30k");
        static RescanHost host(library.root);
        return host;
    }

    const BrowserAddress& at() const { return at_; }
    bool ready() const { return ready_; }
    const std::string& failure() const { return failure_; }
    const std::string& session() const { return session_; }
    const std::string& project() const { return project_; }
    // Asks for a rescan of every root; false when the call was refused.
    bool rescan() { return tolvane::testing::call_ipc(at_, "rescan").status == 200; }
    bool wait_for_scan_end() { return events_ && events_->read_until("event: scan-finished", kScanWait) && forget(); }

private:
    explicit RescanHost(const fs::path& library) : home_("rescan-bench") {
        auto options = tolvane::testing::browser_host_options(tolvane_executable(), home_.path(), home_ / "stderr.txt");
        process_ = std::make_unique<tolvane::testing::TolvaneProcess>(options);
        auto line = process_->read_line(30s);
        auto at = line ? BrowserAddress::from_line(*line) : std::nullopt;
        if (!at) {
            fail("no address printed");
            return;
        }
        at_ = *at;
        events_ = std::make_unique<RawConnection>(at_.port);
        events_->send(tolvane::testing::request_head(
            "GET", "/events?key=" + httplib::detail::encode_query_param(at_.key), at_.port));
        if (!events_->read_until(": connected", 30s)) {
            fail("the event stream did not connect");
            return;
        }
        auto added = tolvane::testing::call_ipc(at_, "add_root", {{"path", library.string()}, {"kind", "library"}});
        if (added.status != 200) {
            fail("add_root answered " + std::to_string(added.status) + ": " + added.body);
            return;
        }
        // The root's own scan tells its end by "root-scanned"; the start's
        // scan of no roots may end after the root was added, and its
        // "scan-finished" would come before the root's rows.
        if (!events_->read_until("event: root-scanned", kScanWait) || !forget()) {
            fail("no root-scanned");
            return;
        }
        const auto found =
            tolvane::testing::call_ipc(at_, "search_sessions", {{"query", "song_v001.rpp"}, {"limit", 50}});
        const auto rows = Json::parse(found.body, nullptr, false);
        if (!rows.is_array()) {
            fail("search_sessions answered " + std::to_string(found.status) + ": " + found.body);
            return;
        }
        for (const auto& row : rows) {
            if (!row.contains("projectId") || !row["projectId"].is_string()) continue;
            session_ = row.value("path", "");
            project_ = row["projectId"].get<std::string>();
            break;
        }
        if (session_.empty() || project_.empty()) {
            fail("no session in a project found");
            return;
        }
        ready_ = true;
    }

    void fail(std::string step) { failure_ = "the host did not start or scan: " + std::move(step); }

    // Drops what the stream brought so far, so the next wait sees new events.
    bool forget() {
        events_->forget_received();
        return true;
    }

    tolvane::testing::TempDir home_;
    std::unique_ptr<tolvane::testing::TolvaneProcess> process_;
    std::unique_ptr<RawConnection> events_;
    BrowserAddress at_;
    std::string session_;
    std::string project_;
    bool ready_ = false;
    std::string failure_;
};

struct Call {
    std::string command;
    Json args;
    bool browsing;
};

std::vector<Call> mixed_calls(const RescanHost& host) {
    return {
        {"app_info", Json::object(), false},
        {"list_projects", Json::object(), true},
        {"search_sessions", {{"query", "song"}}, true},
        {"get_settings", Json::object(), false},
        {"get_project", {{"id", host.project()}}, true},
        {"app_info", Json::object(), false},
        {"set_setting", {{"key", "bench.touch"}, {"value", "1"}}, false},
        {"search_sessions", {{"query", "no such text"}}, true},
        {"list_roots", Json::object(), false},
        {"project_folders", {{"projectId", host.project()}}, true},
        {"media_report", {{"path", host.session()}}, false},
        {"journal_list", Json::object(), false},
        {"scan_locations", Json::object(), true},
        {"daw_catalog", Json::object(), true},
    };
}

struct Latencies {
    std::mutex mutex;
    std::vector<double> app_info;
    std::vector<double> browsing;
    std::map<std::string, std::vector<double>> by_command;
    int failures = 0;
    std::string failed;  // the first refused call, for the label
};

// One client: calls the mix in turn, from its own place in it, until `stop`.
void client(const BrowserAddress& at, const std::vector<Call>& calls, std::size_t first, const std::atomic<bool>& stop,
            Latencies& out) {
    httplib::Client http("127.0.0.1", at.port);
    http.set_read_timeout(120, 0);
    for (std::size_t i = first; !stop.load(); ++i) {
        const Call& call = calls[i % calls.size()];
        const auto sent = std::chrono::steady_clock::now();
        auto answer = http.Post(("/ipc/" + call.command).c_str(), {{"Tolvane-Key", at.key}},
                                tolvane::json_compact(call.args), "application/json");
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count();
        std::lock_guard lock(out.mutex);
        out.by_command[call.command].push_back(ms);
        if (!answer || answer->status != 200) {
            if (out.failures++ == 0) out.failed = call.command + ": " + (answer ? answer->body : "no answer");
        } else if (call.command == "app_info") {
            out.app_info.push_back(ms);
        } else if (call.browsing) {
            out.browsing.push_back(ms);
        }
    }
}

void BM_HostUnderRescanAnd50Clients(benchmark::State& state) {
    RescanHost& host = RescanHost::get();
    if (!host.ready()) {
        state.SkipWithError(host.failure().c_str());
        return;
    }
    // The reference: app_info alone on the quiet host.
    std::vector<double> alone;
    {
        httplib::Client http("127.0.0.1", host.at().port);
        for (int i = 0; i < 200; ++i) {
            const auto sent = std::chrono::steady_clock::now();
            auto answer = http.Post("/ipc/app_info", {{"Tolvane-Key", host.at().key}}, "{}", "application/json");
            if (!answer || answer->status != 200) {
                state.SkipWithError("app_info was not answered");
                return;
            }
            alone.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
        }
    }
    const auto calls = mixed_calls(host);
    Latencies latencies;
    double rescan_total = 0;
    int rescans = 0;
    for (auto _ : state) {
        std::atomic<bool> stop = false;
        std::vector<std::thread> clients;
        const auto start = std::chrono::steady_clock::now();
        bool ended = true;
        bool refused = false;
        while (ended && !refused && std::chrono::steady_clock::now() - start < kLoadWindow) {
            const auto rescan_start = std::chrono::steady_clock::now();
            if (!host.rescan()) {
                refused = true;
                break;
            }
            if (clients.empty()) {
                for (int c = 0; c < kClients; ++c) {
                    clients.emplace_back(
                        [&, c] { client(host.at(), calls, static_cast<std::size_t>(c), stop, latencies); });
                }
            }
            ended = host.wait_for_scan_end();
            rescan_total += std::chrono::duration<double>(std::chrono::steady_clock::now() - rescan_start).count();
            ++rescans;
        }
        const double window_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        stop = true;
        for (auto& t : clients) t.join();
        if (refused) {
            state.SkipWithError("the rescan was refused");
            return;
        }
        if (!ended) {
            state.SkipWithError("the rescan did not end");
            return;
        }
        state.SetIterationTime(window_s);
    }
    latency_counters(state, "app_info_", latencies.app_info);
    latency_counters(state, "browse_", latencies.browsing);
    latency_counters(state, "alone_", alone);
    for (const auto& [command, millis] : latencies.by_command) {
        state.counters[command + "_p99_ms"] = tolvane::testing::percentile(millis, 0.99);
    }
    state.counters["calls"] = static_cast<double>(latencies.app_info.size() + latencies.browsing.size());
    state.counters["failures"] = latencies.failures;
    if (!latencies.failed.empty()) state.SetLabel(latencies.failed);
    state.counters["rescan_s"] = rescans > 0 ? rescan_total / rescans : 0;
    state.counters["rescans"] = rescans;
}
BENCHMARK(BM_HostUnderRescanAnd50Clients)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

}  // namespace
