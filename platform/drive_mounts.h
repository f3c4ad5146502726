#pragma once
// Where removable and network drives are mounted. An empty folder at such a
// place, with nothing mounted there now, is what an unplugged drive or an
// unreachable share looks like: what the index holds below it must stay.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tolvane::platform {

// The two tables the rule reads: the configured mounts (the text of
// /etc/fstab) and the mounts in force (the text of /proc/self/mounts).
// Both have the mount point as their second field, with blanks written as
// octal escapes ("\040").
struct MountTables {
    std::string fstab;
    std::string mounts;
};

// Whether `folder` lies where drives are mounted (at or below /media,
// /run/media or /mnt, or at or below a mount point the fstab lists) while
// nothing is mounted between that place and the folder now. Lexical; reads
// nothing.
bool unmounted_drive_place(std::string_view folder, const MountTables& tables);

// The tables of this machine; a table that cannot be read is empty.
MountTables read_mount_tables();

// The rule on this machine's tables.
bool unmounted_drive_place(const std::filesystem::path& folder);

// Replaces read_mount_tables for the lifetime of the object, so tests can
// place a folder where a drive is configured but not mounted.
class ScopedMountTablesOverride {
public:
    explicit ScopedMountTablesOverride(MountTables tables);
    ~ScopedMountTablesOverride();
    ScopedMountTablesOverride(const ScopedMountTablesOverride&) = delete;
    ScopedMountTablesOverride& operator=(const ScopedMountTablesOverride&) = delete;

private:
    std::function<MountTables()> previous_;
};

// Reads the configured mounts from `file` instead of /etc/fstab for the
// lifetime of the object; the mounts in force are still this machine's.
class ScopedFstabOverride {
public:
    explicit ScopedFstabOverride(std::filesystem::path file);
    ~ScopedFstabOverride();
    ScopedFstabOverride(const ScopedFstabOverride&) = delete;
    ScopedFstabOverride& operator=(const ScopedFstabOverride&) = delete;

private:
    std::function<std::filesystem::path()> previous_;
};

}  // namespace tolvane::platform
