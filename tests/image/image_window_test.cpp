// The image window's logic over a fake window and the scripted Ui: opening from a file, the
// file pane and the preview box, caption and size, scrolling keys and wheel, the save
// entries' states, leaving with and without changes, and the command flag while it is open.
// Files are made by ImageMagick.

#include "browser/disk_panes.h"
#include "core/app_state.h"
#include "core/command_helpers.h"
#include "image/image_commands.h"
#include "image/image_engine.h"
#include "image/image_saving.h"
#include "image/image_window.h"
#include "image/preview.h"
#include "tests/image/reference.h"
#include "tests/support/scripted_ui.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vimo {
namespace {

using namespace vimo::testing;

class FakeWindow : public ImageWindowView {
public:
    void SetCaption(const QString& text) override { caption = text; }
    void PlaceWindow(int32_t w, int32_t h) override {
        width = w;
        height = h;
    }
    void ClearDrawing() override { calls << "clear"; }
    int32_t ViewImage(const imglib::ImageDescriptor& image, int32_t x, int32_t y) override {
        calls
            << QStringLiteral("view %1,%2 %3x%4").arg(x).arg(y).arg(image.width).arg(image.height);
        return 0;
    }
    void Refresh() override { calls << "refresh"; }
    void ReleaseDrawing() override { calls << "release"; }
    void PendingEvents() override {}
    void ShowModal() override {
        ++shows;
        hidden = false;
        calls.clear();
        if (whileOpen)
            whileOpen();
    }
    void Hide() override { hidden = true; }
    void PopupImageCommands() override { ++popups; }

    std::function<void()> whileOpen;
    QString caption;
    int32_t width = 0;
    int32_t height = 0;
    QStringList calls;
    int shows = 0;
    int popups = 0;
    bool hidden = false;
};

class NoPreviewBox : public PreviewView {
public:
    void showPreview(const QImage&) override { ++shown; }
    void clearPreview() override { ++cleared; }
    void setFrameSize(int32_t, int32_t) override {}
    int shown = 0;
    int cleared = 0;
};

class ImageWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        state.screenWidthPx = 800;
        state.screenHeightPx = 600;
        state.borderWidthPx = 1;
        state.frameHeightPx = 4;
        state.captionHeightPx = 18;
        state.currentFolder = dir.path() + QLatin1Char('/');
        window.SetWindowView(&view);
        panes.hooks.openSelected = [this](OpenTrigger trigger) {
            window.OpenFromFilePane(trigger);
        };
    }

    QString Path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }

    // A picture made by ImageMagick: "SIZE" such as "640x480", extra options before the name.
    QString Make(const QString& name, const QString& size, const QStringList& options = {}) {
        const QString path = Path(name);
        QStringList arguments{"-size", size, "gradient:red-blue"};
        arguments << options << path;
        EXPECT_TRUE(MakeWithConvert(arguments)) << name.toStdString();
        return path;
    }

    // The file pane over the folder, with the named files selected.
    void Select(const QStringList& names) {
        FilePane& pane = panes.filePaneForSelection();
        pane.Refresh();
        for (int i = 0; i < pane.count(); ++i)
            pane.SetSelected(i, names.contains(pane.entries()[i].name));
    }

    // Opens the file and runs the keys while the window is up.
    void OpenWith(const QString& path, const std::function<void()>& whileOpen) {
        view.whileOpen = whileOpen;
        window.OpenImageWindow(path, path);
    }

    void Press(ImageKey key, int times = 1, KeyModifiers modifiers = {}) {
        for (int i = 0; i < times; ++i)
            window.KeyDown(key, modifiers);
    }

    QTemporaryDir dir;
    ScriptedUi ui;
    AppState state;
    CommandHelpers helpers{state, ui};
    ImageEngine engine{helpers};
    ImageCommands changes{state, helpers, engine};
    SaveCommands saving{state, helpers, engine, changes};
    NoPreviewBox previewBox;
    DiskPanes panes{state, helpers,
                    [] {
                        return std::vector<Volume>{{"/", "", "ext4"}};
                    },
                    dir.path()};
    Preview preview{helpers, engine, previewBox, [this] { return panes.FirstSelectedFile(); }};
    FakeWindow view;
    ImageWindow window{state, helpers, engine, changes, saving, preview, panes};
};

struct FitCase {
    int32_t screenWidth, screenHeight, imageWidth, imageHeight;
    ImageWindowSize expected;
};

