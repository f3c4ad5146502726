#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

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
    return ExclusiveFile(fd);
}

ExclusiveFile ExclusiveFile::create(const std::filesystem::path& path) {
    std::error_code ec;
    ExclusiveFile file = create(path, ec);
    if (ec) throw Error::system(ec);
    return file;
}

ReadFile ReadFile::open(const std::filesystem::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw Error::from_errno(errno);
    struct stat st{};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    return ReadFile(fd, regular ? static_cast<std::int64_t>(st.st_size) : -1);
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
    struct stat st{};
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

std::optional<std::string> read_file_if_present(const std::filesystem::path& path) {
    int fd;
    do {
        // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw Error::from_errno(errno);
    }
    const UniqueFd file(fd);
    struct stat st{};
    if (::fstat(fd, &st) != 0) throw Error::from_errno(errno);
    if (S_ISDIR(st.st_mode)) throw Error::from_errno(EISDIR);
    if (!S_ISREG(st.st_mode)) throw Error::system(std::make_error_code(std::errc::not_supported));
    std::string bytes;
    // Files of /proc say they are empty: read until the end whatever the size.
    bytes.reserve(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 4096);
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Error::from_errno(errno);
        }
        if (n == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return bytes;
}

}  // namespace tolvane::platform
