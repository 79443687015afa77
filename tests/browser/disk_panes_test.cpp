// The disk panes kept in step: drive and folder changes, the command guard, refreshing,
// the routing of the file pane's events, the help context and FirstSelectedFile.

#include "browser/disk_panes.h"
#include "browser_test_util.h"
#include "core/command_helpers.h"
#include "tests/support/scripted_ui.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace vimo;
using vimo::test::MakeFile;
using vimo::test::MakeFolder;

namespace {

QStringList Names(const FilePane& pane) {
    QStringList names;
    for (const FileEntry& entry : pane.entries())
        names << entry.name;
    return names;
}

int EntryIndex(const FolderPane& pane, const QString& name) {
    const auto& entries = pane.entries();
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].name == name && !entries[i].ancestor)
            return static_cast<int>(i);
    return -1;
}

// The temporary folder is made a drive of its own, next to "/" and two drives that cannot
// be read: one whose root does not exist and one whose root is a file.
class DiskPanesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        drive_ = QDir::cleanPath(dir_.path());
        pics_ = drive_ + "/pics";
        ASSERT_TRUE(MakeFolder(pics_ + "/sub"));
        for (const char* name : {"a.gif", "b.JPG", "c.txt"})
            ASSERT_TRUE(MakeFile(pics_ + "/" + name));
        ASSERT_TRUE(MakeFile(pics_ + "/sub/d.pcx"));
        ASSERT_TRUE(MakeFile(drive_ + "/afile"));
        volumes_ = {{"/", "", "ext4"},
                    {drive_, "FAKE", "ext4"},
                    {kMissingDrive, "", "vfat"},
                    {drive_ + "/afile", "", "vfat"}};
    }

    // As start-up does: the panes show the start folder, the state follows them.
    void Start(const QString& folder) {
        panes_ = std::make_unique<DiskPanes>(
            state_, helpers_, [this] { return volumes_; }, folder);
        state_.currentFolder = panes_->folderPath();
        if (!state_.currentFolder.endsWith('/'))
            state_.currentFolder += '/';
        state_.lastDrive = panes_->currentDrive();
    }

    const QString kMissingDrive = QStringLiteral("/no/such/drive");
    QTemporaryDir dir_;
    QString drive_;
    QString pics_;
    std::vector<Volume> volumes_;
    AppState state_;
    ScriptedUi ui_;
    CommandHelpers helpers_{state_, ui_};
    std::unique_ptr<DiskPanes> panes_;
};

} // namespace

TEST_F(DiskPanesTest, StartShowsTheFolderAndTheDriveHoldingIt) {
    Start(pics_);
    EXPECT_EQ(panes_->folderPath(), pics_);
    EXPECT_EQ(panes_->currentDrive(), drive_);
    EXPECT_EQ(panes_->drivePane().drives().front().root, "/");
    EXPECT_EQ(Names(panes_->filePane()), (QStringList{"a.gif", "b.JPG"}));
}

