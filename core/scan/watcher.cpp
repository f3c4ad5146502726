/*
 * Turns file-system notifications into batched index updates. restart_watcher builds a watcher
 * around a channel and hands it to WatcherSlot::replace, which starts a thread running
 * watch_events; there a BatchConsumer gathers paths from the channel, re-indexes them when the
 * batch closes and tells the host what changed. Roots that the watcher cannot cover collect in the
 * UnwatchedRoots object shared by the slot and its consumers. A closed channel lets its consumer
 * finish one last batch, whereas a stop request drops the open one.
 */
#include "core/scan/watcher.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/clock.h"
#include "base/diagnostics.h"
#include "base/error.h"
#include "base/json.h"
#include "base/text.h"
#include "core/events.h"
#include "core/files/paths.h"
#include "core/index/roots.h"
#include "core/journal/save_snapshots.h"
#include "core/scan/reachability.h"
#include "core/scan/reindex.h"
#include "core/scan/scan_paths.h"

namespace tolvane {

namespace fs = std::filesystem;
using platform::WatchChannel;
using platform::WatchMessage;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::array<std::string_view, 5> kIgnoredEndings = {".tmp", ".rpp-bak", ".rpp-undo", ".reapeaks",
                                                             ".tolvane-partial"};
constexpr std::string_view kIgnoredName = ".ds_store";

bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// The paths of one open batch, each once.
class PendingPaths {
public:
    bool empty() const { return paths_.empty(); }
    void add(const fs::path& path) {
        // Duplicates are judged by path_key, but the path kept for re-indexing is the first
        // spelling seen.
        if (keys_.insert(path_key(path).native()).second) paths_.push_back(path);
    }
    std::vector<fs::path> take() {
        // The keys go with the paths, so a file that changes again after this batch can be added
        // anew. Moving the vector out leaves paths_ empty for the next batch.
        keys_.clear();
        return std::move(paths_);
    }

private:
    std::vector<fs::path> paths_;
    std::unordered_set<std::string> keys_;
};

class BatchConsumer {
public:
    BatchConsumer(std::shared_ptr<ScanHost> host, std::vector<fs::path> inbox, BatchTiming timing,
                  std::shared_ptr<UnwatchedRoots> unwatched, std::stop_token stop)
        : host_(std::move(host)),
          inbox_(std::move(inbox)),
          timing_(timing),
          unwatched_(std::move(unwatched)),
          stop_(std::move(stop)) {}

    void run(WatchChannel& channel) {
        // Makes max_between count from the consumer's start; with the clock's epoch as the last
        // close, the first change message could close its batch at once.
        last_close_ = Clock::now();
        bool open = true;
        while (open && !stop_.stop_requested()) {
            open = gather(channel);
            // `open` is tested after this call, so a channel that has just closed still gets its
            // gathered paths processed before the loop ends.
            if (!stop_.stop_requested()) close_batch();
        }
    }

private:
    // Gathers one batch; false when the channel closed or a stop came.
    bool gather(WatchChannel& channel) {
        // Set by the first path that is kept, not by the first message, so a run of ignored names
        // does not use up the max_open time of the batch.
        std::optional<Clock::time_point> first_kept;
        WatchMessage message;
        while (true) {
            switch (channel.receive_for(timing_.quiet, message, stop_)) {
                // This also fires when nothing has arrived, after each quiet period (700 ms by
                // default), so an idle consumer keeps closing empty batches and thereby checks for
                // due backups.
                case WatchChannel::Receive::TimedOut: return true;
                case WatchChannel::Receive::Closed:
                case WatchChannel::Receive::Stopped: return false;
                case WatchChannel::Receive::Message: break;
            }
            switch (message.kind) {
                case WatchMessage::Kind::Error: diagnose("watch error: {}", message.error); continue;
                case WatchMessage::Kind::Overflow:
                    // Notifications were lost: only walking the roots again
                    // finds what changed.
                    host_->spawn_full_scan();
                    continue;
                case WatchMessage::Kind::Incomplete: note_incomplete(message.paths); continue;
                case WatchMessage::Kind::Change: break;
            }
            for (const auto& path : message.paths) {
                if (is_ignored_change(path)) continue;
                pending_.add(path);
                if (!first_kept) first_kept = Clock::now();
            }
            const auto now = Clock::now();
            // Steady traffic never reaches the timeout above, so these limits end the batch. With
            // the defaults and a kept path every 500 ms from time 0, the 700 ms of quiet never
            // pass and the message at 3000 ms closes the batch. If the names are all ignored,
            // first_kept stays empty and the 30 s since the last close decide.
            if ((first_kept && now - *first_kept >= timing_.max_open) || now - last_close_ >= timing_.max_between) {
                return true;
            }
        }
    }