TEST(FitImageWindowTest, FitsTheImageAndItsFrameToTheScreen) {
    const FitCase cases[] = {
        // Larger both ways: the screen, and the rest to scroll.
        {800, 600, 1000, 800, {800, 600, 202, 226, true}},
        // Only too high.
        {800, 600, 300, 700, {302, 600, 0, 126, true}},
        // Fits: the image plus two borders, two frames and the caption.
        {800, 600, 640, 480, {642, 506, 0, 0, false}},
        // Exactly the screen is no scrolling.
        {800, 600, 798, 574, {800, 600, 0, 0, false}},
        // No screen values: a 640 x 480 screen.
        {0, 0, 1000, 100, {640, 126, 362, 0, true}},
        // The largest sizes do not overflow.
        {800, 600, INT32_MAX, INT32_MAX, {800, 600, INT32_MAX - 798, INT32_MAX - 574, true}},
    };
    for (const FitCase& c : cases) {
        AppState state;
        state.screenWidthPx = c.screenWidth;
        state.screenHeightPx = c.screenHeight;
        state.borderWidthPx = 1;
        state.frameHeightPx = 4;
        state.captionHeightPx = 18;
        const ImageWindowSize size = FitImageWindow(state, c.imageWidth, c.imageHeight);
        SCOPED_TRACE(::testing::Message() << c.imageWidth << "x" << c.imageHeight);
        EXPECT_EQ(size.width, c.expected.width);
        EXPECT_EQ(size.height, c.expected.height);
        EXPECT_EQ(size.maxOffsetX, c.expected.maxOffsetX);
        EXPECT_EQ(size.maxOffsetY, c.expected.maxOffsetY);
        EXPECT_EQ(size.scrollable, c.expected.scrollable);
    }
}

