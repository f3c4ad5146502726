// The file watcher on Linux: inotify, with one watch per folder. Folders
// that appear later get their watch when their creation is seen, and what
// they already hold by then is reported as changed, so nothing made before
// the watch is missed.

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "base/error.h"
#include "platform/file_watcher.h"

namespace tolvane::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

constexpr std::string_view kWatchLimitText =
    "the system's limit of watched folders is reached (fs.inotify.max_user_watches); changes in some folders "
    "are not seen";

bool within(const fs::path& path, const fs::path& folder) {
    const std::string& p = path.native();
    const std::string& f = folder.native();
    if (p.size() < f.size() || p.compare(0, f.size(), f) != 0) return false;
    return p.size() == f.size() || p[f.size()] == '/' || (!f.empty() && f.back() == '/');
}

class InotifyWatcher final : public FileWatcher {
public:
    explicit InotifyWatcher(std::shared_ptr<WatchChannel> channel) : channel_(std::move(channel)) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0) throw Error::from_errno(errno);
        wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wake_fd_ < 0) {
            const int err = errno;
            ::close(fd_);
            throw Error::from_errno(err);
        }
        reader_ = std::thread([this] { run(); });
    }

    ~InotifyWatcher() override {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wake_fd_, &one, sizeof one);
        reader_.join();
        ::close(wake_fd_);
        ::close(fd_);
        channel_->close();
    }

    void watch_recursive(const fs::path& folder) override {
        std::error_code ec;
        const auto status = fs::status(folder, ec);
        if (ec) throw Error::system(ec);
        if (!fs::is_directory(status)) throw Error::system(std::make_error_code(std::errc::not_a_directory));
        std::lock_guard lock(mutex_);
        if (add_watch(folder, true) < 0) throw Error::from_errno(errno);
        roots_.push_back(folder);
        add_subfolders(folder, nullptr);
    }

private:
    // The folder's watch descriptor, or -1 with errno set.
    int add_watch(const fs::path& folder, bool follow_link) {
        const std::uint32_t mask = follow_link ? kWatchMask : (kWatchMask | IN_DONT_FOLLOW);
        const int wd = inotify_add_watch(fd_, folder.c_str(), mask);
        if (wd >= 0) {
            paths_[wd] = folder;
        } else if (errno == ENOSPC && !limit_reported_) {
            limit_reported_ = true;
            channel_->send({WatchMessage::Kind::Error, {}, std::string(kWatchLimitText)});
        }
        return wd;
    }

    // Watches every folder below `top` (links not followed); with `found`,
    // also lists every file and folder met.
    void add_subfolders(const fs::path& top, std::vector<fs::path>* found) {
        std::vector<fs::path> pending{top};
        while (!pending.empty()) {
            const fs::path folder = std::move(pending.back());
            pending.pop_back();
            std::error_code ec;
            fs::directory_iterator it(folder, ec);
            for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
                std::error_code type_ec;
                const auto type = it->symlink_status(type_ec).type();
                if (found) found->push_back(it->path());
                if (type != fs::file_type::directory) continue;
                if (add_watch(it->path(), false) >= 0) pending.push_back(it->path());
            }
        }
    }

    void forget_subtree(const fs::path& folder) {
        for (auto it = paths_.begin(); it != paths_.end();) {
            if (within(it->second, folder)) {
                inotify_rm_watch(fd_, it->first);
                it = paths_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void run() {
        alignas(inotify_event) char buffer[64 * 1024];
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        while (true) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                channel_->send({WatchMessage::Kind::Error, {}, Error::from_errno(errno).text()});
                return;
            }
            if (fds[1].revents != 0) return;
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0) continue;
            handle_events(buffer, static_cast<std::size_t>(got));
        }
    }

    void handle_events(const char* buffer, std::size_t size) {
        std::vector<fs::path> changed;
        std::unordered_set<std::string> seen;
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
                auto where = paths_.find(event.wd);
                if (where == paths_.end()) continue;
                if (event.mask & IN_IGNORED) {
                    paths_.erase(where);
                    continue;
                }
                const fs::path folder = where->second;
                const bool named = event.len > 0 && name[0] != '\0';
                const fs::path path = named ? folder / fs::path(std::string(name)) : folder;
                note(path);
                if (!named || !(event.mask & IN_ISDIR)) continue;
                if (event.mask & IN_MOVED_FROM) forget_subtree(path);
                if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
                    std::vector<fs::path> found;
                    if (add_watch(path, false) >= 0) add_subfolders(path, &found);
                    for (const auto& inner : found) note(inner);
                }
            }
            if (overflow) {
                // Folders made while notifications were lost have no watch yet.
                for (const auto& root : roots_) add_subfolders(root, nullptr);
            }
        }
        if (!changed.empty()) channel_->send({WatchMessage::Kind::Change, std::move(changed), {}});
        if (overflow) channel_->send({WatchMessage::Kind::Overflow, {}, {}});
    }

    std::shared_ptr<WatchChannel> channel_;
    int fd_ = -1;
    int wake_fd_ = -1;
    std::mutex mutex_;
    std::unordered_map<int, fs::path> paths_;
    std::vector<fs::path> roots_;
    bool limit_reported_ = false;
    std::thread reader_;
};

}  // namespace

std::unique_ptr<FileWatcher> create_file_watcher(std::shared_ptr<WatchChannel> channel) {
    return std::make_unique<InotifyWatcher>(std::move(channel));
}

}  // namespace tolvane::platform
