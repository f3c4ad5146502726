// The mount tables of a Linux system: the configured mounts in /etc/fstab
// and the mounts in force as this process sees them.

#include <fstream>
#include <iterator>
#include <mutex>
#include <utility>

#include "base/test_seam.h"
#include "platform/drive_mounts.h"

namespace tolvane::platform {

namespace {

// A file that cannot be opened reads as empty text. Reading runs to the end instead of trusting
// the size, which /proc reports as zero.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::mutex& override_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<MountTables()>& tables_override() {
    static std::function<MountTables()> tables;
    return tables;
}

TestSeam<std::filesystem::path()>& fstab_seam() {
    static TestSeam<std::filesystem::path()> seam;
    return seam;
}

std::filesystem::path fstab_file() {
    // Replaces fstab alone; the mounts in force still come from /proc.
    if (auto replacement = fstab_seam().current()) return replacement();
    return "/etc/fstab";
}

}  // namespace

MountTables read_mount_tables() {
    {
        std::lock_guard lock(override_mutex());
        // Runs with the mutex held, which is not recursive, so the function must not come back
        // here. It wins over the fstab override, and no file is read.
        if (tables_override()) return tables_override()();
    }
    return MountTables{read_text(fstab_file()), read_text("/proc/self/mounts")};
}

ScopedMountTablesOverride::ScopedMountTablesOverride(MountTables tables) {
    std::lock_guard lock(override_mutex());
    // The lambda keeps the tables and returns a fresh copy on each call, so repeated reads see the
    // same tables.
    previous_ = std::exchange(tables_override(), [tables = std::move(tables)] { return tables; });
}

// Restores what the constructor displaced; nested overrides must end in reverse order.
ScopedMountTablesOverride::~ScopedMountTablesOverride() {
    std::lock_guard lock(override_mutex());
    tables_override() = std::move(previous_);
}

ScopedFstabOverride::ScopedFstabOverride(std::filesystem::path file)
    : previous_(fstab_seam().replace([file = std::move(file)] { return file; })) {}

ScopedFstabOverride::~ScopedFstabOverride() { fstab_seam().replace(std::move(previous_)); }

}  // namespace tolvane::platform