    // Roots that lost part of their watch are rescanned from now on; an
    // inbox folder outside the roots has no scan to fall back on.
    void note_incomplete(const std::vector<fs::path>& folders) {
        // watch_events may be given no list (its default is null); incomplete watches are then not
        // recorded.
        if (!unwatched_) return;
        for (const auto& folder : folders) {
            bool inbox = false;
            for (const auto& candidate : inbox_) inbox = inbox || candidate == folder;
            if (!inbox) unwatched_->add(folder);
        }
    }

    void close_batch() {
        // Taken before the work below, so the time spent processing a batch counts towards
        // max_between.
        last_close_ = Clock::now();
        for (const auto& id : host_->take_due_backups()) host_->start_backup(id);
        if (!pending_.empty()) process();
    }

    void process() {
        std::optional<Database> db;
        // The paths wait for the next close when the index cannot be opened.
        if (!ignore_failure("opening the index for a batch of changes",
                            [&] { db.emplace(open_index_db(host_->index_path())); })) {
            return;
        }
        // One time for the whole batch, so its paths are re-indexed with the same stamp however
        // long the loop runs.
        const std::int64_t stamp = unix_seconds();
        const fs::path history_root = host_->history_root();
        const bool auto_backup = auto_backup_setting_on(*db) && host_->has_backup_targets();
        std::vector<fs::path> hidden_roots;
        // If the roots cannot be read, the hidden test goes on with the inbox folders alone rather
        // than giving up the batch.
        ignore_failure("reading the roots for the hidden test", [&] { hidden_roots = root_paths(load_roots(*db)); });
        hidden_roots.insert(hidden_roots.end(), inbox_.begin(), inbox_.end());

        bool index_changed = false;
        bool inbox_changed = false;
        // take() empties the pending list before the work starts, so a path whose indexing fails
        // is reported and not tried again until another change names it.
        for (const auto& path : pending_.take()) {
            for (const auto& inbox : inbox_) {
                // Tested before the hidden check below, so a hidden file that changes in an inbox
                // folder still raises the inbox event.
                if (path_is_within(path, inbox)) inbox_changed = true;
            }
            if (is_hidden_under_root(path, hidden_roots)) continue;
            report_failure(fmt::format("indexing {}", path_to_text(path)), [&] {
                if (reindex_path(*db, path, stamp) != ReindexOutcome::Unchanged) index_changed = true;
            });
            // Runs whether re-indexing succeeded, failed or found nothing new, because a saved
            // session matters to the journal and to backups in its own right.
            if (auto project = on_session_saved(*db, path, history_root, auto_backup)) host_->queue_backup(*project);
        }
        // Sent after the loop, so a batch of a hundred changed files gives listeners one event of
        // each kind at most.
        if (index_changed) host_->emit(events::kIndexChanged, nullptr);
        if (inbox_changed) host_->emit(events::kInboxChanged, nullptr);
    }

