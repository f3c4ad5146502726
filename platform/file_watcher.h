#pragma once
// Watching folder trees for changes. A watcher sends what it sees into a
// channel that one consumer reads; dropping the watcher stops the watch and
// closes the channel, after which the consumer still receives what was
// queued and then learns that the channel is closed.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tolvane::platform {

struct WatchMessage {
    enum class Kind {
        Change,    // something happened at each of `paths`
        Overflow,  // the system dropped notifications: what changed is unknown
        Error,     // the watcher met a problem, described by `error`
    };
    Kind kind = Kind::Change;
    std::vector<std::filesystem::path> paths;
    std::string error;
};

// An unbounded queue from a watcher to its one consumer.
class WatchChannel {
public:
    enum class Receive { Message, TimedOut, Closed };

    // Dropped once the channel is closed.
    void send(WatchMessage message);
    // Further sends are dropped; queued messages can still be received.
    void close();
    // Waits at most `timeout` for the next message. Closed only once the
    // queue is empty.
    Receive receive_for(std::chrono::steady_clock::duration timeout, WatchMessage& out);

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<WatchMessage> queue_;
    bool closed_ = false;
};

class FileWatcher {
public:
    // Stops watching and closes the channel.
    virtual ~FileWatcher() = default;
    // Watches `folder` and every folder below it, including folders made
    // later (links below it are not followed). Throws Error with the
    // system's text when the folder itself cannot be watched.
    virtual void watch_recursive(const std::filesystem::path& folder) = 0;
};

// A watcher sending into `channel`. Throws Error when the system refuses one.
std::unique_ptr<FileWatcher> create_file_watcher(std::shared_ptr<WatchChannel> channel);

}  // namespace tolvane::platform
