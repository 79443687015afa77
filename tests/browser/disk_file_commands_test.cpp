// The disk file commands: "Copy" and "Rename" through formCopy, "Move" through formMove, and
// the delete of the selected files, over a temporary folder with a scripted Ui.

#include "browser/disk_file_commands.h"
#include "browser/disk_panes.h"
#include "browser_test_util.h"
#include "core/command_helpers.h"
#include "tests/support/scripted_ui.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vimo;
using vimo::test::MakeFile;
using vimo::test::MakeFolder;

namespace {

// A file that cannot be opened gives the text "<missing>", while an empty file gives an empty
// array. A comparison therefore tells a lost file from an emptied one, and no content written by
// these tests equals the marker.
QByteArray Bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every name in a folder, hidden ones included: a failed copy must leave no stray file.
QStringList AllNames(const QString& folder) {
    // QDir::System makes the listing include broken symbolic links as well. Sorting by name lets
    // the result be compared with a literal list.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Reads the pane's own entries and not the disk, so a check after a command shows that the pane
// was read again.
QStringList Names(const FilePane& pane) {
    QStringList names;
    for (const FileEntry& entry : pane.entries())
        names << entry.name;
    return names;
}

// A folder pane shows cat.gif, dog.gif and fox.gif in the folder "pics" of a temporary
// folder that is a drive of its own; the disk commands act on its selection.
class DiskFileCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here ends SetUp, and gtest then does not run the test body.
        ASSERT_TRUE(dir_.isValid());
        drive_ = QDir::cleanPath(dir_.path());
        pics_ = drive_ + "/pics";
        other_ = drive_ + "/other";
        ASSERT_TRUE(MakeFolder(pics_ + "/sub"));
        ASSERT_TRUE(MakeFolder(other_));
        // The content carries the file's own name ("cat.gif bytes"), so a check can tell whose
        // bytes ended up under which name.
        for (const char* name : {"cat.gif", "dog.gif", "fox.gif"})
            ASSERT_TRUE(MakeFile(pics_ + "/" + name, QByteArray(name) + " bytes"));
        // The temporary folder lies below both "/" and drive_, and the tests expect the pane to
        // report drive_, the closer root. The third entry is a volume whose root does not exist,
        // for the refused drive.
        const std::vector<Volume> volumes{
            {"/", "", "ext4"}, {drive_, "FAKE", "ext4"}, {kMissingDrive, "", "vfat"}};
        panes_ = std::make_unique<DiskPanes>(
            state_, helpers_, [volumes] { return volumes; }, pics_);
        // The state keeps its folders with a closing slash, while the panes report theirs without
        // one; the expected values in the tests follow the same split.
        state_.currentFolder = pics_ + "/";
        state_.startFolder = pics_ + "/";
        state_.lastDrive = panes_->currentDrive();
        // The callback stands in for clearing the preview box and just counts. commands_ is
        // declared after panes_, so it is destroyed before the panes it was given.
        commands_ = std::make_unique<DiskFileCommands>(state_, helpers_, *panes_,
                                                       [this] { ++previewClears_; });
        // The pane's Delete key reaches the commands through this hook. It calls
        // DeleteSelectedFiles directly and so goes past DeleteCommand, which is what the
        // in-command flag test relies on.
        panes_->hooks.deleteSelectedFiles = [this] { commands_->DeleteSelectedFiles(); };
    }

    void Select(const QStringList& names) { panes_->filePaneForSelection().SelectNames(names); }

    // Runs a menu command whose dialog the script fills and presses; records the in-command
    // flag while the dialog is up.
    template <typename Model>
    void RunDialog(void (DiskFileCommands::*command)(), std::function<void(Model&)> script) {
        // The script is queued first and used up when the command shows its dialog. The cast is to
        // a reference, so a dialog of another type throws and fails the test. Scripts may capture
        // a test's locals by reference, because the command runs before RunDialog returns.
        ui_.dialogScripts.push_back([this, script](DialogModel& dialog) {
            flagInDialog_ = state_.inCommand;
            script(dynamic_cast<Model&>(dialog));
        });
        ((*commands_).*command)();
    }

    const QString kMissingDrive = QStringLiteral("/no/such/drive");
    QTemporaryDir dir_;
    QString drive_;
    QString pics_;
    QString other_;
    AppState state_;
    ScriptedUi ui_;
    // Built from state_ and ui_, so it has to stay declared after both: members are initialised in
    // the order of their declaration.
    CommandHelpers helpers_{state_, ui_};
    std::unique_ptr<DiskPanes> panes_;
    std::unique_ptr<DiskFileCommands> commands_;
    int previewClears_ = 0;
    // -1 means that nothing was recorded yet, which keeps a dialog or event that did not run apart
    // from one that saw the flag at 0.
    int flagInDialog_ = -1;
};

} // namespace

// ---- Copy ----