    std::shared_ptr<ScanHost> host_;
    const std::vector<fs::path> inbox_;
    const BatchTiming timing_;
    const std::shared_ptr<UnwatchedRoots> unwatched_;
    const std::stop_token stop_;
    // Outlives a close that could not open the index: those paths stay here and later ones join
    // them.
    PendingPaths pending_;
    Clock::time_point last_close_;
};

// Watches one root; a root the budget of watches cannot cover goes to the
// unwatched roots.
void watch_root(platform::FileWatcher& watcher, const fs::path& root, UnwatchedRoots& unwatched) {
    if (!walkable_root_path(root)) {
        diagnose("cannot watch {}: the path does not name one folder", root_path_for_message(root));
        return;
    }
    report_failure(fmt::format("cannot watch {}", path_to_text(root)), [&] {
        // Only an exhausted budget sends the root to the periodic rescans; a watch that fails by
        // throwing is reported and not added.
        if (watcher.watch_recursive(root, kMaxWalkDepth) == platform::FileWatcher::Outcome::BudgetExhausted) {
            unwatched.add(root);
        }
    });
}

}  // namespace

// Looks at the last part of the path alone. `Song.RPP-BAK` is lowered to `song.rpp-bak` and
// matches an ending, while `song.rpp` matches none. A path without a file name is not ignored.
bool is_ignored_change(const fs::path& path) {
    auto name = file_name_of(path);
    if (!name) return false;
    const std::string lower = unicode_lower(path_to_text(*name));
    if (lower == kIgnoredName) return true;
    for (auto ending : kIgnoredEndings) {
        // The length must be tested first: for a name shorter than the ending the subtraction
        // would wrap round and compare would throw.
        if (lower.size() >= ending.size() && lower.compare(lower.size() - ending.size(), ending.size(), ending) == 0) {
            return true;
        }
    }
    return false;
}

void UnwatchedRoots::clear() {
    std::lock_guard lock(mutex_);
    // named_ is kept on purpose, so a root that is added again after a rebuild is not announced a
    // second time.
    roots_.clear();
}

void UnwatchedRoots::add(const fs::path& root) {
    std::lock_guard lock(mutex_);
    for (const auto& known : roots_) {
        if (known == root) return;
    }
    roots_.push_back(root);
    if (named_.insert(root.native()).second) {
        diagnose("{} is reached: changes in {} are found by rescanning it every {} s instead",
                 platform::kWatchBudgetName, path_to_text(root), kUnwatchedRootRescanInterval.count());
    }
}

std::vector<fs::path> UnwatchedRoots::list() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so the caller can walk it while a rebuild clears or
    // fills the list.
    return roots_;
}

WatcherSlot::WatcherSlot(BatchTiming timing, Factory factory) : timing_(timing), factory_(std::move(factory)) {}

WatcherSlot::~WatcherSlot() { stop_and_join(); }

void WatcherSlot::stop_and_join() {
    std::unique_ptr<platform::FileWatcher> watcher;
    std::vector<Consumer> consumers;
    {
        // The lock covers just the hand-over. A consumer does not look at its stop token while
        // processing, so the joins below can last until its batch is through, and other callers of
        // the slot should not wait for that.
        std::lock_guard lock(mutex_);
        watcher = std::move(watcher_);
        if (consumer_) consumers.push_back(std::move(*consumer_));
        for (auto& retired : retired_) consumers.push_back(std::move(retired));
    }
    // Joined (each jthread asks its consumer to stop first) before the
    // watcher goes.
    consumers.clear();
}

void WatcherSlot::replace(std::unique_ptr<platform::FileWatcher> watcher, ConsumerBody consumer) {
    // Shared by the thread and its Consumer record, because the record moves from consumer_ to
    // retired_ while the thread may still be running.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // Started before the lock and the swap, so a thread that cannot start throws while the old
    // pair is still untouched.
    std::jthread thread([body = std::move(consumer), ended](std::stop_token stop) {
        body(stop);
        // The last thing the thread does, so once reap_locked sees the flag its join is brief. An
        // exception leaving the body would end the process; watch_events therefore wraps its work
        // in report_failure.
        ended->store(true);
    });
    std::unique_ptr<platform::FileWatcher> old_watcher;
    {
        std::lock_guard lock(mutex_);
        reap_locked();
        old_watcher = std::exchange(watcher_, std::move(watcher));
        if (consumer_) retired_.push_back(std::move(*consumer_));
        consumer_ = Consumer{std::move(thread), std::move(ended)};
    }
    // Dropping the watcher closes its channel: the old consumer processes
    // what it holds and ends.
    old_watcher.reset();
}