TEST_F(ImageWindowTest, OpensWithCaptionSizeSaveEntriesAndUndoCopyThenReleasesTheImages) {
    const QString cat = Make("CAT.GIF", "640x480", {"+noise", "Random", "-colors", "200"});
    imglib::ImageDescriptor seen{};
    const auto pixels = [&] {
        const imglib::ImageDescriptor& work = engine.WorkImage();
        return QByteArray(reinterpret_cast<const char*>(work.pixels),
                          qsizetype(work.stride) * work.height);
    };
    OpenWith(cat, [&] {
        seen = engine.WorkImage();
        EXPECT_EQ(engine.SlotAllocated(Slot::Undo), 1);
        EXPECT_EQ(engine.CurrentImage().FileName, cat);
        // Undo keeps the image as it was opened, before and after a change.
        const QByteArray opened = pixels();
        changes.UndoLastChange(false);
        EXPECT_EQ(pixels(), opened);
        changes.ApplyOneShot(OneShotEffect::Mirror);
        EXPECT_NE(pixels(), opened);
        changes.UndoLastChange(false);
        EXPECT_EQ(pixels(), opened);
        EXPECT_TRUE(window.open());
    });
    EXPECT_EQ(view.shows, 1);
    EXPECT_EQ(view.caption, QString("CAT.GIF (640 x 480 x 8)"));
    EXPECT_EQ(view.width, 642);
    EXPECT_EQ(view.height, 506);
    EXPECT_FALSE(window.ImageScrollable());
    EXPECT_EQ(seen.width, 640);
    // A GIF may be saved as anything but a plain GIF.
    const ImageMenuStates states = window.menuStates();
    EXPECT_TRUE(states.save);
    for (int entry = 0; entry < ImageMenuStates::SaveAsCount; ++entry)
        EXPECT_EQ(states.saveAs.at(entry), entry != ImageMenuStates::Gif) << entry;
    // Closed: both images are released and the window is not open.
    EXPECT_EQ(engine.SlotAllocated(Slot::Work), 0);
    EXPECT_EQ(engine.SlotAllocated(Slot::Undo), 0);
    EXPECT_FALSE(window.open());
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(ImageWindowTest, OwnTypeSaveAsFollowsTheNameSuffix) {
    const struct {
        const char* name;
        int disabled; // SaveAsCount: none
    } cases[] = {{"a.bmp", ImageMenuStates::Bmp},          {"a.JPG", ImageMenuStates::Jpg},
                 {"a.pcx", ImageMenuStates::Pcx},          {"a.tga", ImageMenuStates::Tga},
                 {"a.tif", ImageMenuStates::Tif},          {"a.jpeg", ImageMenuStates::Jpg},
                 {"a.gif", ImageMenuStates::Gif},          {"a.png", ImageMenuStates::Png},
                 {"a.WebP", ImageMenuStates::Webp},        {"a.heic", ImageMenuStates::SaveAsCount},
                 {"a.avif", ImageMenuStates::SaveAsCount}, {"a.txt", ImageMenuStates::SaveAsCount}};
    for (const auto& c : cases) {
        window.EnableSaveAsEntries();
        window.DisableOwnTypeSaveAs(QString::fromLatin1(c.name));
        const ImageMenuStates states = window.menuStates();
        for (int entry = 0; entry < ImageMenuStates::SaveAsCount; ++entry)
            EXPECT_EQ(states.saveAs.at(entry), entry != c.disabled) << c.name << " " << entry;
    }
}

TEST_F(ImageWindowTest, ScrollingKeysMoveClampAndRedrawOnlyWhileTheImageIsLarger) {
    const QString big = Make("BIG.BMP", "1000x800", {"-type", "TrueColor"});
    OpenWith(big, [&] {
        EXPECT_TRUE(window.ImageScrollable());
        EXPECT_EQ(window.scroll().MaxOffsetX, 202);
        EXPECT_EQ(window.scroll().MaxOffsetY, 226);
        Press(ImageKey::Right, 30);
        EXPECT_EQ(window.scroll().OffsetX, 202);
        EXPECT_EQ(view.calls.last(), QString("refresh"));
        EXPECT_TRUE(view.calls.contains("view 202,0 1000x800"));
        Press(ImageKey::Home);
        EXPECT_EQ(window.scroll().OffsetX, 0);
        EXPECT_EQ(window.scroll().OffsetY, 0);
        // Shift alone is the large step; with Ctrl or Alt as well it is the small one.
        Press(ImageKey::Down, 1, {true, false, false});
        EXPECT_EQ(window.scroll().OffsetY, 100);
        Press(ImageKey::Down, 1, {true, true, false});
        EXPECT_EQ(window.scroll().OffsetY, 110);
        Press(ImageKey::Up, 1, {true, false, true});
        EXPECT_EQ(window.scroll().OffsetY, 100);
        Press(ImageKey::PageDown, 2);
        EXPECT_EQ(window.scroll().OffsetY, 226);
        Press(ImageKey::PageUp, 3);
        EXPECT_EQ(window.scroll().OffsetY, 0);
        // A key that changes nothing still draws.
        view.calls.clear();
        Press(ImageKey::Left);
        EXPECT_EQ(view.calls, QStringList({"clear", "view 0,0 1000x800", "refresh"}));
        // F1 does nothing; Esc with a shift key does not leave.
        view.calls.clear();
        Press(ImageKey::F1);
        EXPECT_TRUE(view.calls.isEmpty());
        Press(ImageKey::Escape, 1, {true, false, false});
        Press(ImageKey::Escape, 1, {false, true, false});
        EXPECT_FALSE(view.hidden);
        // The wheel: a notch down shows lower, with Shift across.
        window.WheelTurned(0, -120, {});
        EXPECT_EQ(window.scroll().OffsetY, ImageWindow::kWheelNotchPixels);
        window.WheelTurned(0, -120, {true, false, false});
        EXPECT_EQ(window.scroll().OffsetX, ImageWindow::kWheelNotchPixels);
        window.WheelTurned(240, 0, {});
        EXPECT_EQ(window.scroll().OffsetX, 0);
        Press(ImageKey::Escape);
        EXPECT_TRUE(view.hidden);
    });
}

TEST_F(ImageWindowTest, OnlyTheTooLargeDirectionScrollsAndAFittingImageDrawsNothing) {
    const QString tall = Make("TALL.PCX", "300x700");
    OpenWith(tall, [&] {
        Press(ImageKey::Right, 3);
        Press(ImageKey::Down, 3);
        EXPECT_EQ(window.scroll().OffsetX, 0);
        EXPECT_EQ(window.scroll().OffsetY, 30);
    });
    const QString small = Make("SMALL.TGA", "64x48", {"-type", "TrueColor"});
    OpenWith(small, [&] {
        for (ImageKey key : {ImageKey::Right, ImageKey::Down, ImageKey::PageDown, ImageKey::Home})
            Press(key);
        window.WheelTurned(0, -120, {});
        EXPECT_TRUE(view.calls.isEmpty());
        // Enter and the right button open the pop-up.
        Press(ImageKey::Enter);
        window.RightButtonDown();
        EXPECT_EQ(view.popups, 2);
        // Right after opening, Esc closes at once.
        Press(ImageKey::Escape);
        EXPECT_TRUE(view.hidden);
        EXPECT_TRUE(ui.boxes.empty());
    });
}

TEST_F(ImageWindowTest, LeavingWithChangesAsksAndCancelKeepsTheWindow) {
    const QString pic = Make("PIC.BMP", "40x30", {"-type", "TrueColor"});
    const QByteArray before = ReadFileBytes(pic).value_or(QByteArray());
    OpenWith(pic, [&] {
        changes.ApplyOneShot(OneShotEffect::Negative);
        ASSERT_EQ(changes.ChangeCount(), 1);
        ui.answers = {AnswerCancel};
        Press(ImageKey::Escape);
        EXPECT_FALSE(view.hidden);
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes.back().text,
                  "You've made changes to " + pic + ".  Do you want to save them?");
        ui.answers = {AnswerNo};
        window.Leave(); // "Cancel" of the pop-up
        EXPECT_TRUE(view.hidden);
    });
    EXPECT_EQ(ReadFileBytes(pic).value_or(QByteArray()), before);
}