TEST_F(DiskFileCommandsTest, CopyMakesTheTargetWithTheSourcesBytesAndMode) {
    // 0640 differs from the 0644 that a new file gets under the common umask 022, so finding it on
    // the copy shows that the mode was carried over.
    ASSERT_EQ(::chmod(QFile::encodeName(pics_ + "/cat.gif").constData(), 0640), 0);
    Select({"cat.gif"});
    bool shown = false;
    RunDialog<FormCopyModel>(&DiskFileCommands::CopyCommand, [&](FormCopyModel& form) {
        EXPECT_EQ(form.caption(), "Copy " + pics_ + "/cat.gif");
        EXPECT_TRUE(form.textTo().isEmpty());
        form.setTextTo("new.gif");
        form.Ok();
        // The state is read inside the script, where the model is at hand, and checked after the
        // command has returned.
        shown = form.shown();
    });
    EXPECT_FALSE(shown);
    EXPECT_EQ(flagInDialog_, 1);
    EXPECT_EQ(state_.inCommand, 0);
    EXPECT_EQ(state_.lastResult, FormCopyModel::kOk);
    EXPECT_TRUE(ui_.boxes.empty());
    EXPECT_EQ(Bytes(pics_ + "/new.gif"), "cat.gif bytes");
    EXPECT_EQ(Bytes(pics_ + "/cat.gif"), "cat.gif bytes");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(pics_ + "/new.gif").constData(), &info), 0);
    // The mask drops the file type bits of st_mode and keeps the permission bits along with
    // setuid, setgid and sticky.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // The pane shows the copy without a refresh by the test, and it leaves out the folder "sub".
    // The next check reads the disk, where a leftover hidden file would show up too.
    EXPECT_EQ(Names(panes_->filePane()), (QStringList{"cat.gif", "dog.gif", "fox.gif", "new.gif"}));
    EXPECT_EQ(AllNames(pics_), (QStringList{"cat.gif", "dog.gif", "fox.gif", "new.gif", "sub"}));

    // The typed name may lead into a subfolder; the box is emptied for each use.
    RunDialog<FormCopyModel>(&DiskFileCommands::CopyCommand, [&](FormCopyModel& form) {
        EXPECT_TRUE(form.textTo().isEmpty());
        form.setTextTo("sub/kitten.gif");
        form.Ok();
    });
    // No new Select was made, yet the source is still cat.gif: the selection outlives the re-read
    // of the pane after the first copy.
    EXPECT_EQ(Bytes(pics_ + "/sub/kitten.gif"), "cat.gif bytes");
}

TEST_F(DiskFileCommandsTest, CopyOntoAnExistingFileAsksWithItsFullPath) {
    Select({"cat.gif"});
    const QString target = pics_ + "/dog.gif";
    // The answers are taken in order: No for the first Ok, Yes for the second.
    ui_.answers = {AnswerNo, AnswerYes};
    RunDialog<FormCopyModel>(&DiskFileCommands::CopyCommand, [&](FormCopyModel& form) {
        form.setTextTo("dog.gif");
        form.Ok(); // No: nothing copied, the dialog stays
        // A failed ASSERT in a script returns from the lambda alone; the code after RunDialog
        // still runs.
        ASSERT_EQ(ui_.boxes.size(), 1u);
        EXPECT_EQ(ui_.boxes[0].style, BoxStyle::Overwrite);
        // The question gives the full path although just "dog.gif" was typed.
        EXPECT_EQ(ui_.boxes[0].text, "'" + target + "' exists.  Do you want to overwrite it?");
        EXPECT_EQ(ui_.boxes[0].caption, "Vimo 2.0");
        EXPECT_TRUE(form.shown());
        EXPECT_EQ(Bytes(target), "dog.gif bytes");
        EXPECT_EQ(Bytes(pics_ + "/cat.gif"), "cat.gif bytes");

        form.Ok(); // Yes: replaced
        EXPECT_FALSE(form.shown());
    });
    EXPECT_EQ(Bytes(target), "cat.gif bytes");
    // Two questions were put, one for each Ok, and each came with a beep.
    EXPECT_EQ(ui_.beeps, 2);
}

TEST_F(DiskFileCommandsTest, FailedCopyKeepsTheTargetAndLeavesNoOtherFile) {
    // The source went away after it was selected; Yes to the question must not cost the
    // target its bytes.
    Select({"cat.gif"});
    // The pane is not read again after this, so the command still takes cat.gif as its source.
    ASSERT_TRUE(QFile::remove(pics_ + "/cat.gif"));
    ui_.answers = {AnswerYes};
    bool shown = false;
    RunDialog<FormCopyModel>(&DiskFileCommands::CopyCommand, [&](FormCopyModel& form) {
        form.setTextTo("dog.gif");
        form.Ok();
        shown = form.shown();
        // A refused Ok leaves the dialog up, so the script has to end it.
        form.Cancel();
    });
    EXPECT_TRUE(shown);
    // Box 0 is the overwrite question, answered Yes; box 1 is the error that followed when the
    // source could not be read.
    ASSERT_EQ(ui_.boxes.size(), 2u);
    EXPECT_EQ(ui_.boxes[1].style, BoxStyle::Error);
    // The source appears with its full path, the target just as it was typed.
    EXPECT_EQ(ui_.boxes[1].text, "Couldn't copy '" + pics_ + "/cat.gif' to 'dog.gif'");
    EXPECT_EQ(Bytes(pics_ + "/dog.gif"), "dog.gif bytes");
    EXPECT_EQ(AllNames(pics_), (QStringList{"dog.gif", "fox.gif", "sub"}));

    // A folder at the target is not asked about, and stays a folder.
    ui_.boxes.clear();
    Select({"dog.gif"});
    RunDialog<FormCopyModel>(&DiskFileCommands::CopyCommand, [&](FormCopyModel& form) {
        form.setTextTo("sub");
        form.Ok();
        form.Cancel();
    });
    // A single box means that the error came without an overwrite question before it. No answer is
    // scripted for this run either.
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].text, "Couldn't copy '" + pics_ + "/dog.gif' to 'sub'");
    EXPECT_TRUE(QFileInfo(pics_ + "/sub").isDir());
    EXPECT_EQ(AllNames(pics_), (QStringList{"dog.gif", "fox.gif", "sub"}));
}

