/*
 * Lists folders and reads facts about their entries through an open directory stream. Opening a
 * folder yields a handle that owns the stream, and listing, looking up and opening subfolders work
 * relative to its descriptor, so they stay with the same folder even if its path is renamed
 * meanwhile. Two free functions do the same for a plain path in one call.
 */
#include "platform/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace tolvane::platform {

namespace {

EntryType type_of_mode(mode_t mode) {
    if (S_ISREG(mode)) return EntryType::File;
    if (S_ISDIR(mode)) return EntryType::Folder;
    if (S_ISLNK(mode)) return EntryType::Link;
    return EntryType::Other;
}

// The type readdir gave; DT_UNKNOWN (some network and older file systems)
// asks the system about the entry itself.
EntryType type_of_entry(int folder_fd, const dirent& entry) {
    switch (entry.d_type) {
        case DT_REG: return EntryType::File;
        case DT_DIR: return EntryType::Folder;
        case DT_LNK: return EntryType::Link;
        case DT_UNKNOWN: break;
        default: return EntryType::Other;
    }
    struct stat st {};
    // The link itself is examined, to match DT_LNK above. An entry that has vanished since readdir
    // counts as Other.
    if (::fstatat(folder_fd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryType::Other;
    return type_of_mode(st.st_mode);
}

// Matches just "." and ".."; names such as ".git" or "..." are kept.
bool is_dot_or_dot_dot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

std::error_code last_error() { return {errno, std::generic_category()}; }

FileFacts facts_of(const struct stat& st) {
    FileFacts facts;
    facts.type = type_of_mode(st.st_mode);
    facts.size = static_cast<std::uint64_t>(st.st_size);
    // tv_sec is already rounded down for times before 1970.
    facts.modified_secs = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    return facts;
}

}  // namespace

// The listing owns the folder's descriptor; looks and opens go through it.
struct FolderHandle::State {
    // Takes over the stream, which must not be null. closedir also closes the descriptor, so what
    // fd() returns is borrowed and must not be closed.
    explicit State(DIR* opened) : dir(opened) {}
    ~State() { ::closedir(dir); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    int fd() const { return ::dirfd(dir); }

    DIR* dir;
};

// These members are defined here, after State, because unique_ptr needs the complete type to
// delete it.
FolderHandle::FolderHandle() = default;
FolderHandle::FolderHandle(std::unique_ptr<State> state) : state_(std::move(state)) {}
FolderHandle::~FolderHandle() = default;
FolderHandle::FolderHandle(FolderHandle&& other) noexcept = default;
FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept = default;

FolderHandle FolderHandle::open(const std::filesystem::path& folder, std::error_code& error) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        error = last_error();
        return {};
    }
    error.clear();
    return FolderHandle(std::make_unique<State>(dir));
}

FolderHandle FolderHandle::open_folder(const std::string& name, std::error_code& error) const {
    // A link is refused even when it leads to a folder, so walking down a tree cannot leave it or
    // loop through links.
    const int fd = ::openat(state_->fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = last_error();
        return {};
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        // fdopendir takes the descriptor only on success, so it is closed here; the error is saved
        // first because close may change errno.
        error = last_error();
        ::close(fd);
        return {};
    }
    error.clear();
    return FolderHandle(std::make_unique<State>(dir));
}

// Appends to out, and entries found before a failure stay there. The stream is not rewound, so a
// handle lists its entries once. The handle must be open, as with facts and open_folder.
std::error_code FolderHandle::list(std::vector<FolderEntry>& out) {
    const int fd = state_->fd();
    while (true) {
        // readdir returns null both at the end and on failure, and only errno tells them apart. It
        // is cleared on each round because the type lookup may have set it.
        errno = 0;
        const dirent* entry = ::readdir(state_->dir);
        if (entry == nullptr) return errno != 0 ? last_error() : std::error_code();
        if (is_dot_or_dot_dot(entry->d_name)) continue;
        out.push_back({std::string(entry->d_name), type_of_entry(fd, *entry)});
    }
}

std::optional<FileFacts> FolderHandle::facts(const std::string& name) const {
    struct stat st {};
    // Flag 0 follows links: an entry listed as Link gets the type, size and time of its target,
    // and a dangling link gives nullopt.
    if (::fstatat(state_->fd(), name.c_str(), &st, 0) != 0) return std::nullopt;
    return facts_of(st);
}

std::error_code list_folder_entries(const std::filesystem::path& folder, std::vector<FolderEntry>& out) {
    std::error_code error;
    FolderHandle handle = FolderHandle::open(folder, error);
    return handle ? handle.list(out) : error;
}

std::optional<FileFacts> file_facts(const std::filesystem::path& path) {
    struct stat st {};
    // Follows links too, as the lookup through a handle does.
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return facts_of(st);
}

}  // namespace tolvane::platform
