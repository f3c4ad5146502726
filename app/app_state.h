#pragma once
// The one shared state of the running application. Built once by the setup
// hook and reached by every command, window handler and background thread
// through the application handle until the process ends.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "base/guarded.h"
#include "core/browse/daw_counts.h"
#include "core/browse/project_list.h"
#include "core/browse/search_answers.h"
#include "core/connect/probe_pass.h"
#include "core/connect/ptsl/ptsl_client.h"
#include "core/index/change_watch.h"
#include "core/index/database.h"
#include "core/index/session_search.h"
#include "core/journal/undo.h"
#include "core/model/live_state.h"
#include "core/deliver/lame_library.h"
#include "core/media/media_cache.h"

namespace tolvane {

// Most idle index connections the pool keeps for blocking command bodies.
// Opening one reads the whole schema; under many callers at once a pool that
// kept fewer than the calls in flight opened and closed a connection for
// most of them, which cost more than their queries.
inline constexpr std::size_t kMaxIdleConnections = 16;

// Where the application keeps its files; fixed for the life of the process.
struct AppPaths {
    std::filesystem::path data_dir;
    std::filesystem::path db_path;            // data_dir / "index.sqlite"
    std::filesystem::path templates_dir;      // data_dir / "templates"
    std::filesystem::path reaper_bridge_dir;  // data_dir / "bridge" / "reaper"

    static AppPaths in(const std::filesystem::path& data_dir);
};

class AppState;

// Holds one long operation in the busy count: raised on construction,
// lowered on destruction, so every way out of the operation lowers it once.
class BusyGuard {
public:
    explicit BusyGuard(AppState& state);
    ~BusyGuard();
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    AppState& state_;
};

// An index connection borrowed from the pool for one blocking task; given
// back when the lease ends, whether the work succeeded or failed.
class PooledConnection {
public:
    PooledConnection(AppState& state, Database db);
    ~PooledConnection();
    PooledConnection(PooledConnection&& other) noexcept;
    PooledConnection& operator=(PooledConnection&&) = delete;
    PooledConnection(const PooledConnection&) = delete;
    PooledConnection& operator=(const PooledConnection&) = delete;

    Database& operator*() { return *db_; }
    Database* operator->() { return &*db_; }
    Database& get() { return *db_; }

private:
    AppState* state_;
    std::optional<Database> db_;
};

class AppState {
public:
    AppState(AppPaths paths, Database db, std::string protools_address);
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // The four paths never change after start-up.
    const std::filesystem::path data_dir;
    const std::filesystem::path db_path;
    const std::filesystem::path templates_dir;
    const std::filesystem::path reaper_bridge_dir;

    // The shared connection, for settings and short queries and updates.
    // Take one lock of this state at a time (the Pro Tools information
    // command alone takes `live` before `db`).
    Guarded<Database> db;

    // Address of the Pro Tools scripting service as read at start-up.
    const std::string protools_address;

    // The one Pro Tools client. Every Pro Tools operation holds this lock for
    // its whole sequence of commands (registration and task polling
    // included), so calls never overlap; never taken while `live` is held.
    // Taken through lock_protools.
    Guarded<ptsl::PtslClient> ptsl;

    // What the DAWs are doing now. Held only to copy or change fields, never
    // across a wait; taken before `db` when both are needed.
    Guarded<LiveState> live;

    // The links to the directly connected DAWs and their probes, behind
    // their own lock; never taken while `live` is held.
    ConnectionsState connections;

    // Which session uses which media file, remembered between runs (memory
    // only); one run at a time holds its own lock.
    MediaCache media_cache;

    // The MP3 encoder library: where it is looked for, and its load.
    LameLibrary lame;

    // What the project list and the session search keep between calls, for
    // the index file the watch last looked at.
    IndexChangeWatches index_watch;
    ProjectListCache project_list{index_watch};
    SessionSearchCache session_search{index_watch};
    SearchAnswers search_answers{index_watch};
    DawCountCache daw_counts{index_watch};

    // The batches whose undo runs now.
    RunningUndos running_undos;

    // Project ids whose backup runs now.
    Guarded<std::set<std::string>> backups_running;
    // Project id to the steady-clock time of its last recorded change.
    Guarded<std::map<std::string, std::chrono::steady_clock::time_point>> backup_queue;

    // The stored assistant shortcut once read, so the application's state
    // is answered without the index; written wherever the setting is.
    Guarded<std::optional<std::string>> assistant_shortcut;

    std::atomic<bool> scan_cancel{false};
    std::atomic<bool> deliver_cancel{false};
    std::atomic<bool> dialog_open{false};
    // Goes from false to true at most once (see begin_deferred_exit).
    std::atomic<bool> exit_requested{false};
    // Requested with exit_requested: a wait for a DAW's answer gives up then
    // rather than hold the exit (a render in REAPER may take hours).
    std::stop_source exit_stop;

    // Number of long operations running now. Changed only by BusyGuard.
    std::size_t busy() const { return busy_.load(); }

    // Number of idle connections in the pool.
    std::size_t idle_connections();

private:
    friend class BusyGuard;
    friend PooledConnection take_pooled_connection(AppState& state);
    friend void return_pooled_connection(AppState& state, Database db);

    std::atomic<std::size_t> busy_{0};
    std::mutex pool_mutex_;
    std::vector<Database> pool_;
};

// A connection for one blocking task: the most recently returned idle one,
// or a new one opened on db_path (the error of open_index_db when that fails;
// the pool is then unchanged).
PooledConnection take_pooled_connection(AppState& state);
// Gives a connection back: kept when fewer than four wait idle, else closed.
void return_pooled_connection(AppState& state, Database db);

// The Pro Tools client for one sequence of commands, its lock held: the one
// way to take it. A caller that waited while a call found Pro Tools not
// answering gives up at once ("Pro Tools didn't answer in time"), so the
// callers queued behind a Pro Tools that stopped answering give up together.
Locked<ptsl::PtslClient> lock_protools(AppState& state);

// Runs `body` on a pooled connection and gives the connection back before
// the caller turns the result into an answer.
template <typename F>
auto with_pooled_connection(AppState& state, F&& body) {
    PooledConnection db = take_pooled_connection(state);
    return std::forward<F>(body)(*db);
}

}  // namespace tolvane