TEST_F(DiskFileCommandsTest, CopyOntoTheFileItselfIsRefusedWithoutAQuestion) {
    // QFile::link takes the existing file first and the name of the new link second, so
    // sub/link.gif points at cat.gif.
    ASSERT_TRUE(QFile::link(pics_ + "/cat.gif", pics_ + "/sub/link.gif"));
    Select({"cat.gif"});
    // The same name, another spelling of it, and a link to it.
    const QStringList targets{"cat.gif", "./sub/../cat.gif", "sub/link.gif"};
    for (const QString& typed : targets) {
        ui_.boxes.clear();
        // Yes is on hand although no question is expected. Were one asked, the copy would go ahead
        // over its own source, and the box count and the bytes below would show it.
        ui_.answers = {AnswerYes};
        RunDialog<FormCopyModel>(&DiskFileCommands::CopyCommand, [&](FormCopyModel& form) {
            form.setTextTo(typed);
            form.Ok();
            EXPECT_TRUE(form.shown());
            form.Cancel();
        });
        ASSERT_EQ(ui_.boxes.size(), 1u) << typed.toStdString();
        // The typed spelling is repeated unchanged in the message; "./sub/../cat.gif" is not
        // shortened to "cat.gif".
        EXPECT_EQ(ui_.boxes[0].text, "Couldn't copy '" + pics_ + "/cat.gif' to '" + typed + "'");
        EXPECT_EQ(Bytes(pics_ + "/cat.gif"), "cat.gif bytes");
        // The Yes was not used up, since no question came.
        ui_.answers.clear();
    }
    EXPECT_EQ(AllNames(pics_), (QStringList{"cat.gif", "dog.gif", "fox.gif", "sub"}));
}

TEST_F(DiskFileCommandsTest, MoveWithinOneFileSystemIsARenameAndAcrossACopy) {
    // The inode number is noted before the move. A rename within a file system keeps it, whereas a
    // copy would get a new one.
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(pics_ + "/cat.gif").constData(), &before), 0);
    // A file is already at the destination, so the move also has to replace it.
    ASSERT_TRUE(MakeFile(other_ + "/cat.gif", "old"));
    ASSERT_TRUE(files::MoveFile(pics_ + "/cat.gif", other_ + "/cat.gif"));
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(other_ + "/cat.gif").constData(), &after), 0);
    // The same file under its new name: nothing was copied, the old one was replaced.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(Bytes(other_ + "/cat.gif"), "cat.gif bytes");
    EXPECT_FALSE(QFile::exists(pics_ + "/cat.gif"));
    // A folder is not moved.
    EXPECT_FALSE(files::MoveFile(pics_ + "/sub", other_ + "/sub"));
    // The refused folder is still in its old place.
    EXPECT_TRUE(QFileInfo(pics_ + "/sub").isDir());

    // Onto another file system (where the machine has one in memory): copied whole.
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/vimo-move-XXXXXX"));
    struct stat there {};
    // The inode checks above have run by now, so a machine without a usable second file system
    // skips just the copying half. Comparing the device numbers matters because /dev/shm may lie
    // on the same file system as the temporary folder.
    if (!elsewhere.isValid() ||
        ::stat(QFile::encodeName(elsewhere.path()).constData(), &there) != 0 ||
        there.st_dev == after.st_dev)
        GTEST_SKIP() << "no second file system to move onto";
    // Larger than one pass of any copy buffer, with a date of its own and its mode.
    QByteArray big(3 * 1024 * 1024 + 17, '\0');
    // Neighbouring bytes differ (0 gives 0, 1 gives 7919 >> 5 = 247), so a block that is lost or
    // out of place is noticed. The index is a qsizetype because the product reaches about 25
    // thousand million, too much for 32 bits.
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 7919) >> 5);
    ASSERT_TRUE(MakeFile(pics_ + "/dog.gif", big));
    const QByteArray dog = QFile::encodeName(pics_ + "/dog.gif");
    // The first entry is the access time and the second the modification time. The odd nanoseconds
    // show whether a copied date is cut to whole seconds.
    const timespec dated[2] = {{1000000000, 5}, {1200000000, 7}};
    // The dates are set after the bytes are written, because writing would move the modification
    // time again. The chmod that follows leaves that time alone.
    ASSERT_EQ(::utimensat(AT_FDCWD, dog.constData(), dated, 0), 0);
    ASSERT_EQ(::chmod(dog.constData(), 0604), 0);
    ASSERT_TRUE(files::MoveFile(pics_ + "/dog.gif", elsewhere.path() + "/dog.gif"));
    EXPECT_EQ(Bytes(elsewhere.path() + "/dog.gif"), big);
    EXPECT_FALSE(QFile::exists(pics_ + "/dog.gif"));
    // The listing includes hidden names, so this also shows that no working file stayed behind
    // next to the target.
    EXPECT_EQ(AllNames(elsewhere.path()), QStringList({"dog.gif"}));
    struct stat moved {};
    ASSERT_EQ(::stat(QFile::encodeName(elsewhere.path() + "/dog.gif").constData(), &moved), 0);
    EXPECT_EQ(moved.st_mode & 07777, 0604u);
    EXPECT_EQ(moved.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(moved.st_mtim.tv_nsec, 7);
}

