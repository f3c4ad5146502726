// The file watcher on Linux: inotify, with one watch per folder. Folders
// that appear later get their watch when their creation is seen, and what
// they already hold by then is reported as changed, so nothing made before
// the watch is missed.
//
// Bounded by construction: no folder deeper than the caller's depth gets a
// watch, links are never followed below a watched folder, and a path with a
// NUL character is refused (the system would read it only up to the NUL and
// list a folder above it again at every level). When the user's budget of
// watches (fs.inotify.max_user_watches) runs out while a folder tree is
// added, its watches are given back so that other trees and programs keep
// theirs; when it runs out for a folder made later, the consumer hears which
// tree is no longer completely watched.

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "base/error.h"
#include "base/test_seam.h"
#include "platform/file_watcher.h"
#include "platform/folder_listing.h"
#include "platform/linux/unique_fd.h"

namespace tolvane::platform {

const std::string_view kWatchBudgetName = "the system's limit of watched folders (fs.inotify.max_user_watches)";

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

TestSeam<std::size_t()>& watch_budget_seam() {
    static TestSeam<std::size_t()> seam;
    return seam;
}

bool within(const fs::path& path, const fs::path& folder) {
    const std::string& p = path.native();
    const std::string& f = folder.native();
    if (p.size() < f.size() || p.compare(0, f.size(), f) != 0) return false;
    return p.size() == f.size() || p[f.size()] == '/' || (!f.empty() && f.back() == '/');
}

// One watched folder: where it is, how deep below its tree's top, and which
// tree (the folder given to watch_recursive) it belongs to.
struct Watch {
    fs::path path;
    int depth = 0;
    std::size_t tree = 0;
};

struct Tree {
    fs::path top;
    int max_depth = 0;
};

class InotifyWatcher final : public FileWatcher {
public:
    explicit InotifyWatcher(std::shared_ptr<WatchChannel> channel) : channel_(std::move(channel)) {
        fd_.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (!fd_) throw Error::from_errno(errno);
        wake_.reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
        if (!wake_) throw Error::from_errno(errno);
        reader_ = std::jthread([this](std::stop_token stop) { run(stop); });
    }

    ~InotifyWatcher() override {
        reader_.request_stop();
        reader_.join();
        channel_->close();
    }

    Outcome watch_recursive(const fs::path& folder, int max_depth) override {
        if (folder.native().find('\0') != std::string::npos) {
            throw Error("the path holds a NUL character, so the system would watch another folder");
        }
        std::error_code ec;
        const auto status = fs::status(folder, ec);
        if (ec) throw Error::system(ec);
        if (!fs::is_directory(status)) throw Error::system(std::make_error_code(std::errc::not_a_directory));

        std::lock_guard lock(mutex_);
        const std::size_t tree = trees_.size();
        trees_.push_back({folder, max_depth});
        std::vector<int> made;
        budget_ran_out_ = false;
        const int wd = add_watch(folder, true, 0, tree, &made);
        if (wd < 0 && !budget_ran_out_) {
            const int err = errno;
            trees_.pop_back();
            throw Error::from_errno(err);
        }
        if (wd >= 0) add_subfolders(folder, 0, tree, nullptr, &made);
        if (!budget_ran_out_) return Outcome::Watched;

        // Give back what this tree took: the budget is better spent on trees
        // that fit in it, and this one is rescanned instead.
        for (int taken : made) {
            inotify_rm_watch(fd_.get(), taken);
            watches_.erase(taken);
        }
        trees_[tree].max_depth = -1;  // no folder joins it later
        return Outcome::BudgetExhausted;
    }

private:
    // The folder's watch descriptor, or -1 with errno set. A folder watched
    // already (by an enclosing tree) keeps its watch as it is.
    int add_watch(const fs::path& folder, bool follow_link, int depth, std::size_t tree, std::vector<int>* made) {
        const std::uint32_t mask = follow_link ? kWatchMask : (kWatchMask | IN_DONT_FOLLOW);
        if (const auto budget = watch_budget_seam().current(); budget && watches_.size() >= budget()) {
            budget_ran_out_ = true;
            errno = ENOSPC;
            return -1;
        }
        const int wd = inotify_add_watch(fd_.get(), folder.c_str(), mask);
        if (wd < 0) {
            if (errno == ENOSPC) budget_ran_out_ = true;
            return wd;
        }
        if (watches_.try_emplace(wd, Watch{folder, depth, tree}).second && made) made->push_back(wd);
        return wd;
    }

    // Watches the folders below `top` (at `depth` in `tree`) whose entries
    // lie within the tree's depth; links are not followed. With `found`,
    // also lists every file and folder met. Stops once the budget ran out.
    void add_subfolders(const fs::path& top, int depth, std::size_t tree, std::vector<fs::path>* found,
                        std::vector<int>* made) {
        std::vector<std::pair<fs::path, int>> pending{{top, depth}};
        std::vector<FolderEntry> entries;
        while (!pending.empty() && !budget_ran_out_) {
            auto [folder, level] = std::move(pending.back());
            pending.pop_back();
            entries.clear();
            // The listing's own types: only folders are looked at further.
            static_cast<void>(list_folder_entries(folder, entries));
            for (const auto& entry : entries) {
                const bool deeper = entry.type == EntryType::Folder && level + 1 < trees_[tree].max_depth;
                if (!deeper && !found) continue;
                fs::path path = folder / entry.name;
                if (found) found->push_back(path);
                if (!deeper) continue;
                if (add_watch(path, false, level + 1, tree, made) >= 0) {
                    pending.emplace_back(std::move(path), level + 1);
                } else if (budget_ran_out_) {
                    break;
                }
            }
        }
    }

