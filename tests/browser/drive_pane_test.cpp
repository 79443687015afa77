// The drive pane: which mounted volumes it offers and in what order, and which drive holds
// a folder.

#include "browser/drive_pane.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace vimo;

namespace {

// The roots in the pane's own order, so one comparison with a literal list checks order,
// duplicates and missing drives together.
QStringList Roots(const DrivePane& pane) {
    QStringList roots;
    for (const Drive& drive : pane.drives())
        roots << drive.root;
    return roots;
}

} // namespace

// IsBrowsableVolume judges each row alone. The tmpfs rows show that the type does not settle it:
// /tmp passes, while /dev/shm and /run/user/1000 are refused.
TEST(VolumesTest, OnlyVolumesAUserBrowses) {
    struct Case {
        const char* root;
        const char* type;
        bool ready;
        bool browsable;
    };
    const Case cases[] = {
        {"/", "ext4", true, true},
        {"/home", "btrfs", true, true},
        {"/tmp", "tmpfs", true, true},
        {"/run/media/anna/STICK", "vfat", true, true},
        {"/media/cdrom", "iso9660", false, false}, // an empty drive
        {"/proc", "proc", true, false},
        {"/sys/fs/cgroup", "cgroup2", true, false},
        {"/dev/pts", "devpts", true, false},
        {"/dev/shm", "tmpfs", true, false},
        {"/run/user/1000", "tmpfs", true, false},
        {"/mnt/odd", "binfmt_misc", true, false},
    };
    for (const Case& c : cases) {
        Volume volume{QString::fromLatin1(c.root), QString(), c.type, c.ready, true};
        EXPECT_EQ(IsBrowsableVolume(volume), c.browsable) << c.root << " " << c.type;
    }
    // Ready and of type ext4, which the table accepts, so the false last field is left as the
    // reason for the refusal.
    Volume invalid{QStringLiteral("/data"), QString(), "ext4", true, false};
    EXPECT_FALSE(IsBrowsableVolume(invalid));
}

TEST(VolumesTest, SystemListStartsFromRealFolders) {
    const std::vector<Volume> volumes = SystemVolumes();
    bool root = false;
    for (const Volume& volume : volumes) {
        root = root || volume.rootPath == "/";
        // The list comes from the machine running the test, where the root may have any type, so
        // "/" is let through by its path alone.
        EXPECT_TRUE(IsBrowsableVolume(volume) || volume.rootPath == "/")
            << volume.rootPath.toStdString();
    }
    EXPECT_TRUE(root);
}

TEST(DrivePaneTest, RootFirstThenByPathOnceEach) {
    // The source gives "/" third and /home twice, so neither the order nor the single /home can be
    // copied from it.
    DrivePane pane([] {
        return std::vector<Volume>{{"/media/usb", "STICK", "vfat"},
                                   {"/home", "", "ext4"},
                                   {"/", "", "ext4"},
                                   {"/home", "", "ext4"}}; // bind-mounted twice
    });
    EXPECT_EQ(Roots(pane), (QStringList{"/", "/home", "/media/usb"}));
    EXPECT_EQ(pane.drives()[2].label, "STICK");
    EXPECT_EQ(pane.IndexOf("/home"), 1);
    EXPECT_EQ(pane.IndexOf("/nowhere"), -1);
}

TEST(DrivePaneTest, DriveOfIsTheDeepestVolumeHoldingThePath) {
    DrivePane pane([] {
        return std::vector<Volume>{{"/", "", "ext4"}, {"/media/usb", "", "vfat"}};
    });
    EXPECT_EQ(pane.DriveOf("/"), "/");
    EXPECT_EQ(pane.DriveOf("/home/anna"), "/");
    EXPECT_EQ(pane.DriveOf("/media/usb"), "/media/usb");
    EXPECT_EQ(pane.DriveOf("/media/usb/pics"), "/media/usb");
    EXPECT_EQ(pane.DriveOf("/media/usb2/pics"), "/"); // a name that only starts the same

    // With no "/" in the list there is no drive to fall back on, and a path outside /media/usb
    // gives an empty string.
    DrivePane noRoot([] { return std::vector<Volume>{{"/media/usb", "", "vfat"}}; });
    EXPECT_EQ(noRoot.DriveOf("/home"), "");
}

TEST(DrivePaneTest, ReloadKeepsTheDriveShownListed) {
    std::vector<Volume> volumes{{"/", "", "ext4"}, {"/media/usb", "", "vfat"}};
    // The source captures the vector by reference, so the changes made below reach the pane at the
    // next Reload.
    DrivePane pane([&volumes] { return volumes; });
    pane.SetCurrent("/media/usb");
    volumes.pop_back(); // the stick is pulled
    volumes.push_back({"/media/cd", "DISC", "iso9660"});
    pane.Reload();
    // The source no longer has /media/usb; it stays because it is the current drive, and is sorted
    // in after the new /media/cd.
    EXPECT_EQ(Roots(pane), (QStringList{"/", "/media/cd", "/media/usb"}));
    EXPECT_EQ(pane.current(), "/media/usb");
}