TEST_F(DiskFileCommandsTest, CopyWithNothingSelectedNamesAnEmptySource) {
    // The current row and the selection are separate things in the pane; the commands look at the
    // selection, so this row does not become the source.
    panes_->filePaneForSelection().SetCurrent(0); // current, but not selected
    RunDialog<FormCopyModel>(&DiskFileCommands::CopyCommand, [&](FormCopyModel& form) {
        // With no source the path part is empty, and the caption ends in the space after "Copy".
        EXPECT_EQ(form.caption(), "Copy ");
        form.setTextTo("new.gif");
        form.Ok();
        EXPECT_TRUE(form.shown());
        form.Cancel();
    });
    ASSERT_EQ(ui_.boxes.size(), 1u);
    // The command does not stop at the empty source when the dialog opens; the refusal comes with
    // Ok, as an ordinary copy error.
    EXPECT_EQ(ui_.boxes[0].text, "Couldn't copy '' to 'new.gif'");
    EXPECT_FALSE(QFile::exists(pics_ + "/new.gif"));
    EXPECT_EQ(state_.lastResult, FormCopyModel::kCancel);
}

TEST_F(DiskFileCommandsTest, EmptyNameIsRefusedAndTheDialogStays) {
    // Copy and Rename share one dialog model, so one loop can run both and just the message
    // differs.
    const struct {
        void (DiskFileCommands::*command)();
        const char* message;
    } cases[] = {
        {&DiskFileCommands::CopyCommand, "You need to tell Vimo which file to copy to!"},
        {&DiskFileCommands::RenameCommand, "You need to tell Vimo which file to rename to!"},
    };
    Select({"cat.gif"});
    for (const auto& c : cases) {
        ui_.boxes.clear();
        RunDialog<FormCopyModel>(c.command, [&](FormCopyModel& form) {
            // No text is set first: the box starts empty on each use, so this is Ok on an empty
            // name.
            form.Ok();
            EXPECT_TRUE(form.shown()) << c.message;
            form.Cancel();
        });
        ASSERT_EQ(ui_.boxes.size(), 1u) << c.message;
        EXPECT_EQ(ui_.boxes[0].style, BoxStyle::Error);
        EXPECT_EQ(ui_.boxes[0].text, c.message);
    }
    EXPECT_EQ(AllNames(pics_), (QStringList{"cat.gif", "dog.gif", "fox.gif", "sub"}));
}

// ---- Rename ----

TEST_F(DiskFileCommandsTest, RenameGivesTheNewNameInTheFolderOrASubfolder) {
    Select({"cat.gif"});
    RunDialog<FormCopyModel>(&DiskFileCommands::RenameCommand, [&](FormCopyModel& form) {
        EXPECT_EQ(form.caption(), "Rename " + pics_ + "/cat.gif");
        form.setTextTo("tom.gif");
        form.Ok();
        EXPECT_FALSE(form.shown());
    });
    EXPECT_EQ(flagInDialog_, 1);
    EXPECT_EQ(state_.inCommand, 0);
    EXPECT_TRUE(ui_.boxes.empty());
    EXPECT_EQ(Bytes(pics_ + "/tom.gif"), "cat.gif bytes");
    // The new name takes its sorted place, so tom.gif comes last and not where cat.gif stood.
    EXPECT_EQ(Names(panes_->filePane()), (QStringList{"dog.gif", "fox.gif", "tom.gif"}));

    Select({"dog.gif"});
    RunDialog<FormCopyModel>(&DiskFileCommands::RenameCommand, [&](FormCopyModel& form) {
        form.setTextTo("sub/rex.gif");
        form.Ok();
    });
    // The typed path is taken from the folder of the source, so "sub/rex.gif" lands in pics/sub.
    EXPECT_EQ(Bytes(pics_ + "/sub/rex.gif"), "dog.gif bytes");
    EXPECT_FALSE(QFile::exists(pics_ + "/dog.gif"));
}

TEST_F(DiskFileCommandsTest, RenameOntoATakenNameFailsAndKeepsBothFiles) {
    // The link points at nothing, and QFile::exists follows links and so reports false for it. The
    // name is taken all the same, and a rename over it would destroy the link.
    ASSERT_TRUE(QFile::link(pics_ + "/nowhere", pics_ + "/dangling.gif"));
    Select({"cat.gif"});
    for (const QString& taken :
         {QStringLiteral("dog.gif"), QStringLiteral("dangling.gif"), QStringLiteral("sub")}) {
        ui_.boxes.clear();
        RunDialog<FormCopyModel>(&DiskFileCommands::RenameCommand, [&](FormCopyModel& form) {
            form.setTextTo(taken);
            form.Ok();
            EXPECT_TRUE(form.shown());
            form.Cancel();
        });
        ASSERT_EQ(ui_.boxes.size(), 1u) << taken.toStdString();
        EXPECT_EQ(ui_.boxes[0].style, BoxStyle::Error);
        // This message gives the source by its bare name, unlike the copy error, which gives the
        // full path.
        EXPECT_EQ(ui_.boxes[0].text, "Couldn't rename 'cat.gif' to '" + taken + "'");
    }
    EXPECT_EQ(Bytes(pics_ + "/cat.gif"), "cat.gif bytes");
    EXPECT_EQ(Bytes(pics_ + "/dog.gif"), "dog.gif bytes");
    // The link itself is still there and still points at the same place, so it was neither
    // replaced nor followed.
    EXPECT_EQ(QFileInfo(pics_ + "/dangling.gif").symLinkTarget(), pics_ + "/nowhere");
    // Naming a folder does not mean "into that folder": cat.gif must not turn up inside it.
    EXPECT_TRUE(QDir(pics_ + "/sub").isEmpty());
}

// ---- Move ----

