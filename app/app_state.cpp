/*
 * Builds the shared state and lends out index connections. A task takes an idle connection or
 * opens a new one, and the lease's destructor puts it back. pool_mutex_ guards just the idle list,
 * so queries on borrowed connections run side by side.
 */
#include "app/app_state.h"

#include "core/connect/linked_daw_probes.h"

namespace tolvane {

AppPaths AppPaths::in(const std::filesystem::path& data_dir) {
    return AppPaths{data_dir, data_dir / "index.sqlite", data_dir / "templates", data_dir / "bridge" / "reaper"};
}

// ptsl is built from the member protools_address, not from `address`, which has been moved from by
// then. This relies on protools_address being declared before ptsl in the class.
AppState::AppState(AppPaths paths, Database connection, std::string address)
    : data_dir(std::move(paths.data_dir)),
      db_path(std::move(paths.db_path)),
      templates_dir(std::move(paths.templates_dir)),
      reaper_bridge_dir(std::move(paths.reaper_bridge_dir)),
      db(std::move(connection)),
      protools_address(std::move(address)),
      ptsl(protools_address) {
    add_linked_daw_probes(connections);
}

std::size_t AppState::idle_connections() {
    std::lock_guard lock(pool_mutex_);
    return pool_.size();
}

BusyGuard::BusyGuard(AppState& state) : state_(state) { state_.busy_.fetch_add(1); }

BusyGuard::~BusyGuard() { state_.busy_.fetch_sub(1); }

PooledConnection::PooledConnection(AppState& state, Database db) : state_(&state), db_(std::move(db)) {}

PooledConnection::PooledConnection(PooledConnection&& other) noexcept
    : state_(other.state_), db_(std::move(other.db_)) {
    // A moved-from optional still holds a value. Without the reset, the source's destructor would
    // put an emptied Database into the pool.
    other.db_.reset();
}

PooledConnection::~PooledConnection() {
    if (db_) return_pooled_connection(*state_, std::move(*db_));
}

PooledConnection take_pooled_connection(AppState& state) {
    {
        std::lock_guard lock(state.pool_mutex_);
        if (!state.pool_.empty()) {
            Database db = std::move(state.pool_.back());
            state.pool_.pop_back();
            return PooledConnection(state, std::move(db));
        }
    }
    // Opened outside the pool lock: an opening reads the file and may wait
    // for another connection's lock, and tasks starting at once open theirs
    // side by side while others take and give back idle ones.
    return PooledConnection(state, open_index_db(state.db_path));
}

void return_pooled_connection(AppState& state, Database db) {
    std::lock_guard lock(state.pool_mutex_);
    // With 15 idle, a returned connection becomes the sixteenth; with 16 idle, it is closed after
    // the lock is released, because parameters outlive locals.
    if (state.pool_.size() >= kMaxIdleConnections) return;  // closed as `db` goes
    state.pool_.push_back(std::move(db));
}

Locked<ptsl::PtslClient> lock_protools(AppState& state) {
    // Read before queueing for the lock. If this caller queues at second 10 and the holder's call
    // goes unanswered at second 15, the failure is later than `since`, so this caller gives up
    // too.
    const auto since = ptsl::PtslClock::now();
    auto client = state.ptsl.lock();
    ptsl::give_up_if_unanswered_since(*client, since);
    return client;
}

}  // namespace tolvane