    void forget_subtree(const fs::path& folder) {
        for (auto it = watches_.begin(); it != watches_.end();) {
            if (within(it->second.path, folder)) {
                inotify_rm_watch(fd_.get(), it->first);
                it = watches_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void run(std::stop_token stop) {
        std::stop_callback wake(stop, [this] {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(wake_.get(), &one, sizeof one);
        });
        alignas(inotify_event) char buffer[64 * 1024];
        pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        while (!stop.stop_requested()) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                channel_->send({WatchMessage::Kind::Error, {}, Error::from_errno(errno).text()});
                return;
            }
            if (fds[1].revents != 0) return;
            const ssize_t got = ::read(fd_.get(), buffer, sizeof buffer);
            if (got <= 0) continue;
            handle_events(buffer, static_cast<std::size_t>(got));
        }
    }

    void handle_events(const char* buffer, std::size_t size) {
        std::vector<fs::path> changed;
        std::unordered_set<std::string> seen;
        std::set<std::size_t> incomplete;
        std::vector<fs::path> incomplete_tops;
        bool overflow = false;
        auto note = [&](const fs::path& path) {
            if (seen.insert(path.native()).second) changed.push_back(path);
        };
        {
            std::lock_guard lock(mutex_);
            for (std::size_t at = 0; at < size;) {
                inotify_event event;
                std::memcpy(&event, buffer + at, sizeof event);
                const char* name = buffer + at + sizeof(inotify_event);
                at += sizeof(inotify_event) + event.len;

                if (event.mask & IN_Q_OVERFLOW) {
                    overflow = true;
                    continue;
                }
                auto where = watches_.find(event.wd);
                if (where == watches_.end()) continue;
                if (event.mask & IN_IGNORED) {
                    watches_.erase(where);
                    continue;
                }
                const Watch watch = where->second;
                const bool named = event.len > 0 && name[0] != '\0';
                const fs::path path = named ? watch.path / fs::path(std::string(name)) : watch.path;
                note(path);
                if (!named || !(event.mask & IN_ISDIR)) continue;
                if (event.mask & IN_MOVED_FROM) forget_subtree(path);
                if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
                    std::vector<fs::path> found;
                    budget_ran_out_ = false;
                    if (watch.depth + 1 < trees_[watch.tree].max_depth &&
                        add_watch(path, false, watch.depth + 1, watch.tree, nullptr) >= 0) {
                        add_subfolders(path, watch.depth + 1, watch.tree, &found, nullptr);
                    }
                    if (budget_ran_out_) incomplete.insert(watch.tree);
                    for (const auto& inner : found) note(inner);
                }
            }
            if (overflow) {
                // Folders made while notifications were lost have no watch yet.
                for (std::size_t tree = 0; tree < trees_.size(); ++tree) {
                    if (trees_[tree].max_depth < 0) continue;
                    budget_ran_out_ = false;
                    add_subfolders(trees_[tree].top, 0, tree, nullptr, nullptr);
                    if (budget_ran_out_) incomplete.insert(tree);
                }
            }
            for (std::size_t tree : incomplete) {
                if (reported_incomplete_.insert(tree).second) incomplete_tops.push_back(trees_[tree].top);
            }
        }
        if (!changed.empty()) channel_->send({WatchMessage::Kind::Change, std::move(changed), {}});
        if (overflow) channel_->send({WatchMessage::Kind::Overflow, {}, {}});
        if (!incomplete_tops.empty()) {
            channel_->send({WatchMessage::Kind::Incomplete, std::move(incomplete_tops), {}});
        }
    }

    std::shared_ptr<WatchChannel> channel_;
    UniqueFd fd_;
    UniqueFd wake_;
    std::mutex mutex_;
    std::unordered_map<int, Watch> watches_;
    std::vector<Tree> trees_;
    std::set<std::size_t> reported_incomplete_;  // each tree is named once
    bool budget_ran_out_ = false;
    std::jthread reader_;
};

}  // namespace

std::unique_ptr<FileWatcher> create_file_watcher(std::shared_ptr<WatchChannel> channel) {
    return std::make_unique<InotifyWatcher>(std::move(channel));
}

ScopedWatchBudgetOverride::ScopedWatchBudgetOverride(std::size_t watches)
    : previous_(watch_budget_seam().replace([watches] { return watches; })) {}

ScopedWatchBudgetOverride::~ScopedWatchBudgetOverride() { watch_budget_seam().replace(std::move(previous_)); }

}  // namespace tolvane::platform