TEST_F(DiskFileCommandsTest, MoveReplacesAFileOfThatNameWithoutAskingAndRemovesTheSources) {
    // The old bytes differ from those of the selected dog.gif, so the check after the move shows
    // which of the two files survived.
    ASSERT_TRUE(MakeFile(other_ + "/dog.gif", "old dog"));
    Select({"cat.gif", "dog.gif"});
    ui_.injectedEvents.push_back([] {}); // something runs between the files
    RunDialog<FormMoveModel>(&DiskFileCommands::MoveCommand, [&](FormMoveModel& form) {
        EXPECT_EQ(form.caption(), "Move Selected Files To");
        ASSERT_TRUE(form.SetFolderPanePath(other_));
        form.Ok();
        EXPECT_FALSE(form.shown());
    });
    EXPECT_EQ(flagInDialog_, 1);
    EXPECT_EQ(state_.inCommand, 0);
    EXPECT_TRUE(ui_.boxes.empty());
    // No box was shown, so dog.gif was replaced without the question that Copy would put.
    EXPECT_EQ(Bytes(other_ + "/cat.gif"), "cat.gif bytes");
    EXPECT_EQ(Bytes(other_ + "/dog.gif"), "dog.gif bytes");
    EXPECT_EQ(AllNames(pics_), (QStringList{"fox.gif", "sub"}));
    EXPECT_EQ(AllNames(other_), (QStringList{"cat.gif", "dog.gif"}));
    EXPECT_EQ(Names(panes_->filePane()), QStringList{"fox.gif"});
    // The busy state goes on once and off once around the whole move, not once per file.
    EXPECT_EQ(ui_.busyHistory, (std::vector<bool>{true, false}));
}

TEST_F(DiskFileCommandsTest, AFileThatCannotBeCopiedIsNamedAndTheMoveGoesOn) {
    Select({"cat.gif", "dog.gif", "fox.gif"});
    // dog.gif became a folder after it was listed.
    ASSERT_TRUE(QFile::remove(pics_ + "/dog.gif"));
    // The folder gets something inside it, so that it can be neither moved as a file nor removed
    // as an empty folder.
    ASSERT_TRUE(MakeFolder(pics_ + "/dog.gif/inner"));
    RunDialog<FormMoveModel>(&DiskFileCommands::MoveCommand, [&](FormMoveModel& form) {
        ASSERT_TRUE(form.SetFolderPanePath(other_));
        form.Ok();
    });
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].style, BoxStyle::Error);
    // The source path stands in quotes, the destination folder does not.
    EXPECT_EQ(ui_.boxes[0].text, "Couldn't move '" + pics_ + "/dog.gif' to " + other_);
    // fox.gif comes after the failing dog.gif in the selection and still arrived, so one error
    // does not end the loop.
    EXPECT_EQ(AllNames(other_), (QStringList{"cat.gif", "fox.gif"}));
    EXPECT_TRUE(QFileInfo(pics_ + "/dog.gif/inner").isDir());
}

TEST_F(DiskFileCommandsTest, MovingIntoTheFolderItIsInKeepsTheFile) {
    // The name in the other folder leads back to the selected file. Copying over it and then
    // deleting the source would lose the only bytes there are.
    ASSERT_TRUE(QFile::link(pics_ + "/dog.gif", other_ + "/dog.gif"));
    Select({"cat.gif", "dog.gif"});
    RunDialog<FormMoveModel>(&DiskFileCommands::MoveCommand, [&](FormMoveModel& form) {
        // The first move goes to the folder the files are in already. It must leave them and the
        // selection alone, because the second move uses the same selection without a new Select.
        ASSERT_TRUE(form.SetFolderPanePath(pics_));
        form.Ok();
    });
    RunDialog<FormMoveModel>(&DiskFileCommands::MoveCommand, [&](FormMoveModel& form) {
        ASSERT_TRUE(form.SetFolderPanePath(other_)); // holds a link to dog.gif
        form.Ok();
    });
    EXPECT_TRUE(ui_.boxes.empty());
    EXPECT_EQ(Bytes(pics_ + "/dog.gif"), "dog.gif bytes");
    EXPECT_EQ(Bytes(other_ + "/cat.gif"), "cat.gif bytes");
    // Just the second move took cat.gif away. dog.gif stayed, since its destination was the same
    // file, and neither case counts as an error.
    EXPECT_FALSE(QFile::exists(pics_ + "/cat.gif"));
}

