#pragma once
// Watching folder trees for changes. A watcher sends what it sees into a
// channel that one consumer reads; dropping the watcher stops the watch and
// closes the channel, after which the consumer still receives what was
// queued and then learns that the channel is closed.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.h"

namespace tolvane::platform {

struct WatchMessage {
    enum class Kind {
        Change,      // something happened at each of `paths`
        Overflow,    // the system dropped notifications: what changed is unknown
        Error,       // the watcher met a problem, described by `error`
        Incomplete,  // the watch budget ran out below each of `paths` (folders given
                     // to watch_recursive): some changes there are no longer seen
    };
    Kind kind = Kind::Change;
    std::vector<std::filesystem::path> paths;
    std::string error;
};

// The queue from a watcher to its one consumer.
using WatchChannel = Channel<WatchMessage>;

// What the system calls the budget of watches a user may hold, for the
// message that says it ran out.
extern const std::string_view kWatchBudgetName;

class FileWatcher {
public:
    enum class Outcome {
        Watched,          // every folder down to the depth has its watch
        BudgetExhausted,  // the system's budget of watches ran out: nothing below
                          // the folder is watched (what was taken is given back)
    };

    // Stops watching and closes the channel.
    virtual ~FileWatcher() = default;
    // Watches `folder` and the folders below it whose entries lie at most
    // `max_depth` levels below it, including such folders made later; links
    // below it are not followed. Throws Error with the system's text when
    // the folder itself cannot be watched, or when its path holds a NUL
    // character (the system would watch a folder above it).
    virtual Outcome watch_recursive(const std::filesystem::path& folder, int max_depth) = 0;
};

// A watcher sending into `channel`. Throws Error when the system refuses one.
std::unique_ptr<FileWatcher> create_file_watcher(std::shared_ptr<WatchChannel> channel);

// Lets each watcher hold at most `watches` watches for the lifetime of the
// object, as if the system's budget were that small, so tests can run out
// of it without changing the machine's.
class ScopedWatchBudgetOverride {
public:
    explicit ScopedWatchBudgetOverride(std::size_t watches);
    ~ScopedWatchBudgetOverride();
    ScopedWatchBudgetOverride(const ScopedWatchBudgetOverride&) = delete;
    ScopedWatchBudgetOverride& operator=(const ScopedWatchBudgetOverride&) = delete;

private:
    std::function<std::size_t()> previous_;
};

}  // namespace tolvane::platform
