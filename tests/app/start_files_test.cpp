// Files named on vimoview's command line: each opens as a double click in the file pane opens
// one, in its own folder, one after another; a missing file and a file of no known type get
// their messages and the others still open.

#include "app/shell/archive_manager.h"
#include "app/shell/start_files.h"
#include "image/lib/imglib.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/window_recorder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace vimo;

namespace {

// Takes the place of the preview widget: every image is accepted with kOk and nothing is drawn, so
// the manager runs without a real view.
class NoPreviewBox : public PreviewView {
public:
    int32_t showPreview(const imglib::ImageDescriptor&) override { return imglib::kOk; }
    void clearPreview() override {}
    void setFrameSize(int32_t, int32_t) override {}
};

// Builds a small folder tree on disk and a manager whose panes begin in "start", a folder none of
// the files are in, so a test can tell whether opening a file moved the panes. The recorder's hook
// runs during OpenStartFiles and fills shown_ and boxesWhenShown_, which the tests compare after
// the call.
class StartFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        for (const char* folder : {"start", "pictures", "more pictures"})
            ASSERT_TRUE(QDir(root_.path()).mkpath(folder));
        MakeBmp("pictures/cat.bmp", 40, 30);
        MakeBmp("pictures/.hidden.bmp", 20, 10);
        MakeBmp("more pictures/dog.bmp", 16, 12);
        QFile text(Path("pictures/notes.txt"));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("not a picture");
        // Closing writes out the buffered text, so the file has its contents before a test opens
        // it.
        text.close();

        manager_ = std::make_unique<ArchiveManager>(
            ui_, previewBox_,
            [] {
                // A single volume at the root covers the temporary folder wherever the system puts
                // it, and keeps the machine's real drives out of the test.
                return std::vector<Volume>{{"/", "", "ext4"}};
            },
            Path("start"));
        manager_->TakeStartValues();
        manager_->imageWindow.SetWindowView(&window_);
        // What the window showed, and how many boxes had been shown by then.
        window_.whileOpen = [this] {
            shown_ << window_.caption;
            // Pushed together with the caption, so entry i of both lists describes the same
            // picture.
            boxesWhenShown_.push_back(ui_.boxes.size());
            // The section drops the file name and the slash is put back: "/tmp/x/pictures/cat.bmp"
            // gives "/tmp/x/pictures/". The folder must already be right while the picture is
            // open, not just afterwards.
            EXPECT_EQ(manager_->state.currentFolder,
                      manager_->panes.selectedFile().section('/', 0, -2) + '/');
        };
    }

    // The result has no trailing slash, while currentFolder ends in one, so folder comparisons add
    // '/'.
    QString Path(const QString& name) const { return root_.filePath(name); }

    // A failed assertion here only leaves this helper and SetUp goes on, but googletest then skips
    // the test body.
    void MakeBmp(const QString& name, int width, int height) {
        imglib::ImageDescriptor image{};
        ASSERT_EQ(imglib::allocimage(&image, width, height, 24), imglib::kOk);
        ASSERT_EQ(imglib::savebmp(QFile::encodeName(Path(name)).constData(), &image, 0),
                  imglib::kOk);
        imglib::freeimage(&image);
    }

    QStringList BoxTexts() const {
        QStringList texts;
        for (const RecordedBox& box : ui_.boxes)
            texts << box.text;
        return texts;
    }

    QTemporaryDir root_;
    ScriptedUi ui_;
    NoPreviewBox previewBox_;
    WindowRecorder window_;
    // Declared after the UI, the preview box and the window it is given, so it is destroyed before
    // them.
    std::unique_ptr<ArchiveManager> manager_;
    QStringList shown_;
    std::vector<size_t> boxesWhenShown_;
};

TEST_F(StartFilesTest, AFileOpensInItsFolderSelectedThereAsADoubleClickOpensIt) {
    OpenStartFiles(*manager_, {Path("pictures/cat.bmp")});

    EXPECT_EQ(shown_, QStringList{"cat.bmp (40 x 30 x 24)"});
    EXPECT_TRUE(ui_.boxes.empty());
    EXPECT_EQ(manager_->state.currentFolder, Path("pictures") + '/');
    EXPECT_EQ(manager_->panes.filePane().SelectedNames(), QStringList{"cat.bmp"});
    // Must be back at 0, or the next start file would be dropped as if a command were still
    // running.
    EXPECT_EQ(manager_->state.inCommand, 0);
    // Neither image slot may keep its memory once the picture has been shown.
    EXPECT_EQ(manager_->images.SlotAllocated(Slot::Work), 0);
    EXPECT_EQ(manager_->images.SlotAllocated(Slot::Undo), 0);
}