TEST_F(DiskFileCommandsTest, MoveDestinationHasOneSeparator) {
    // A separator is added when the folder does not end in one: "/home/pics" gets a slash, while
    // "/", "/media/usb/" and "C:\" are used as they are. The last of these shows that a backslash
    // counts as a separator too.
    const struct {
        QString folder;
        QString destination;
    } cases[] = {
        {"/", "/cat.gif"},
        {"/media/usb/", "/media/usb/cat.gif"},
        {"C:\\", "C:\\cat.gif"},
        {"/home/pics", "/home/pics/cat.gif"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormMoveModel::Destination(c.folder, "cat.gif"), c.destination)
            << c.folder.toStdString();
}

TEST_F(DiskFileCommandsTest, MoveDialogStartsInTheWorkingFolderAndKeepsItsChoice) {
    // The start folder, the folder of the main panes and the state's current folder are made to
    // differ, so the path the dialog opens with shows which of them it used.
    state_.startFolder = drive_ + "/";
    ASSERT_TRUE(panes_->SetFolderPanePath(other_)); // the main panes do not matter
    state_.currentFolder = other_ + "/";
    RunDialog<FormMoveModel>(&DiskFileCommands::MoveCommand, [&](FormMoveModel& form) {
        // startFolder ends in a slash, but the dialog's pane reports the path without it.
        EXPECT_EQ(form.folderPath(), drive_);
        EXPECT_EQ(form.currentDrive(), drive_);
        ASSERT_TRUE(form.SetFolderPanePath(pics_ + "/sub"));
        // The dialog is cancelled on purpose: the folder chosen in it is kept for the next use
        // even so.
        form.Cancel();
    });
    EXPECT_EQ(state_.lastResult, FormMoveModel::kCancel);
    RunDialog<FormMoveModel>(&DiskFileCommands::MoveCommand, [&](FormMoveModel& form) {
        EXPECT_EQ(form.folderPath(), pics_ + "/sub");
        form.Cancel();
    });
    EXPECT_EQ(AllNames(pics_ + "/sub"), QStringList{});
}

TEST_F(DiskFileCommandsTest, MoveDialogDriveChangeSharesLastDrive) {
    RunDialog<FormMoveModel>(&DiskFileCommands::MoveCommand, [&](FormMoveModel& form) {
        // Runs while the command holds the flag: the dialog's pane does not test it.
        form.PickDrive("/");
        EXPECT_EQ(form.folderPath(), "/");
        // The dialog writes the same lastDrive that the main panes use.
        EXPECT_EQ(state_.lastDrive, "/");

        // The refused drive gives one error box, and the dialog falls back to the drive and folder
        // it had before, here "/".
        form.PickDrive(kMissingDrive);
        ASSERT_EQ(ui_.boxes.size(), 1u);
        EXPECT_EQ(ui_.boxes[0].text, "Cannot access this drive.");
        EXPECT_EQ(form.currentDrive(), "/");
        EXPECT_EQ(form.folderPath(), "/");

        form.PickDrive(drive_); // back to the folder last shown there
        EXPECT_EQ(form.folderPath(), pics_);
        EXPECT_EQ(state_.lastDrive, drive_);
        form.Cancel();
    });
    // The main panes stayed where they were.
    EXPECT_EQ(panes_->folderPath(), pics_);
    // The shared part is lastDrive; the current folder does not follow the drive picked in the
    // dialog.
    EXPECT_EQ(state_.currentFolder, pics_ + "/");
}

// ---- Delete ----

TEST_F(DiskFileCommandsTest, DeleteWithoutVerificationDeletesAtOnce) {
    state_.options.deleteVerify = 0;
    Select({"cat.gif", "fox.gif"});
    // No dialog is shown here to read the flag from, so an event that runs in the middle of the
    // delete records it.
    ui_.injectedEvents.push_back([this] { flagInDialog_ = state_.inCommand; });
    commands_->DeleteCommand();
    EXPECT_EQ(flagInDialog_, 1);
    EXPECT_EQ(state_.inCommand, 0);
    EXPECT_TRUE(ui_.boxes.empty());
    EXPECT_EQ(AllNames(pics_), (QStringList{"dog.gif", "sub"}));
    EXPECT_EQ(Names(panes_->filePane()), QStringList{"dog.gif"});
    // There is one text per file, taken before its delete, and an empty string at the end clears
    // the status line.
    EXPECT_EQ(ui_.statusHistory,
              (QStringList{"Deleting cat.gif...", "Deleting fox.gif...", QString()}));
    // For two files the progress is 0 of 2, 1 of 2 and 2 of 2, that is 0, 50 and 100 percent; the
    // empty optional takes the bar away.
    EXPECT_EQ(ui_.progressHistory,
              (std::vector<std::optional<double>>{0.0, 50.0, 100.0, std::nullopt}));
    // No file had been previewed, so there was nothing to clear.
    EXPECT_EQ(previewClears_, 0);
}

TEST_F(DiskFileCommandsTest, VerifiedDeleteAsksWithTheNamesAndNoDeletesNothing) {
    state_.options.deleteVerify = 1;
    Select({"cat.gif", "dog.gif", "fox.gif"});
    ui_.answers = {AnswerNo};
    commands_->DeleteCommand();
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].style, BoxStyle::Question);
    EXPECT_EQ(ui_.boxes[0].text, "Do you really want to delete 'cat.gif, dog.gif, fox.gif'?");
    EXPECT_EQ(ui_.boxes[0].caption, "Vimo 2.0");
    EXPECT_EQ(AllNames(pics_), (QStringList{"cat.gif", "dog.gif", "fox.gif", "sub"}));
    // After No the status line is still cleared once, but the progress display was not started.
    EXPECT_EQ(ui_.statusHistory, QStringList{QString()});
    EXPECT_TRUE(ui_.progressHistory.empty());

    // The selection survives the No, so the second command works on the same three files.
    ui_.answers = {AnswerYes};
    commands_->DeleteCommand();
    EXPECT_EQ(AllNames(pics_), QStringList{"sub"});
}

TEST_F(DiskFileCommandsTest, DeletingThePreviewedFileClearsThePreviewBox) {
    Select({"dog.gif"});
    // Called for its side effect: the first selected file becomes selectedFile(), the one the
    // preview belongs to. A later Select alone does not change that, as the check after the first
    // delete shows.
    panes_->FirstSelectedFile();
    Select({"cat.gif"});
    commands_->DeleteSelectedFiles(); // not the previewed file
    EXPECT_EQ(previewClears_, 0);
    EXPECT_EQ(panes_->selectedFile(), pics_ + "/dog.gif");

    Select({"dog.gif", "fox.gif"});
    commands_->DeleteSelectedFiles();
    // Two files went, but the count rises by one, since just dog.gif was the previewed file.
    EXPECT_EQ(previewClears_, 1);
    EXPECT_TRUE(panes_->selectedFile().isEmpty());
}

