#include "platform/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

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
    if (::fstatat(folder_fd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryType::Other;
    return type_of_mode(st.st_mode);
}

bool is_dot_or_dot_dot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

std::error_code list_folder_entries(const std::filesystem::path& folder, std::vector<FolderEntry>& out) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return {errno, std::generic_category()};
    const int fd = ::dirfd(dir);
    std::error_code result;
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            if (errno != 0) result = {errno, std::generic_category()};
            break;
        }
        if (is_dot_or_dot_dot(entry->d_name)) continue;
        out.push_back({std::string(entry->d_name), type_of_entry(fd, *entry)});
    }
    ::closedir(dir);
    return result;
}

std::optional<FileFacts> file_facts(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    FileFacts facts;
    facts.type = type_of_mode(st.st_mode);
    facts.size = static_cast<std::uint64_t>(st.st_size);
    // tv_sec is already rounded down for times before 1970.
    facts.modified_secs = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    return facts;
}

}  // namespace tolvane::platform