// A save that wrote nothing (a cancelled quality, a name that cannot be created) keeps the
// changes counted, so leaving still asks about them.
TEST_F(ImageWindowTest, LeavingAfterASaveThatWroteNothingStillAsks) {
    const QString pic = Path("PIC.BMP");
    imglib::ImageDescriptor made{};
    ASSERT_EQ(imglib::allocimage(&made, 40, 30, 24), imglib::kOk);
    const int32_t written = imglib::savebmp(QFile::encodeName(pic).constData(), &made, 0);
    imglib::freeimage(&made);
    ASSERT_EQ(written, imglib::kOk);
    ASSERT_TRUE(QDir(dir.path()).mkdir("PIC.TIF"));
    const QString question = "You've made changes to " + pic + ".  Do you want to save them?";
    OpenWith(pic, [&] {
        changes.ApplyOneShot(OneShotEffect::Negative);
        ui.inputs = {QString()};
        saving.SaveAs(ImageType::Jpg); // the quality prompt left empty
        saving.SaveAs(ImageType::Tif); // a folder holds the name
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].text, "Cannot create the file '" + Path("PIC.TIF") + "'.");
        EXPECT_EQ(changes.ChangeCount(), 1);
        ui.answers = {AnswerCancel};
        Press(ImageKey::Escape);
        EXPECT_FALSE(view.hidden);
        ASSERT_EQ(ui.boxes.size(), 2u);
        EXPECT_EQ(ui.boxes.back().text, question);
    });
}

TEST_F(ImageWindowTest, ABrokenFileShowsItsMessageAndOpensNoWindow) {
    const QString broken = Path("BROKEN.GIF");
    ASSERT_TRUE(WriteFileBytes(broken, QByteArray("GIF89a\x10\x00", 8)));
    window.OpenImageWindow(broken, broken);
    EXPECT_EQ(view.shows, 0);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes.back().style, BoxStyle::Error);
    EXPECT_FALSE(ui.boxes.back().text.isEmpty());
    EXPECT_TRUE(QFile::exists(broken));
    EXPECT_FALSE(ui.busyHistory.empty() || ui.busyHistory.back());
}

TEST_F(ImageWindowTest, AMembersTemporaryCopyIsShownWithoutSaveEntriesAndDeleted) {
    const QString temp = Path("VIMO1234.TMP");
    ASSERT_TRUE(QFile::rename(Make("dog.bmp", "32x32", {"-type", "TrueColor"}), temp));
    preview.SetShowingMember(true);
    view.whileOpen = [&] {
        const ImageMenuStates states = window.menuStates();
        EXPECT_FALSE(states.save);
        for (bool entry : states.saveAs)
            EXPECT_FALSE(entry);
    };
    window.OpenImageWindow(temp, "dog.bmp");
    EXPECT_EQ(view.shows, 1);
    EXPECT_EQ(view.caption, QString("dog.bmp (32 x 32 x 24)"));
    EXPECT_FALSE(QFile::exists(temp));
    // Also when it does not load.
    ASSERT_TRUE(WriteFileBytes(temp, QByteArray("BMgarbage")));
    window.OpenImageWindow(temp, "dog.bmp");
    EXPECT_FALSE(QFile::exists(temp));
}

