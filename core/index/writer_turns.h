#pragma once
// Turns for writers of the index within this program.
//
// A long writer (a walk) commits a batch and opens the next one a moment
// later. A writer that met its lock sleeps in the busy handler and tries
// again now and then; it would almost never try within that moment, and
// would give up once the busy timeout ran out. Index connections wait in
// the handler here instead: it counts who is waiting, and the long writer,
// after each commit, wakes them and holds back for a turn before it writes
// again. Writers in other programs still wait as SQLite's own handler does.

#include <chrono>
#include <cstdint>

struct sqlite3;

namespace tolvane {

// How long a long writer that finds others waiting holds back after its
// commit, so that a woken writer takes the lock first.
inline constexpr std::chrono::milliseconds kWriterTurn{10};

// Makes `db` wait for another connection's lock for up to `timeout`, in the
// handler that takes turns.
void wait_for_writer_turns(sqlite3* db, std::chrono::milliseconds timeout);

// Called by a long writer right after a commit: when writers are waiting,
// wakes them and holds back for kWriterTurn. Returns at once otherwise.
void give_waiting_writers_a_turn();

// The busy timeout for index connections opened while one lives: tests
// shorten it rather than wait five seconds for a writer to give up.
class ScopedIndexBusyTimeout {
public:
    explicit ScopedIndexBusyTimeout(std::chrono::milliseconds timeout);
    ~ScopedIndexBusyTimeout();
    ScopedIndexBusyTimeout(const ScopedIndexBusyTimeout&) = delete;
    ScopedIndexBusyTimeout& operator=(const ScopedIndexBusyTimeout&) = delete;

private:
    std::chrono::milliseconds previous_;
};

// The busy timeout for a connection opened now: kIndexBusyTimeout unless a
// ScopedIndexBusyTimeout lives.
std::chrono::milliseconds index_busy_timeout();

}  // namespace tolvane
