/*
 * Works on the entries of one open folder through its descriptor, so renaming that folder or
 * putting another in its place does not redirect later calls. `open` starts from a path, and
 * `open_folder` goes down one level at a time and refuses links. Every method that takes a name
 * first checks that it is a single component, since the system would resolve a longer one through
 * other folders. System failures come back as error codes, or as nullopt from `facts`.
 */
#include "platform/no_follow_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace tolvane::platform {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// One name inside the folder: a name with a separator would be resolved
// through whatever the folders on its way are, links included.
bool is_single_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::error_code invalid_name() { return std::make_error_code(std::errc::invalid_argument); }

EntryType type_of_mode(mode_t mode) {
    if (S_ISREG(mode)) return EntryType::File;
    if (S_ISDIR(mode)) return EntryType::Folder;
    if (S_ISLNK(mode)) return EntryType::Link;
    return EntryType::Other;
}

// Splits a file time into the whole seconds and the nanoseconds from 0 to 999,999,999 that
// utimensat expects, also for times before 1970.
timespec to_timespec(std::filesystem::file_time_type time) {
    using namespace std::chrono;
    const auto since_epoch = std::chrono::file_clock::to_sys(time).time_since_epoch();
    auto secs = duration_cast<seconds>(since_epoch);
    auto nanos = duration_cast<nanoseconds>(since_epoch - secs);
    // duration_cast rounds toward zero, so a time 0.25 s before the epoch gives 0 s and
    // -250,000,000 ns. Borrowing one second turns that into -1 s and 750,000,000 ns, the same
    // moment with a valid nanosecond field.
    if (nanos.count() < 0) {
        secs -= seconds(1);
        nanos += seconds(1);
    }
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(secs.count());
    ts.tv_nsec = static_cast<long>(nanos.count());
    return ts;
}

}  // namespace

NoFollowFolder NoFollowFolder::open(const std::filesystem::path& path, std::error_code& ec) noexcept {
    // There is no O_NOFOLLOW here: the starting path is the caller's choice and may itself be a
    // link or lead through some. The refusal of links begins with the names below it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        ec = last_error();
        return {};
    }
    ec.clear();
    return NoFollowFolder(fd);
}

