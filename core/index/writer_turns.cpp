#include "core/index/writer_turns.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include <sqlite3.h>

#include "core/index/database.h"

namespace tolvane {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Waiters {
    std::mutex mutex;
    std::condition_variable woken;
    int waiting = 0;
    std::uint64_t turns = 0;  // turns given so far: a waiter wakes when it moves
};

Waiters& waiters() {
    static Waiters shared;
    return shared;
}

std::atomic<std::int64_t>& busy_timeout_millis() {
    static std::atomic<std::int64_t> millis{kIndexBusyTimeout.count()};
    return millis;
}

// The sleeps between tries, as SQLite's own handler takes them: short at
// first, then a tenth of a second.
constexpr std::array<int, 12> kTryDelaysMillis = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};

// When the connection this thread runs a statement on first met the lock:
// a busy wait starts with `count` 0 and runs on one thread to its end.
thread_local Clock::time_point busy_since;

int wait_for_turn(void* timeout_millis, int count) {
    const milliseconds timeout(reinterpret_cast<std::intptr_t>(timeout_millis));
    const auto now = Clock::now();
    if (count == 0) busy_since = now;
    const auto waited = std::chrono::duration_cast<milliseconds>(now - busy_since);
    if (waited >= timeout) return 0;
    const auto step = static_cast<std::size_t>(std::min<int>(count, kTryDelaysMillis.size() - 1));
    const milliseconds delay = std::min(milliseconds(kTryDelaysMillis[step]), timeout - waited);

    Waiters& shared = waiters();
    std::unique_lock lock(shared.mutex);
    ++shared.waiting;
    const std::uint64_t turn = shared.turns;
    shared.woken.wait_for(lock, delay, [&] { return shared.turns != turn; });
    --shared.waiting;
    return 1;
}

}  // namespace

void wait_for_writer_turns(sqlite3* db, milliseconds timeout) {
    sqlite3_busy_handler(db, wait_for_turn, reinterpret_cast<void*>(static_cast<std::intptr_t>(timeout.count())));
}

void give_waiting_writers_a_turn() {
    Waiters& shared = waiters();
    {
        const std::lock_guard lock(shared.mutex);
        if (shared.waiting == 0) return;
        ++shared.turns;
    }
    shared.woken.notify_all();
    std::this_thread::sleep_for(kWriterTurn);
}

ScopedIndexBusyTimeout::ScopedIndexBusyTimeout(milliseconds timeout)
    : previous_(busy_timeout_millis().exchange(timeout.count())) {}

ScopedIndexBusyTimeout::~ScopedIndexBusyTimeout() { busy_timeout_millis().store(previous_.count()); }

milliseconds index_busy_timeout() { return milliseconds(busy_timeout_millis().load()); }

}  // namespace tolvane
