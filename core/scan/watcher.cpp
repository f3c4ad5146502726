#include "core/scan/watcher.h"

#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>

#include "base/clock.h"
#include "base/error.h"
#include "base/text.h"
#include "core/files/paths.h"
#include "core/index/roots.h"
#include "core/journal/save_snapshots.h"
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
        if (keys_.insert(path_key(path).native()).second) paths_.push_back(path);
    }
    std::vector<fs::path> take() {
        keys_.clear();
        return std::move(paths_);
    }

private:
    std::vector<fs::path> paths_;
    std::unordered_set<std::string> keys_;
};

class BatchConsumer {
public:
    BatchConsumer(std::shared_ptr<ScanHost> host, std::vector<fs::path> inbox, BatchTiming timing)
        : host_(std::move(host)), inbox_(std::move(inbox)), timing_(timing) {}

    void run(WatchChannel& channel) {
        last_close_ = Clock::now();
        bool open = true;
        while (open) {
            open = gather(channel);
            close_batch();
        }
    }

private:
    // Gathers one batch; false when the channel closed.
    bool gather(WatchChannel& channel) {
        std::optional<Clock::time_point> first_kept;
        WatchMessage message;
        while (true) {
            switch (channel.receive_for(timing_.quiet, message)) {
            case WatchChannel::Receive::TimedOut: return true;
            case WatchChannel::Receive::Closed: return false;
            case WatchChannel::Receive::Message: break;
            }
            if (message.kind == WatchMessage::Kind::Error) {
                std::fprintf(stderr, "tolvane: watch error: %s\n", message.error.c_str());
                continue;
            }
            if (message.kind == WatchMessage::Kind::Overflow) {
                // Notifications were lost: only walking the roots again
                // finds what changed.
                host_->spawn_full_scan();
                continue;
            }
            for (const auto& path : message.paths) {
                if (is_ignored_change(path)) continue;
                pending_.add(path);
                if (!first_kept) first_kept = Clock::now();
            }
            const auto now = Clock::now();
            if ((first_kept && now - *first_kept >= timing_.max_open) || now - last_close_ >= timing_.max_between) {
                return true;
            }
        }
    }

    void close_batch() {
        last_close_ = Clock::now();
        for (const auto& id : host_->take_due_backups()) host_->start_backup(id);
        if (!pending_.empty()) process();
    }

    void process() {
        std::optional<Database> db;
        try {
            db.emplace(open_index_db(host_->index_path()));
        } catch (...) {
            return;  // the paths wait for the next close
        }
        const std::int64_t stamp = unix_seconds();
        const fs::path history_root = host_->history_root();
        const bool auto_backup = auto_backup_setting_on(*db) && host_->has_backup_targets();
        std::vector<fs::path> hidden_roots;
        try {
            hidden_roots = root_paths(load_roots(*db));
        } catch (...) {
            hidden_roots.clear();
        }
        hidden_roots.insert(hidden_roots.end(), inbox_.begin(), inbox_.end());

        bool index_changed = false;
        bool inbox_changed = false;
        for (const auto& path : pending_.take()) {
            for (const auto& inbox : inbox_) {
                if (path_is_within(path, inbox)) inbox_changed = true;
            }
            if (is_hidden_under_root(path, hidden_roots)) continue;
            try {
                if (reindex_path(*db, path, stamp) != ReindexOutcome::Unchanged) index_changed = true;
            } catch (...) {
                std::fprintf(stderr, "tolvane: indexing %s: %s\n", path_to_text(path).c_str(),
                             current_error().text().c_str());
            }
            if (auto project = on_session_saved(*db, path, history_root, auto_backup)) host_->queue_backup(*project);
        }
        if (index_changed) host_->emit(kEventIndexChanged, nullptr);
        if (inbox_changed) host_->emit(kEventInboxChanged, nullptr);
    }

    std::shared_ptr<ScanHost> host_;
    const std::vector<fs::path> inbox_;
    const BatchTiming timing_;
    PendingPaths pending_;
    Clock::time_point last_close_;
};

}  // namespace

bool is_ignored_change(const fs::path& path) {
    auto name = file_name_of(path);
    if (!name) return false;
    const std::string lower = unicode_lower(path_to_text(*name));
    if (lower == kIgnoredName) return true;
    for (auto ending : kIgnoredEndings) {
        if (lower.size() >= ending.size() && lower.compare(lower.size() - ending.size(), ending.size(), ending) == 0) {
            return true;
        }
    }
    return false;
}

void WatcherSlot::replace(std::unique_ptr<platform::FileWatcher> watcher) {
    std::unique_ptr<platform::FileWatcher> old;
    std::lock_guard lock(mutex_);
    old = std::move(watcher_);
    watcher_ = std::move(watcher);
    old.reset();
}

void restart_watcher(const std::shared_ptr<ScanHost>& host, WatcherSlot& slot) {
    const std::vector<Root> roots = roots_or_none(*host);
    std::vector<fs::path> inbox;
    try {
        inbox = host->inbox_folders();
    } catch (...) {
        inbox.clear();
    }

    auto channel = std::make_shared<WatchChannel>();
    std::unique_ptr<platform::FileWatcher> watcher;
    try {
        watcher = platform::create_file_watcher(channel);
    } catch (...) {
        std::fprintf(stderr, "tolvane: file watcher unavailable: %s\n", current_error().text().c_str());
        return;
    }
    const std::vector<fs::path> watched_roots = root_paths(roots);
    for (const auto& root : watched_roots) {
        try {
            watcher->watch_recursive(root);
        } catch (...) {
            std::fprintf(stderr, "tolvane: cannot watch %s: %s\n", path_to_text(root).c_str(),
                         current_error().text().c_str());
        }
    }
    for (const auto& folder : inbox) {
        bool covered = false;
        for (const auto& root : watched_roots) covered = covered || path_is_within(folder, root);
        if (covered || !is_folder(folder)) continue;
        try {
            watcher->watch_recursive(folder);
        } catch (...) {
            // An inbox folder that cannot be watched is simply not watched.
        }
    }
    // The consumer starts first: a watcher without one would queue forever.
    try {
        std::thread(watch_events, channel, host, std::move(inbox), slot.timing()).detach();
    } catch (...) {
        std::fprintf(stderr, "tolvane: file watcher unavailable: %s\n", current_error().text().c_str());
        return;
    }
    slot.replace(std::move(watcher));
}

void watch_events(std::shared_ptr<WatchChannel> channel, std::shared_ptr<ScanHost> host,
                  std::vector<fs::path> inbox_folders, BatchTiming timing) {
    try {
        BatchConsumer(std::move(host), std::move(inbox_folders), timing).run(*channel);
    } catch (...) {
        std::fprintf(stderr, "tolvane: file watcher: %s\n", current_error().text().c_str());
    }
}

}  // namespace tolvane