TEST_F(StartFilesTest, AHiddenPictureTheFilePaneDoesNotListStillOpens) {
    OpenStartFiles(*manager_, {Path("pictures/.hidden.bmp")});

    EXPECT_EQ(shown_, QStringList{".hidden.bmp (20 x 10 x 24)"});
    EXPECT_EQ(manager_->state.currentFolder, Path("pictures") + '/');
    EXPECT_EQ(manager_->state.inCommand, 0);
}

TEST_F(StartFilesTest, FilesOpenOneAfterAnotherAndAFailingOneDoesNotStopTheRest) {
    const QString missing = Path("pictures/gone.bmp");
    const QString notes = Path("pictures/notes.txt");
    OpenStartFiles(*manager_,
                   {missing, Path("pictures/cat.bmp"), notes, Path("more pictures/dog.bmp")});

    // The extra parentheses stop the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(shown_, (QStringList{"cat.bmp (40 x 30 x 24)", "dog.bmp (16 x 12 x 24)"}));
    // The missing file's box came before the cat, the invalid graphic's between the two.
    EXPECT_EQ(boxesWhenShown_, (std::vector<size_t>{1, 2}));
    EXPECT_EQ(BoxTexts(), (QStringList{"Can't find the file '" + missing + "'.",
                                       "'" + notes + "' is an invalid graphic file!"}));
    for (const RecordedBox& box : ui_.boxes) {
        EXPECT_EQ(box.style, BoxStyle::Error);
        EXPECT_EQ(box.caption, kProgramName);
    }
    EXPECT_EQ(manager_->state.currentFolder, Path("more pictures") + '/');
    EXPECT_EQ(manager_->state.inCommand, 0);
}

TEST_F(StartFilesTest, WhatIsNotAPictureLeavesThePanesWhereTheyBelong) {
    struct Case {
        QString path;
        QString folderAfter; // the disk panes' folder afterwards
        QString box;         // empty: none
    };
    // A path that does not exist leaves the panes in "start", but an existing file that is refused
    // still moves them to its folder.
    const Case cases[] = {
        {Path("no such folder/cat.bmp"), Path("start") + '/',
         "Can't find the file '" + Path("no such folder/cat.bmp") + "'."},
        {Path("pictures/notes.txt"), Path("pictures") + '/',
         "'" + Path("pictures/notes.txt") + "' is an invalid graphic file!"},
        {Path("more pictures"), Path("more pictures") + '/', ""}, // a folder is shown
    };
    for (const Case& c : cases) {
        ui_.boxes.clear();
        // Back to "start" each time, so a case cannot pass on the folder the one before it left.
        // shown_ is not cleared, because it must stay empty through all the cases.
        ASSERT_TRUE(manager_->panes.SetFolderPanePath(Path("start")));
        OpenStartFiles(*manager_, {c.path});
        EXPECT_TRUE(shown_.isEmpty()) << c.path.toStdString();
        EXPECT_EQ(manager_->state.currentFolder, c.folderAfter) << c.path.toStdString();
        EXPECT_EQ(BoxTexts(), c.box.isEmpty() ? QStringList() : QStringList{c.box});
        EXPECT_EQ(manager_->state.inCommand, 0);
    }
}

TEST_F(StartFilesTest, NothingOpensWhileACommandRuns) {
    manager_->state.inCommand = 1;
    // The second path is missing on purpose: the whole list is dropped, so not even its message
    // appears.
    OpenStartFiles(*manager_, {Path("pictures/cat.bmp"), Path("pictures/gone.bmp")});
    EXPECT_TRUE(shown_.isEmpty());
    EXPECT_TRUE(ui_.boxes.empty());
    EXPECT_EQ(manager_->state.currentFolder, Path("start") + '/');
    // The flag belongs to the running command, so the dropped call must not reset it.
    EXPECT_EQ(manager_->state.inCommand, 1);
}

} // namespace