void WatcherSlot::clear() {
    // Declared before the lock so that it is destroyed after the unlock, locals being destroyed in
    // reverse order; closing a watcher then does not hold up the slot's other callers.
    std::unique_ptr<platform::FileWatcher> old_watcher;
    std::lock_guard lock(mutex_);
    reap_locked();
    old_watcher = std::move(watcher_);
    if (consumer_) retired_.push_back(std::move(*consumer_));
    // A moved-from optional still holds a value. Without this reset the next replace would retire
    // an empty Consumer, and reap_locked would read its null flag.
    consumer_.reset();
}

void WatcherSlot::request_stop() {
    std::lock_guard lock(mutex_);
    if (consumer_) consumer_->thread.request_stop();
    for (auto& retired : retired_) retired.thread.request_stop();
}

void WatcherSlot::reap_locked() {
    std::erase_if(retired_, [](Consumer& retired) {
        if (!retired.ended->load()) return false;
        retired.thread.join();
        return true;
    });
}

void restart_watcher(const std::shared_ptr<ScanHost>& host, WatcherSlot& slot) {
    const std::vector<Root> roots = roots_or_none(*host);
    std::vector<fs::path> inbox;
    ignore_failure("reading the inbox folders (none are watched then)", [&] { inbox = host->inbox_folders(); });

    auto channel = std::make_shared<WatchChannel>();
    std::unique_ptr<platform::FileWatcher> watcher;
    if (!report_failure("file watcher unavailable", [&] { watcher = slot.factory()(channel); })) return;
    // Waits until the new watcher exists: if the factory fails, the old watcher carries on and its
    // unwatched roots must still be rescanned.
    slot.unwatched().clear();
    const std::vector<fs::path> watched_roots = root_paths(roots);
    for (const auto& root : watched_roots) watch_root(*watcher, root, slot.unwatched());
    for (const auto& folder : inbox) {
        bool covered = false;
        // A folder inside a watched root is left to that root's watch; a second watch would report
        // its changes twice.
        for (const auto& root : watched_roots) covered = covered || path_is_within(folder, root);
        if (covered || !is_folder(folder)) continue;
        // An inbox folder that cannot be watched (completely) is simply not
        // watched (completely): it has no rescan to fall back on.
        ignore_failure("watching an inbox folder", [&] { watcher->watch_recursive(folder, kMaxWalkDepth); });
    }
    // The consumer starts with the swap: a watcher without one would queue
    // forever.
    report_failure("file watcher unavailable", [&] {
        // `mutable` lets the body move `inbox` out, which works because the thread calls it once.
        // The other captures are copies or shared pointers, so the consumer can outlast this call
        // and its place in the slot.
        slot.replace(std::move(watcher), [channel, host, inbox = std::move(inbox), timing = slot.timing(),
                                          unwatched = slot.unwatched_shared()](std::stop_token stop) mutable {
            watch_events(channel, host, std::move(inbox), timing, unwatched, stop);
        });
    });
}

void watch_events(std::shared_ptr<WatchChannel> channel, std::shared_ptr<ScanHost> host,
                  std::vector<fs::path> inbox_folders, BatchTiming timing, std::shared_ptr<UnwatchedRoots> unwatched,
                  std::stop_token stop) {
    report_failure("file watcher", [&] {
        BatchConsumer(std::move(host), std::move(inbox_folders), timing, std::move(unwatched), std::move(stop))
            .run(*channel);
    });
}

}  // namespace tolvane