TEST_F(DiskFileCommandsTest, AFileThatCannotBeDeletedIsNamedOnceAndTheOthersGo) {
    Select({"cat.gif", "dog.gif", "fox.gif"});
    // Makes cat.gif the previewed file, because it is the first of the selection.
    panes_->FirstSelectedFile();
    // cat.gif and fox.gif became non-empty folders after they were listed: no one may
    // unlink them, whatever the user.
    for (const char* name : {"cat.gif", "fox.gif"}) {
        ASSERT_TRUE(QFile::remove(pics_ + "/" + name));
        // The inner folder keeps the new folder from being empty, so neither unlink nor rmdir can
        // remove it.
        ASSERT_TRUE(MakeFolder(pics_ + "/" + name + "/inner"));
    }
    commands_->DeleteSelectedFiles();
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].style, BoxStyle::Error);
    // Failures are gathered and reported in one box after the loop, so dog.gif, listed between the
    // two, is still deleted.
    EXPECT_EQ(ui_.boxes[0].text, "Couldn't delete 'cat.gif, fox.gif'");
    EXPECT_FALSE(QFile::exists(pics_ + "/dog.gif"));
    EXPECT_TRUE(QFileInfo(pics_ + "/cat.gif/inner").isDir());
    // The previewed file is still there: its preview stays.
    EXPECT_EQ(previewClears_, 0);
    EXPECT_EQ(panes_->selectedFile(), pics_ + "/cat.gif");
    // The status line is cleared after a delete with failures as well.
    EXPECT_EQ(ui_.statusHistory.last(), QString());
}

TEST_F(DiskFileCommandsTest, DeleteKeyLeavesTheFlagAndMenuCommandsGiveItBack) {
    Select({"cat.gif"});
    ui_.injectedEvents.push_back([this] { flagInDialog_ = state_.inCommand; });
    // The key goes through the hook to DeleteSelectedFiles, which does not touch the flag;
    // DeleteCommand is what sets it.
    panes_->FilePaneKeyPressed(FilePaneKey::Delete);
    EXPECT_EQ(flagInDialog_, 0);
    EXPECT_FALSE(QFile::exists(pics_ + "/cat.gif"));

    // A menu command started during another command's pending events leaves that
    // command's flag set.
    Select({"dog.gif"});
    state_.inCommand = 1;
    commands_->DeleteCommand();
    EXPECT_FALSE(QFile::exists(pics_ + "/dog.gif"));
    // The command puts back the value it found, 1, and does not simply write 0. Otherwise the
    // outer command would lose its flag while it is still running.
    EXPECT_EQ(state_.inCommand, 1);
    RunDialog<FormCopyModel>(&DiskFileCommands::CopyCommand,
                             [](FormCopyModel& form) { form.Cancel(); });
    EXPECT_EQ(state_.inCommand, 1);

    // Nothing selected: no question, no status.
    state_.inCommand = 0;
    state_.options.deleteVerify = 1;
    panes_->filePaneForSelection().ClearSelection();
    // The deletes above left their own entries, which would hide whether this call adds one.
    ui_.statusHistory.clear();
    commands_->DeleteCommand();
    EXPECT_TRUE(ui_.boxes.empty());
    EXPECT_TRUE(ui_.statusHistory.isEmpty());
}

// ---- A killed program loses no file ----

namespace {

// Bytes that differ from file to file and from the old to the new version of a file.
QByteArray Pattern(int index, int size, char version) {
    QByteArray bytes(size, '\0');
    // Byte 0 of file 0 is 'n' = 110 in the new version and 'o' = 111 in the old, and every further
    // byte differs by one in the same way. The int product i * 31 stays in range for the largest
    // size used here, 32 MiB, at about 1.04 thousand million; sizes beyond roughly 69 million
    // bytes would overflow it.
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 31 + index * 7 + version);
    return bytes;
}

// Runs work in a child process and kills it after delay (or lets it end first).
void RunKilledAfter(std::chrono::microseconds delay, const std::function<void()>& work) {
    // The child works on its own copy of the fixture. What it does to the models, the scripts and
    // the state does not come back to the parent, so the tests can judge it just by the files on
    // disk.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // _exit ends the child without running destructors or exit handlers. A normal return would
        // go on with the test in two processes, and the child would remove the temporary folder
        // that the parent still needs.
        work();
        ::_exit(0);
    }
    std::this_thread::sleep_for(delay);
    ::kill(child, SIGKILL);
    int status = 0;
    // Waiting reaps the child and makes sure that it writes nothing more before the files are
    // checked. The status is not looked at, because being killed and ending first are both
    // acceptable. A child that ended early keeps its process id until this call, so the kill
    // before it cannot hit another process.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
}

// Names in a folder but for the hidden copies a killed copy may leave behind.
QStringList VisibleNames(const QString& folder) {
    // Without QDir::Hidden, names that begin with a dot are left out.
    return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

// The steps are short at first and grow towards 50 milliseconds, so that kills fall at different
// stages of the work, from before it starts onwards.
const std::vector<std::chrono::microseconds> kKillPoints = {
    std::chrono::microseconds(0),     std::chrono::microseconds(300),
    std::chrono::microseconds(1000),  std::chrono::microseconds(3000),
    std::chrono::microseconds(6000),  std::chrono::microseconds(12000),
    std::chrono::microseconds(25000), std::chrono::microseconds(50000)};

} // namespace

