#include "platform/drive_mounts.h"

#include <gtest/gtest.h>

using namespace tolvane::platform;

namespace {

constexpr std::string_view kFstab =
    "# /etc/fstab: static file system information.\n"
    "UUID=1111 /               ext4    errors=remount-ro 0 1\n"
    "UUID=2222 /home           ext4    defaults          0 2\n"
    "UUID=3333 none            swap    sw                0 0\n"
    "//nas/music /srv/nas\\040music cifs noauto,user 0 0\n"
    "\t/dev/sdc1\t/data/studio\text4\tnoauto\t0 0\n"
    "#/dev/sdd1 /old/disk ext4 defaults 0 0\n";

constexpr std::string_view kMounts =
    "/dev/sda1 / ext4 rw,relatime 0 0\n"
    "/dev/sda2 /home ext4 rw,relatime 0 0\n"
    "tmpfs /run tmpfs rw 0 0\n"
    "/dev/sdb1 /media/ana/USB\\040STICK vfat rw 0 0\n"
    "/dev/sde1 /mnt/backup ext4 rw 0 0\n";

TEST(DriveMounts, EmptyFoldersWhereDrivesAreMountedWithNothingMountedThere) {
    const MountTables tables{std::string(kFstab), std::string(kMounts)};
    const std::vector<std::pair<std::string_view, bool>> cases = {
        // Removable drives: unplugged, plugged in, and below a mounted one.
        {"/media/ana/OTHER", true},
        {"/media/ana/OTHER/Music/", true},
        {"/media/ana/USB STICK", false},
        {"/media/ana/USB STICK/Sessions", false},
        {"/run/media/ana/DISK", true},
        {"/mnt", true},
        {"/mnt/usb/Music", true},
        {"/mnt/backup/Music", false},
        {"/mnt/backup2", true},  // only shares a leading text with a mounted drive
        // Mount points the fstab lists, mounted or not, with escaped blanks.
        {"/srv/nas music", true},
        {"/srv/nas music/Projects", true},
        {"/srv/nas", false},
        {"/data/studio/Sessions", true},
        {"/data/studios", false},
        {"/home/ana/Music", false},  // listed, and mounted
        {"/old/disk/Music", false},  // commented out
        // Everything else is an ordinary folder.
        {"/tmp/lib", false},
        {"/medialib", false},
        {"/", false},
        {"media/ana/OTHER", false},
        {"/media/../tmp/lib", false},
        {"/tmp/../mnt/usb", true},
    };
    for (const auto& [folder, expected] : cases) EXPECT_EQ(unmounted_drive_place(folder, tables), expected) << folder;
}

TEST(DriveMounts, WithoutAMountTableEveryDrivePlaceCountsAsUnmounted) {
    // The rows of a root there are kept: losing them is worse than keeping
    // them a little longer.
    const MountTables tables{"", ""};
    EXPECT_TRUE(unmounted_drive_place("/media/ana/USB", tables));
    EXPECT_FALSE(unmounted_drive_place("/home/ana/Music", tables));
}

TEST(DriveMounts, TheOverrideReplacesTheMachinesTables) {
    {
        ScopedMountTablesOverride tables({"/dev/x /tmp/drive ext4 noauto 0 0\n", "/dev/y / ext4 rw 0 0\n"});
        EXPECT_TRUE(unmounted_drive_place(std::filesystem::path("/tmp/drive/Music")));
    }
    EXPECT_FALSE(read_mount_tables().mounts.empty());
}

}  // namespace