TEST_F(ImageWindowTest, FilePaneDoubleClickHoldsTheFlagButTheWindowsCommandsRun) {
    const QString pic = Make("PIC.BMP", "40x30", {"-type", "TrueColor"});
    ASSERT_TRUE(WriteFileBytes(Path("NOTES.TXT"), "notes"));
    Select({"PIC.BMP"});
    OpenWith(pic, {});
    view.shows = 0;
    view.whileOpen = [&] {
        // The window's own commands run: the flag the double click set is clear meanwhile.
        EXPECT_EQ(state.inCommand, 0);
        changes.ApplyOneShot(OneShotEffect::Mirror);
        EXPECT_EQ(changes.ChangeCount(), 1);
        ui.answers = {AnswerNo};
        Press(ImageKey::Escape);
    };
    window.OpenFromFilePane(OpenTrigger::DoubleClick);
    EXPECT_EQ(view.shows, 1);
    EXPECT_EQ(state.inCommand, 0);
    // While another command runs a double click does nothing; Enter is refused by the pane.
    state.inCommand = 1;
    window.OpenFromFilePane(OpenTrigger::DoubleClick);
    EXPECT_EQ(view.shows, 1);
    state.inCommand = 0;
    panes.FilePaneKeyPressed(FilePaneKey::Enter);
    EXPECT_EQ(view.shows, 2);
    // A file of no graphic type opens nothing, and the drawing is dropped anyway.
    panes.SetFilePattern("*");
    Select({"NOTES.TXT"});
    view.calls.clear();
    window.OpenFromFilePane(OpenTrigger::DoubleClick);
    EXPECT_EQ(view.shows, 2);
    EXPECT_EQ(view.calls, QStringList({"release"}));
}

TEST_F(ImageWindowTest, KeysAndLeavingWaitWhileAWindowCommandPauses) {
    const QString big = Make("BIG.BMP", "1000x800", {"-type", "TrueColor"});
    OpenWith(big, [&] {
        state.inCommand = 1; // a save's question is up
        Press(ImageKey::Right);
        Press(ImageKey::Escape);
        Press(ImageKey::Enter);
        window.RightButtonDown();
        window.WheelTurned(0, -120, {});
        EXPECT_EQ(window.scroll().OffsetX, 0);
        EXPECT_EQ(window.scroll().OffsetY, 0);
        EXPECT_FALSE(view.hidden);
        EXPECT_EQ(view.popups, 0);
        state.inCommand = 0;
        Press(ImageKey::Escape);
        EXPECT_TRUE(view.hidden);
    });
}

TEST_F(ImageWindowTest, PreviewBoxDoubleClickOpensThePreviewedFileAndKeepsTheImages) {
    const QString first = Make("FIRST.BMP", "50x40", {"-type", "TrueColor"});
    Make("SECOND.BMP", "20x10", {"-type", "TrueColor"});
    // Nothing without a kept preview.
    window.PreviewBoxDoubleClicked();
    EXPECT_EQ(view.shows, 0);
    Select({"FIRST.BMP"});
    preview.PreviewCommand();
    ASSERT_TRUE(state.previewLoaded);
    // Another file selected since (by a command that looked at the selection): the window
    // still names the file whose image it shows, so "Save" cannot write it over another.
    Select({"SECOND.BMP"});
    panes.FirstSelectedFile();
    state.inCommand = 1;
    window.PreviewBoxDoubleClicked();
    EXPECT_EQ(view.shows, 0);
    state.inCommand = 0;
    const int cleared = previewBox.cleared;
    window.PreviewBoxDoubleClicked();
    EXPECT_EQ(view.shows, 1);
    EXPECT_EQ(view.caption, QString("FIRST.BMP (50 x 40 x 24)"));
    EXPECT_EQ(engine.CurrentImage().FileName, first);
    EXPECT_EQ(previewBox.cleared, cleared + 1);
    EXPECT_FALSE(state.previewLoaded);
    EXPECT_FALSE(window.menuStates().saveAs.at(ImageMenuStates::Bmp));
    EXPECT_EQ(engine.SlotAllocated(Slot::Work), 1);
    EXPECT_EQ(engine.SlotAllocated(Slot::Undo), 1);
    // Opening from the file pane then releases them.
    Select({"SECOND.BMP"});
    state.previewLoaded = true;
    window.OpenFromFilePane(OpenTrigger::EnterKey);
    EXPECT_EQ(view.caption, QString("SECOND.BMP (20 x 10 x 24)"));
    EXPECT_EQ(engine.SlotAllocated(Slot::Work), 0);
}

TEST_F(ImageWindowTest, ResizeResizesTheWindowAndKeepsTheSaveEntries) {
    const QString pic = Make("PIC.JPG", "40x30");
    OpenWith(pic, [&] {
        ASSERT_TRUE(changes.ResizeTo(2000, 1500));
        EXPECT_TRUE(window.ImageScrollable());
        EXPECT_EQ(window.scroll().MaxOffsetX, 2000 + 2 - 800);
        EXPECT_EQ(view.caption, pic + " (2000 x 1500 x 24)");
        EXPECT_FALSE(window.menuStates().saveAs.at(ImageMenuStates::Jpg));
        ui.answers = {AnswerNo};
        Press(ImageKey::Escape);
    });
}

} // namespace
} // namespace vimo