NoFollowFolder NoFollowFolder::open_folder(const std::string& name, std::error_code& ec) const noexcept {
    if (!is_single_name(name)) {
        ec = invalid_name();
        return {};
    }
    const int fd = ::openat(fd_.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        ec.clear();
        return NoFollowFolder(fd);
    }
    ec = last_error();
    // O_NOFOLLOW with O_DIRECTORY answers either code for a link; say which it is.
    if (ec.value() == ENOTDIR || ec.value() == ELOOP) {
        // If this second look fails too, `ec` keeps the code of the failed open.
        struct stat st {};
        if (::fstatat(fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            ec = S_ISLNK(st.st_mode) ? std::make_error_code(std::errc::too_many_symbolic_link_levels)
                                     : std::make_error_code(std::errc::not_a_directory);
        }
    }
    return {};
}

std::error_code NoFollowFolder::make_folder(const std::string& name) const noexcept {
    if (!is_single_name(name)) return invalid_name();
    // The process's umask takes its bits off 0777. A name that exists already, even as a folder,
    // fails with EEXIST.
    if (::mkdirat(fd_.get(), name.c_str(), 0777) != 0) return last_error();
    return {};
}

std::optional<FileFacts> NoFollowFolder::facts(const std::string& name) const noexcept {
    if (!is_single_name(name)) return std::nullopt;
    struct stat st {};
    // With AT_SYMLINK_NOFOLLOW a link is described as itself, so its type is Link and its size is
    // that of the link, not of its target.
    if (::fstatat(fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    FileFacts facts;
    facts.type = type_of_mode(st.st_mode);
    facts.size = static_cast<std::uint64_t>(st.st_size);
    facts.modified_secs = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    return facts;
}

// Appends to `out` without clearing it. When reading fails partway, the entries read so far stay
// there beside the returned error.
std::error_code NoFollowFolder::list(std::vector<FolderEntry>& out) const {
    // The listing gets a descriptor of its own: closedir closes it, and its
    // reading position is not this handle's.
    const int fd = ::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_error();
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const std::error_code ec = last_error();
        ::close(fd);
        return ec;
    }
    std::error_code ec;
    while (true) {
        // readdir returns null both at the end of the folder and on failure, and leaves errno
        // alone at the end. Only a zero set before each call tells the two apart, as `facts` below
        // may have changed errno meanwhile.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            if (errno != 0) ec = last_error();
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        EntryType type = EntryType::Other;
        switch (entry->d_type) {
            case DT_REG: type = EntryType::File; break;
            case DT_DIR: type = EntryType::Folder; break;
            case DT_LNK: type = EntryType::Link; break;
            // Some file systems don't report the type with the entry, so it is asked for
            // separately. If the entry is gone by then, it is still listed, as Other.
            case DT_UNKNOWN:
                if (auto looked = facts(name)) type = looked->type;
                break;
            default: break;
        }
        out.push_back({name, type});
    }
    ::closedir(dir);
    return ec;
}

ExclusiveFile NoFollowFolder::create_file(const std::string& name, std::error_code& ec) const noexcept {
    if (!is_single_name(name)) {
        ec = invalid_name();
        return {};
    }
    int fd;
    do {
        // O_EXCL makes creation fail with EEXIST when anything has the name, a dangling link
        // included, so the descriptor is always for a file made by this call.
        fd = ::openat(fd_.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        ec = last_error();
        return {};
    }
    ec.clear();
    return ExclusiveFile(fd);
}

std::error_code NoFollowFolder::set_modified(const std::string& name,
                                             std::filesystem::file_time_type time) const noexcept {
    if (!is_single_name(name)) return invalid_name();
    timespec times[2] = {{}, to_timespec(time)};
    times[0].tv_nsec = UTIME_OMIT;  // the access time stays
    // Sets the time of a link itself rather than of its target.
    if (::utimensat(fd_.get(), name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
    return {};
}

std::error_code NoFollowFolder::rename(const std::string& from, const std::string& to) const noexcept {
    if (!is_single_name(from) || !is_single_name(to)) return invalid_name();
    // An existing file at `to` is replaced in one step, so other programs see either the old file
    // or the new one under that name.
    if (::renameat(fd_.get(), from.c_str(), fd_.get(), to.c_str()) != 0) return last_error();
    return {};
}

std::error_code NoFollowFolder::remove_file(const std::string& name) const noexcept {
    if (!is_single_name(name)) return invalid_name();
    // Without AT_REMOVEDIR a folder is refused; a link is removed itself and its target stays.
    if (::unlinkat(fd_.get(), name.c_str(), 0) != 0) return last_error();
    return {};
}

// Removes a regular file only if it was last modified before `modified_before` and nobody else
// holds a flock on it. The age and the file's identity come from the open descriptor, and the name
// is compared with them before it is unlinked. A file that is kept gives device_or_resource_busy,
// which callers can tell from a real failure.
std::error_code NoFollowFolder::remove_unused_file(const std::string& name,
                                                   std::filesystem::file_time_type modified_before) const noexcept {
    if (!is_single_name(name)) return invalid_name();
    const std::error_code kept = std::make_error_code(std::errc::device_or_resource_busy);
    // O_NONBLOCK lets the open return at once if the name is a pipe without a writer; fstat then
    // finds that it is no regular file. A link fails with ELOOP and counts as kept.
    UniqueFd file(::openat(fd_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) return errno == ELOOP ? kept : last_error();
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return kept;
    const timespec before = to_timespec(modified_before);
    // Seconds decide first and nanoseconds break a tie; a file modified exactly at the limit is
    // not older and stays.
    const bool older = st.st_mtim.tv_sec < before.tv_sec ||
                       (st.st_mtim.tv_sec == before.tv_sec && st.st_mtim.tv_nsec < before.tv_nsec);
    if (!older) return kept;
    // Only a writer that is gone leaves the file free to take; any failure
    // to tell keeps it.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return kept;
    // The name must still be the file looked at, not one put in its place since.
    struct stat now {};
    if (::fstatat(fd_.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != st.st_dev ||
        now.st_ino != st.st_ino) {
        return kept;
    }
    if (::unlinkat(fd_.get(), name.c_str(), 0) != 0) return last_error();
    return {};
}

}  // namespace tolvane::platform
