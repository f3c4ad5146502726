#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/error.h"
#include "platform/linux/unique_fd.h"

namespace tolvane::platform {

ExclusiveFile ExclusiveFile::create(const std::filesystem::path& path, std::error_code& ec) noexcept {
    ec.clear();
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        ec = std::error_code(errno, std::generic_category());
        return {};
    }
    // Held while the file is open (a kill drops it): a sweep of leftover
    // temporary files tells a file being written from one a killed run left.
    ::flock(fd, LOCK_SH | LOCK_NB);
    return ExclusiveFile(fd);
}

void mark_in_use(std::FILE* file) noexcept {
    if (file != nullptr) ::flock(::fileno(file), LOCK_SH | LOCK_NB);
}

ExclusiveFile ExclusiveFile::create(const std::filesystem::path& path) {
    std::error_code ec;
    ExclusiveFile file = create(path, ec);
    if (ec) throw Error::system(ec);
    return file;
}

namespace {

// The descriptor, or the negated errno value.
int open_without_waiting(const std::filesystem::path& path) {
    int fd;
    do {
        // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
        // writer, and some devices wait on open too. O_NOCTTY: a terminal
        // never becomes ours.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? -errno : fd;
}

RegularFile only_regular(UniqueFd file) {
    const int fd = file.get();
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw Error::from_errno(errno);
    if (S_ISDIR(st.st_mode)) throw Error::from_errno(EISDIR);
    if (!S_ISREG(st.st_mode)) throw Error(std::string(kNotRegularFileText));
    // Reads of a regular file wait for the disk as usual.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return {std::move(file), static_cast<std::uint64_t>(st.st_size)};
}

}  // namespace

RegularFile open_regular_file(const std::filesystem::path& path) {
    const int fd = open_without_waiting(path);
    if (fd < 0) throw Error::from_errno(-fd);
    return only_regular(UniqueFd(fd));
}

std::FILE* open_regular_stream(const std::filesystem::path& path) {
    RegularFile file = open_regular_file(path);
    std::FILE* stream = ::fdopen(file.fd.get(), "rb");
    if (!stream) throw Error::from_errno(errno);
    file.fd.release();  // the stream owns it now
    return stream;
}

void refuse_special_file(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) throw Error(std::string(kNotRegularFileText));
}

ReadFile ReadFile::open(const std::filesystem::path& path) {
    RegularFile file = open_regular_file(path);
    return ReadFile(file.fd.release(), static_cast<std::int64_t>(file.size));
}

std::int64_t ReadFile::read(void* buffer, std::size_t size, int& error) noexcept {
    for (;;) {
        const ssize_t got = ::read(fd_.get(), buffer, size);
        if (got >= 0) return got;
        if (errno != EINTR) {
            error = errno;
            return -1;
        }
    }
}

std::int64_t ReadFile::seek(std::int64_t offset, int whence, int& error) noexcept {
    const int how = whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : SEEK_SET;
    const off_t at = ::lseek(fd_.get(), static_cast<off_t>(offset), how);
    if (at < 0) {
        error = errno;
        return -1;
    }
    return at;
}

void ExclusiveFile::write_all(std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd_.get(), p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Error::from_errno(errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void ExclusiveFile::copy_from(const std::filesystem::path& source) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    UniqueFd source_fd(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!source_fd) throw Error::from_errno(errno);
    const int in = source_fd.get();
    struct stat st {};
    if (::fstat(in, &st) != 0) throw Error::from_errno(errno);
    if (S_ISDIR(st.st_mode)) throw Error::from_errno(EISDIR);
    if (!S_ISREG(st.st_mode)) throw Error::system(std::make_error_code(std::errc::not_supported));
    ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);

    // copy_file_range lets the file system share or copy blocks itself; fall
    // back to plain reads and writes where it cannot.
    bool plain = false;
    for (;;) {
        ssize_t n = ::copy_file_range(in, nullptr, fd_.get(), nullptr, 1 << 30, 0);
        if (n == 0) return;
        if (n > 0) continue;
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EPERM) {
            plain = true;
            break;
        }
        throw Error::from_errno(errno);
    }
    if (plain) {
        std::vector<char> buffer(1 << 20);
        for (;;) {
            ssize_t n = ::read(in, buffer.data(), buffer.size());
            if (n == 0) return;
            if (n < 0) {
                if (errno == EINTR) continue;
                throw Error::from_errno(errno);
            }
            write_all(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        }
    }
}

void ExclusiveFile::set_permissions(std::filesystem::perms perms) {
    if (::fchmod(fd_.get(), static_cast<mode_t>(perms) & 07777) != 0) throw Error::from_errno(errno);
}

void ExclusiveFile::sync() {
    if (::fsync(fd_.get()) != 0) throw Error::from_errno(errno);
}

void ExclusiveFile::close() {
    if (!fd_) return;
    const int fd = fd_.release();
    // Linux closes the descriptor even when close reports an error; never retry.
    if (::close(fd) != 0 && errno != EINTR) throw Error::from_errno(errno);
}

bool sync_folder_entries(const std::filesystem::path& folder) noexcept {
    const char* name = folder.empty() ? "." : folder.c_str();
    const UniqueFd fd(::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd && ::fsync(fd.get()) == 0;
}

std::optional<std::string> read_file_if_present(const std::filesystem::path& path, std::size_t max_bytes) {
    const int fd = open_without_waiting(path);
    if (fd == -ENOENT) return std::nullopt;
    if (fd < 0) throw Error::from_errno(-fd);
    const RegularFile file = only_regular(UniqueFd(fd));
    const auto too_large = [&] { return Error(fmt::format("larger than {} bytes", max_bytes)); };
    if (file.size > max_bytes) throw too_large();
    std::string bytes;
    // Files of /proc say they are empty: read until the end whatever the
    // size, but never past the bound.
    bytes.reserve(file.size > 0 ? static_cast<std::size_t>(file.size) : 4096);
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(file.fd.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Error::from_errno(errno);
        }
        if (n == 0) break;
        if (static_cast<std::size_t>(n) > max_bytes - bytes.size()) throw too_large();
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return bytes;
}

}  // namespace tolvane::platform