TEST_F(DiskPanesTest, FolderChangeGivesCurrentFolderOneTrailingSlash) {
    Start(pics_);
    const struct {
        QString path;
        QString folder;
    } cases[] = {
        {"/", "/"},
        {pics_, pics_ + "/"},
        {pics_ + "/", pics_ + "/"},
        {pics_ + "/sub/..", pics_ + "/"},
        {pics_ + "/sub", pics_ + "/sub/"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(panes_->SetFolderPanePath(c.path)) << c.path.toStdString();
        EXPECT_EQ(state_.currentFolder, c.folder) << c.path.toStdString();
        EXPECT_EQ(panes_->filePane().folder(), panes_->folderPath());
    }
    EXPECT_EQ(Names(panes_->filePane()), QStringList{"d.pcx"});
    EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(DiskPanesTest, UnreadableDriveSaysSoOnceAndTheDrivePaneGoesBack) {
    Start(pics_);
    panes_->filePaneForSelection().SetSelected(1, true);
    for (const QString& bad : {kMissingDrive, drive_ + "/afile"}) {
        ui_.boxes.clear();
        panes_->PickDrive(bad);
        ASSERT_EQ(ui_.boxes.size(), 1u) << bad.toStdString();
        EXPECT_EQ(ui_.boxes[0].style, BoxStyle::Error);
        EXPECT_EQ(ui_.boxes[0].text, "Cannot access this drive.");
        EXPECT_EQ(ui_.boxes[0].caption, "Vimo 2.0");
        EXPECT_EQ(panes_->currentDrive(), drive_);
        EXPECT_EQ(state_.lastDrive, drive_);
        EXPECT_EQ(panes_->folderPath(), pics_);
        EXPECT_EQ(state_.currentFolder, pics_ + "/");
        EXPECT_EQ(Names(panes_->filePane()), (QStringList{"a.gif", "b.JPG"}));
        EXPECT_EQ(panes_->filePane().SelectedNames(), QStringList{"b.JPG"});
    }

    // With no drive to go back to, the pane keeps the refused drive; nothing else moves.
    state_.lastDrive.clear();
    ui_.boxes.clear();
    panes_->PickDrive(kMissingDrive);
    EXPECT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(panes_->currentDrive(), kMissingDrive);
    EXPECT_EQ(state_.currentFolder, pics_ + "/");
}

TEST_F(DiskPanesTest, DriveChangeShowsTheFolderLastShownOnThatDrive) {
    Start(pics_);
    panes_->PickDrive("/");
    EXPECT_EQ(panes_->folderPath(), "/");
    EXPECT_EQ(state_.currentFolder, "/");
    EXPECT_EQ(state_.lastDrive, "/");

    panes_->PickDrive(drive_);
    EXPECT_EQ(panes_->folderPath(), pics_);
    EXPECT_EQ(state_.currentFolder, pics_ + "/");
    EXPECT_EQ(state_.lastDrive, drive_);

    // The folder tree reaches other volumes from "/": the drive pane names the one that
    // holds the folder.
    ASSERT_TRUE(panes_->SetFolderPanePath("/"));
    EXPECT_EQ(panes_->currentDrive(), "/");
    EXPECT_EQ(state_.lastDrive, "/");
    EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(DiskPanesTest, WhileACommandRunsOnlyThePaneTouchedChanges) {
    Start(pics_);
    state_.inCommand = 1;

    panes_->PickDrive(kMissingDrive); // not even tried
    EXPECT_EQ(panes_->currentDrive(), kMissingDrive);
    panes_->PickDrive("/");
    EXPECT_EQ(panes_->currentDrive(), "/");
    panes_->OpenFolderEntry(EntryIndex(panes_->folderPane(), "sub"));
    EXPECT_EQ(panes_->folderPath(), pics_ + "/sub");

    EXPECT_TRUE(ui_.boxes.empty());
    EXPECT_EQ(state_.lastDrive, drive_);
    EXPECT_EQ(state_.currentFolder, pics_ + "/");
    EXPECT_EQ(panes_->filePane().folder(), pics_);
    EXPECT_EQ(Names(panes_->filePane()), (QStringList{"a.gif", "b.JPG"}));

    // Once the command has ended, the next change is followed, even to the drive or folder
    // the pane already shows.
    state_.inCommand = 0;
    ASSERT_TRUE(panes_->SetFolderPanePath(pics_ + "/sub"));
    EXPECT_EQ(state_.currentFolder, pics_ + "/sub/");
    EXPECT_EQ(Names(panes_->filePane()), QStringList{"d.pcx"});
    panes_->PickDrive("/");
    EXPECT_EQ(state_.currentFolder, "/");
    EXPECT_EQ(state_.lastDrive, "/");
}

TEST_F(DiskPanesTest, OpeningAFolderEntryThatVanishedChangesNothing) {
    Start(pics_);
    ASSERT_TRUE(MakeFolder(pics_ + "/gone"));
    panes_->FolderPaneClicked();
    ASSERT_TRUE(panes_->SetFolderPanePath(pics_)); // re-read the folder pane
    const int gone = EntryIndex(panes_->folderPane(), "gone");
    ASSERT_GE(gone, 0);
    ASSERT_TRUE(QDir(pics_ + "/gone").removeRecursively());

    panes_->OpenFolderEntry(gone);
    EXPECT_EQ(panes_->folderPath(), pics_);
    EXPECT_EQ(state_.currentFolder, pics_ + "/");
    EXPECT_EQ(EntryIndex(panes_->folderPane(), "gone"), -1);
    EXPECT_TRUE(ui_.boxes.empty());

    panes_->OpenFolderEntry(-1); // no entry: nothing
    panes_->OpenFolderEntry(999);
    EXPECT_EQ(panes_->folderPath(), pics_);
}

TEST_F(DiskPanesTest, RefreshLetsEventsRunThenRereads) {
    Start(pics_);
    // A file arrives while the pending events run: the re-read that follows must see it.
    ui_.injectedEvents.push_back([this] { ASSERT_TRUE(MakeFile(pics_ + "/new.tga")); });
    panes_->RefreshClicked();
    EXPECT_EQ(ui_.pendingEventCalls, 1);
    EXPECT_EQ(Names(panes_->filePane()), (QStringList{"a.gif", "b.JPG", "new.tga"}));

    // A click in the folder pane re-reads too, even while a command runs.
    state_.inCommand = 1;
    ASSERT_TRUE(QFile::remove(pics_ + "/a.gif"));
    panes_->FolderPaneClicked();
    EXPECT_EQ(Names(panes_->filePane()), (QStringList{"b.JPG", "new.tga"}));
}

TEST_F(DiskPanesTest, FilePaneEventsReachTheirCommands) {
    Start(pics_);
    QStringList calls;
    panes_->hooks.deleteSelectedFiles = [&] {
        calls << QString("delete, inCommand %1").arg(state_.inCommand);
    };
    panes_->hooks.openSelected = [&](OpenTrigger trigger) {
        calls << (trigger == OpenTrigger::EnterKey ? "open by Enter" : "open by double click");
    };
    panes_->hooks.autoPreview = [&] { calls << "preview"; };

    const auto all = [this] {
        panes_->FilePaneKeyPressed(FilePaneKey::Delete);
        panes_->FilePaneKeyPressed(FilePaneKey::Enter);
        panes_->FilePaneKeyPressed(FilePaneKey::Other);
        panes_->FilePaneDoubleClicked();
        panes_->FilePaneClicked();
    };
    all();
    EXPECT_EQ(calls, (QStringList{"delete, inCommand 0", "open by Enter", "open by double click",
                                  "preview"}));

    // While a command runs only the click goes on: the preview tests the guard itself.
    calls.clear();
    state_.inCommand = 1;
    all();
    EXPECT_EQ(calls, QStringList{"preview"});

    panes_->hooks = {}; // no commands attached yet: nothing happens
    state_.inCommand = 0;
    all();
}

TEST_F(DiskPanesTest, TheDeleteKeysDeleteHoldsFolderChangesWhileItRuns) {
    Start(pics_);
    int deletes = 0;
    panes_->hooks.deleteSelectedFiles = [&] {
        ++deletes;
        // Events that run during the delete: it builds each path from currentFolder, which
        // must not move under it; a second Delete must not start the delete again.
        panes_->PickDrive("/");
        ASSERT_TRUE(panes_->SetFolderPanePath(pics_ + "/sub"));
        panes_->FilePaneKeyPressed(FilePaneKey::Delete);
        EXPECT_EQ(state_.currentFolder, pics_ + "/");
        EXPECT_EQ(panes_->filePane().folder(), pics_);
    };
    panes_->FilePaneKeyPressed(FilePaneKey::Delete);
    EXPECT_EQ(deletes, 1);
    EXPECT_EQ(state_.lastDrive, drive_);

    ASSERT_TRUE(panes_->SetFolderPanePath(pics_ + "/sub"));
    EXPECT_EQ(state_.currentFolder, pics_ + "/sub/");
}

TEST_F(DiskPanesTest, RightClickNeedsACurrentEntryAndAddNeedsAnArchive) {
    Start(pics_);
    EXPECT_FALSE(panes_->FileMenu().opens);

    panes_->filePaneForSelection().SetCurrent(0); // current, not selected
    EXPECT_TRUE(panes_->FileMenu().opens);
    EXPECT_FALSE(panes_->FileMenu().addEnabled);

    state_.currentArchiveName = "Cats";
    EXPECT_TRUE(panes_->FileMenu().addEnabled);
}

TEST_F(DiskPanesTest, FocusSetsTheHelpContext) {
    Start(pics_);
    const struct {
        DiskControl control;
        int16_t context;
    } cases[] = {{DiskControl::FilePane, 4},
                 {DiskControl::DrivePane, 0},
                 {DiskControl::RefreshButton, 5},
                 {DiskControl::FolderPane, 1}};
    for (const auto& c : cases) {
        panes_->Focused(c.control);
        EXPECT_EQ(state_.helpContext, c.context);
    }
}

TEST_F(DiskPanesTest, FirstSelectedFileIsTheFirstSelectedInListOrder) {
    ASSERT_TRUE(MakeFile(pics_ + "/e.bmp"));
    Start(pics_);
    FilePane& pane = panes_->filePaneForSelection(); // a.gif, b.JPG, e.bmp
    pane.SetCurrent(0);
    pane.SetSelected(2, true);
    pane.SetSelected(1, true);
    EXPECT_EQ(panes_->FirstSelectedFile(), pics_ + "/b.JPG");
    EXPECT_EQ(panes_->selectedFile(), pics_ + "/b.JPG");

    pane.ClearSelection(); // the current entry alone does not count
    EXPECT_EQ(panes_->FirstSelectedFile(), "");
    EXPECT_EQ(panes_->selectedFile(), "");
}

TEST_F(DiskPanesTest, ListenerHearsWhichPanesChanged) {
    Start(pics_);
    std::vector<unsigned> heard;
    panes_->SetChangeListener([&heard](unsigned change) { heard.push_back(change); });

    panes_->RefreshFilePane();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], unsigned(FilePaneChanged));

    heard.clear();
    ASSERT_TRUE(panes_->SetFolderPanePath(pics_ + "/sub"));
    unsigned all = 0;
    for (unsigned change : heard)
        all |= change;
    EXPECT_EQ(all, unsigned(FolderPaneChanged | FilePaneChanged));

    heard.clear();
    panes_->PickDrive(kMissingDrive); // shown, refused, then the drive before shown again
    all = 0;
    for (unsigned change : heard)
        all |= change;
    EXPECT_TRUE(all & DrivePaneChanged);
    EXPECT_EQ(panes_->currentDrive(), drive_);
}