TEST_F(DiskFileCommandsTest, KillingTheProgramDuringAMoveLeavesEveryFileWholeSomewhere) {
    // Across file systems where the machine has a second one (a copy, then the delete),
    // else within one (a rename).
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/vimo-kill-XXXXXX"));
    // Without a usable /dev/shm the test still runs, with the plain folder next to "pics" as its
    // target.
    const QString target = elsewhere.isValid() ? elsewhere.path() : other_;
    constexpr int kFiles = 12;
    constexpr int kSize = 2 * 1024 * 1024;
    for (const auto delay : kKillPoints) {
        SCOPED_TRACE(delay.count());
        // Every pass starts from empty folders. Hidden files are removed as well, since a killed
        // copy may have left one; the subfolder stays, as just files are listed.
        for (const QString& folder : {pics_, target})
            for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
                ASSERT_TRUE(QFile::remove(folder + "/" + name));
        QStringList names;
        for (int i = 0; i < kFiles; ++i) {
            names << QString::asprintf("f%02d.gif", i);
            ASSERT_TRUE(MakeFile(pics_ + "/" + names.last(), Pattern(i, kSize, 'n')));
            // Every other name is in the target already, with older bytes.
            if (i % 2 == 0) {
                // The older file has a third of the size (699050 bytes against 2097152) and other
                // bytes, so a partly written target matches neither version.
                ASSERT_TRUE(MakeFile(target + "/" + names.last(), Pattern(i, kSize / 3, 'o')));
            }
        }
        // The files were made behind the pane's back, and the moves of the last pass happened in a
        // child, so the parent's pane has to be read again before the names can be selected.
        panes_->RefreshFilePane();
        Select(names);
        RunKilledAfter(delay, [&] {
            // The script is queued inside the child, in its copy of the scripted Ui, so none is
            // left over in the parent for the next pass.
            ui_.dialogScripts.push_back([&](DialogModel& dialog) {
                auto& form = dynamic_cast<FormMoveModel&>(dialog);
                if (form.SetFolderPanePath(target))
                    form.Ok();
            });
            commands_->MoveCommand();
        });
        for (int i = 0; i < kFiles; ++i) {
            SCOPED_TRACE(names[i].toStdString());
            const QByteArray fresh = Pattern(i, kSize, 'n');
            const QString source = pics_ + "/" + names[i];
            const QString moved = target + "/" + names[i];
            // The source is whole or gone; when gone, its bytes are whole at the target.
            if (QFile::exists(source)) {
                EXPECT_EQ(Bytes(source), fresh);
            } else {
                // This is the rule that forbids deleting a source before its copy is complete
                // under the target name.
                EXPECT_EQ(Bytes(moved), fresh);
            }
            // The target holds the old or the new file, never a part.
            if (i % 2 == 0 || QFile::exists(moved)) {
                // Even-numbered files had an older version at the target, so they are checked even
                // when the name is gone: Bytes then gives "<missing>" and the check fails. An
                // odd-numbered file may still be absent there.
                EXPECT_TRUE(Bytes(moved) == fresh || Bytes(moved) == Pattern(i, kSize / 3, 'o'));
            }
        }
        // The six even-numbered names were in the target from the start and must be there at any
        // moment, whatever the kill interrupted.
        EXPECT_TRUE(VisibleNames(target).size() >= kFiles / 2);
    }
}

TEST_F(DiskFileCommandsTest, KillingTheProgramDuringACopyKeepsTheOldOrTheNewTarget) {
    constexpr int kSize = 32 * 1024 * 1024;
    const QByteArray fresh = Pattern(1, kSize, 'n');
    // The old target has another index, version and size (8 MiB against 32 MiB), so a mix of the
    // two files equals neither.
    const QByteArray old = Pattern(2, kSize / 4, 'o');
    ASSERT_TRUE(MakeFile(pics_ + "/big.gif", fresh));
    // The bytes go over in a few milliseconds: the kills come close together there.
    std::vector<std::chrono::microseconds> points;
    // Gives 13 delays, 0 to 12 milliseconds, one millisecond apart.
    for (int ms = 0; ms <= 12; ++ms)
        points.push_back(std::chrono::milliseconds(ms));
    for (const auto delay : points) {
        SCOPED_TRACE(delay.count());
        // The target is put back in each pass, because a copy that finished in the pass before has
        // replaced it. The source is written once, since a copy must leave it unchanged.
        ASSERT_TRUE(MakeFile(other_ + "/big.gif", old));
        panes_->RefreshFilePane();
        Select({"big.gif"});
        RunKilledAfter(delay, [&] {
            // The target exists, so the copy asks before it overwrites.
            ui_.answers = {AnswerYes};
            ui_.dialogScripts.push_back([&](DialogModel& dialog) {
                auto& form = dynamic_cast<FormCopyModel&>(dialog);
                // The name is taken from the folder of the source, so it leads from "pics" to the
                // file in "other".
                form.setTextTo("../other/big.gif");
                form.Ok();
            });
            commands_->CopyCommand();
        });
        EXPECT_EQ(Bytes(pics_ + "/big.gif"), fresh);
        const QByteArray copied = Bytes(other_ + "/big.gif");
        EXPECT_TRUE(copied == fresh || copied == old);
        // A hidden working copy may remain after a kill, but no second visible name may appear.
        EXPECT_EQ(VisibleNames(other_), QStringList{"big.gif"});
    }
}
