// The image window's logic over a fake window and the scripted Ui: opening from a file, the
// file pane and the preview box, caption and size, scrolling keys and wheel, zooming, dragging,
// the scroll bars and a window the user resizes, the next and previous picture, the save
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

#include <cmath>
#include <functional>
#include <memory>

namespace vimo {
namespace {

using namespace vimo::testing;

// The window as the test's window manager makes it: the client area is the outer size less
// two borders across and two frames and the caption bar down, until the test resizes it.
class FakeWindow : public ImageWindowView {
public:
    void SetCaption(const QString& text) override { caption = text; }
    void PlaceWindow(int32_t w, int32_t h) override {
        width = w;
        height = h;
        client = QSize(w - 2, h - 26);
    }
    QSize AvailableArea() const override { return available; }
    QSize ClientSize() const override { return client; }
    int32_t ScrollBarExtent() const override { return barExtent; }
    void ClearDrawing() override { calls << "clear"; }
    // Records the shown picture's point at the view's top-left, in device pixels.
    bool DrawPicture(const imglib::ImageDescriptor& image, const ZoomPyramid& pyramid,
                     const ZoomState& zoom) override {
        calls << QStringLiteral("draw %1,%2 %3x%4")
                     .arg(std::lround(zoom.originX() * zoom.zoom()))
                     .arg(std::lround(zoom.originY() * zoom.zoom()))
                     .arg(image.width)
                     .arg(image.height);
        levels = pyramid.levels();
        firstLevel = levels > 0 ? pyramid.level(1) : QImage();
        return true;
    }
    void SetScrollBars(const ScrollBarState& a, const ScrollBarState& d) override {
        across = a;
        down = d;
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
    QSize client;
    QSize available;
    int32_t barExtent = 0;
    ScrollBarState across;
    ScrollBarState down;
    // The reduced copies at the last draw.
    int levels = 0;
    QImage firstLevel;
    QStringList calls;
    int shows = 0;
    int popups = 0;
    bool hidden = false;
};

class NoPreviewBox : public PreviewView {
public:
    int32_t showPreview(const imglib::ImageDescriptor&) override {
        ++shown;
        return imglib::kOk;
    }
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

TEST(FitImageWindowTest, TakesTheAvailableAreaAndGivesAScrollBarItsRoom) {
    const struct {
        QSize available;
        int32_t bar;
        int32_t imageWidth, imageHeight;
        ImageWindowSize expected;
    } cases[] = {
        // A panel takes 40 rows of the 800 x 600 screen: the rest is the room.
        {{800, 560}, 0, 1000, 800, {800, 560, 202, 266, true}},
        // Only too high: wider by the vertical bar, so that nothing scrolls across.
        {{}, 16, 300, 700, {318, 600, 0, 126, true}},
        // Only too wide: higher by the horizontal bar.
        {{}, 16, 1000, 100, {800, 142, 202, 0, true}},
        // The bar's room is more than there is: both directions scroll.
        {{}, 16, 790, 700, {800, 600, 8, 126, true}},
        // Fits: no bar, no room for one.
        {{}, 16, 640, 480, {642, 506, 0, 0, false}},
    };
    AppState state;
    state.screenWidthPx = 800;
    state.screenHeightPx = 600;
    state.borderWidthPx = 1;
    state.frameHeightPx = 4;
    state.captionHeightPx = 18;
    for (const auto& c : cases) {
        const ImageWindowSize size =
            FitImageWindow(state, c.imageWidth, c.imageHeight, c.available, c.bar);
        SCOPED_TRACE(::testing::Message()
                     << c.imageWidth << "x" << c.imageHeight << " bar " << c.bar);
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
        EXPECT_TRUE(view.calls.contains("draw 202,0 1000x800"));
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
        EXPECT_EQ(view.calls, QStringList({"draw 0,0 1000x800", "refresh"}));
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
        // Nor do zooming, dragging, the scroll bars and the next picture.
        Press(ImageKey::Fit);
        Press(ImageKey::ZoomIn);
        window.WheelTurned(0, 120, {false, true, false}, QPointF(10, 10));
        window.DragStarted(QPointF(100, 100));
        window.DragMoved(QPointF(50, 50));
        window.ScrollBarMoved(Qt::Horizontal, 100);
        Press(ImageKey::Right, 1, {false, true, false});
        EXPECT_EQ(window.zoom().zoom(), 1.0);
        EXPECT_EQ(window.scroll().OffsetX, 0);
        EXPECT_EQ(window.scroll().OffsetY, 0);
        EXPECT_FALSE(view.hidden);
        EXPECT_EQ(view.popups, 0);
        EXPECT_EQ(view.caption, QString("BIG.BMP (1000 x 800 x 24)"));
        EXPECT_EQ(ui.beeps, 0);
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

// The picture point under a view point (device pixels), as the zoom state shows it.
QPointF PictureUnder(const ZoomState& zoom, QPointF at) {
    return {zoom.originX() + (at.x() - zoom.marginX()) / zoom.zoom(),
            zoom.originY() + (at.y() - zoom.marginY()) / zoom.zoom()};
}

constexpr KeyModifiers kCtrl{false, true, false};

TEST_F(ImageWindowTest, ZoomKeysFitGoBackToOneToOneAndStepAboutTheCentre) {
    const QString big = Make("BIG.BMP", "1000x800", {"-type", "TrueColor"});
    OpenWith(big, [&] {
        // The client area is 798 x 574: "F" shows the whole picture and nothing scrolls.
        Press(ImageKey::Fit);
        EXPECT_NEAR(window.zoom().zoom(), 574.0 / 800, 1e-9);
        EXPECT_LE(window.zoom().shownWidth(), 798);
        EXPECT_LE(window.zoom().shownHeight(), 574);
        EXPECT_FALSE(window.ImageScrollable());
        EXPECT_FALSE(view.across.shown || view.down.shown);
        // Drawn smoothly, from the reduced copies.
        EXPECT_GT(view.levels, 0);
        view.calls.clear();
        Press(ImageKey::Right);
        EXPECT_TRUE(view.calls.isEmpty());

        // "+" and "-" step through the zooms; the picture point at the centre stays there.
        const QPointF centre(798 / 2.0, 574 / 2.0);
        for (const auto& [key, zoom] : {std::pair{ImageKey::ZoomIn, 1.0},
                                        {ImageKey::ZoomIn, 1.5},
                                        {ImageKey::ZoomIn, 2.0},
                                        {ImageKey::ZoomOut, 1.5}}) {
            const QPointF before = PictureUnder(window.zoom(), centre);
            Press(key);
            EXPECT_DOUBLE_EQ(window.zoom().zoom(), zoom);
            const QPointF after = PictureUnder(window.zoom(), centre);
            // One to one keeps whole offsets: within a pixel there.
            EXPECT_NEAR(after.x(), before.x(), 1.0) << zoom;
            EXPECT_NEAR(after.y(), before.y(), 1.0) << zoom;
        }
        EXPECT_TRUE(window.ImageScrollable());
        EXPECT_TRUE(view.across.shown && view.down.shown);
        // With Ctrl or Alt they are keys like any other.
        Press(ImageKey::ZoomIn, 1, kCtrl);
        Press(ImageKey::Fit, 1, {false, false, true});
        Press(ImageKey::OneToOne, 1, kCtrl);
        EXPECT_DOUBLE_EQ(window.zoom().zoom(), 1.5);

        // Ctrl and the wheel zoom about the pointer, a notch a step, half notches adding up.
        const QPointF pointer(100, 50);
        const QPointF under = PictureUnder(window.zoom(), pointer);
        window.WheelTurned(0, 120, kCtrl, pointer);
        EXPECT_DOUBLE_EQ(window.zoom().zoom(), 2.0);
        EXPECT_NEAR(PictureUnder(window.zoom(), pointer).x(), under.x(), 1e-6);
        EXPECT_NEAR(PictureUnder(window.zoom(), pointer).y(), under.y(), 1e-6);
        window.WheelTurned(0, -60, kCtrl, pointer);
        EXPECT_DOUBLE_EQ(window.zoom().zoom(), 2.0);
        window.WheelTurned(0, -60, kCtrl, pointer);
        EXPECT_DOUBLE_EQ(window.zoom().zoom(), 1.5);

        // "1": the opening's view, one to one at the top-left corner.
        Press(ImageKey::OneToOne);
        EXPECT_EQ(window.zoom().zoom(), 1.0);
        EXPECT_EQ(window.scroll().OffsetX, 0);
        EXPECT_EQ(window.scroll().OffsetY, 0);
        EXPECT_EQ(window.scroll().MaxOffsetX, 202);
        EXPECT_EQ(window.scroll().MaxOffsetY, 226);
    });
    // A picture smaller than the window stays one to one when fitted; zoomed out, it is centred.
    const QString small = Make("SMALL.BMP", "64x48", {"-type", "TrueColor"});
    OpenWith(small, [&] {
        view.client = QSize(200, 100);
        ASSERT_TRUE(window.ViewResized());
        Press(ImageKey::Fit);
        EXPECT_EQ(window.zoom().zoom(), 1.0);
        EXPECT_EQ(window.zoom().marginX(), 0);
        Press(ImageKey::ZoomOut);
        EXPECT_GT(window.zoom().marginX(), 0);
        EXPECT_FALSE(window.ImageScrollable());
    });
}

TEST_F(ImageWindowTest, ZoomedTheKeysWheelDragAndBarsScrollByDevicePixels) {
    const QString big = Make("BIG.BMP", "1000x800", {"-type", "TrueColor"});
    OpenWith(big, [&] {
        Press(ImageKey::ZoomIn);
        ASSERT_EQ(window.zoom().zoom(), 1.5);
        Press(ImageKey::Home);
        EXPECT_EQ(window.scroll().OffsetX, 0);
        EXPECT_EQ(window.scroll().OffsetY, 0);
        // 1500 x 1200 on screen in a view of 798 x 574.
        EXPECT_EQ(window.scroll().MaxOffsetX, 1500 - 798);
        EXPECT_EQ(window.scroll().MaxOffsetY, 1200 - 574);
        Press(ImageKey::Right);
        EXPECT_EQ(window.scroll().OffsetX, 10);
        EXPECT_NEAR(window.zoom().originX(), 10 / 1.5, 1e-9);
        Press(ImageKey::Down, 1, {true, false, false});
        EXPECT_EQ(window.scroll().OffsetY, 100);
        Press(ImageKey::PageDown);
        EXPECT_EQ(window.scroll().OffsetY, 200);
        Press(ImageKey::Right, 10, {true, false, false});
        EXPECT_EQ(window.scroll().OffsetX, 702);
        window.WheelTurned(0, 120, {});
        EXPECT_EQ(window.scroll().OffsetY, 200 - ImageWindow::kWheelNotchPixels);
        EXPECT_TRUE(view.calls.contains("draw 702,140 1000x800"));

        // Dragging: the picture follows the pointer, whole pixels at a time.
        Press(ImageKey::Home);
        window.DragStarted(QPointF(300, 300));
        window.DragMoved(QPointF(250, 260));
        EXPECT_EQ(window.scroll().OffsetX, 50);
        EXPECT_EQ(window.scroll().OffsetY, 40);
        window.DragMoved(QPointF(249.8, 260));
        EXPECT_EQ(window.scroll().OffsetX, 50);
        window.DragMoved(QPointF(240, 260));
        EXPECT_EQ(window.scroll().OffsetX, 60);
        window.DragEnded();
        window.DragMoved(QPointF(0, 0));
        EXPECT_EQ(window.scroll().OffsetX, 60);

        // The scroll bars show where the view is and move it.
        EXPECT_TRUE(view.across.shown);
        EXPECT_EQ(view.across.value, 60);
        EXPECT_EQ(view.across.maximum, 702);
        EXPECT_EQ(view.across.page, 798);
        EXPECT_EQ(view.down.value, 40);
        window.ScrollBarMoved(Qt::Vertical, 500);
        EXPECT_EQ(window.scroll().OffsetY, 500);
        window.ScrollBarMoved(Qt::Horizontal, 5000);
        EXPECT_EQ(window.scroll().OffsetX, 702);
        EXPECT_EQ(view.down.value, 500);
    });
}

TEST_F(ImageWindowTest, ChangesKeepTheZoomAndPositionAndAResizeOpensItsPictureAnew) {
    const QString big = Make("BIG.BMP", "1000x800", {"-type", "TrueColor"});
    OpenWith(big, [&] {
        Press(ImageKey::ZoomIn, 2);
        Press(ImageKey::Right, 5);
        Press(ImageKey::Down, 3);
        const double zoom = window.zoom().zoom();
        const ImageScroll at = window.scroll();
        const auto unmoved = [&](const char* after) {
            EXPECT_EQ(window.zoom().zoom(), zoom) << after;
            EXPECT_EQ(window.scroll().OffsetX, at.OffsetX) << after;
            EXPECT_EQ(window.scroll().OffsetY, at.OffsetY) << after;
        };
        changes.ApplyOneShot(OneShotEffect::Negative);
        unmoved("an effect");
        changes.UndoLastChange(false);
        unmoved("undo");
        ui.answers = {AnswerYes};
        ASSERT_TRUE(changes.ReduceTo8Bit());
        unmoved("a reduction");
        EXPECT_TRUE(view.calls.contains(
            QStringLiteral("draw %1,%2 1000x800").arg(at.OffsetX).arg(at.OffsetY)));
        // A resize sizes the window anew and shows the picture as it opens.
        ASSERT_TRUE(changes.ResizeTo(500, 400));
        EXPECT_EQ(window.zoom().zoom(), 1.0);
        EXPECT_EQ(window.scroll().OffsetX, 0);
        EXPECT_FALSE(window.ImageScrollable());
        EXPECT_EQ(view.width, 502);
        EXPECT_EQ(view.height, 426);
        ui.answers = {AnswerNo};
        Press(ImageKey::Escape);
    });
}

TEST_F(ImageWindowTest, ReducedCopiesAreMadePerChangeOfThePictureNotPerFrame) {
    const QString big = Make("BIG.BMP", "1000x800", {"-type", "TrueColor"});
    OpenWith(big, [&] {
        view.client = QSize(300, 200);
        ASSERT_TRUE(window.ViewResized());
        Press(ImageKey::ZoomOut);
        ASSERT_LT(window.zoom().zoom(), 1.0);
        ASSERT_GT(view.levels, 0);
        const QImage made = view.firstLevel; // shares the pixels of the copy drawn from
        Press(ImageKey::Right, 3);
        Press(ImageKey::Down, 3);
        EXPECT_EQ(view.firstLevel.constBits(), made.constBits());
        // An effect makes them anew, of the changed picture.
        changes.ApplyOneShot(OneShotEffect::Negative);
        ASSERT_GT(view.levels, 0);
        EXPECT_NE(view.firstLevel.constBits(), made.constBits());
        // Averages of the negative, rounded: within one of the old averages' negative.
        const QRgb before = made.pixel(10, 10);
        const QRgb after = view.firstLevel.pixel(10, 10);
        EXPECT_NEAR(qRed(after), 255 - qRed(before), 1);
        EXPECT_NEAR(qGreen(after), 255 - qGreen(before), 1);
        EXPECT_NEAR(qBlue(after), 255 - qBlue(before), 1);
        ui.answers = {AnswerNo};
        Press(ImageKey::Escape);
    });
}

TEST_F(ImageWindowTest, TheWindowsSizeDecidesWhetherTheKeysScroll) {
    const QString pic = Make("PIC.BMP", "640x480", {"-type", "TrueColor"});
    OpenWith(pic, [&] {
        EXPECT_FALSE(window.ImageScrollable());
        // The user makes the window smaller than the picture.
        view.client = QSize(300, 200);
        EXPECT_TRUE(window.ViewResized());
        EXPECT_TRUE(window.ImageScrollable());
        EXPECT_EQ(window.scroll().MaxOffsetX, 340);
        EXPECT_EQ(window.scroll().MaxOffsetY, 280);
        Press(ImageKey::Right, 2);
        EXPECT_EQ(window.scroll().OffsetX, 20);
        // Maximised: larger than the picture, which is back at the corner.
        view.client = QSize(1000, 800);
        EXPECT_TRUE(window.ViewResized());
        EXPECT_FALSE(window.ImageScrollable());
        EXPECT_EQ(window.scroll().OffsetX, 0);
        // While one of the window's commands pauses, a resize leaves the images alone.
        state.inCommand = 1;
        view.client = QSize(300, 200);
        view.calls.clear();
        EXPECT_FALSE(window.ViewResized());
        EXPECT_TRUE(view.calls.isEmpty());
        state.inCommand = 0;
        EXPECT_TRUE(window.ViewResized());
        EXPECT_TRUE(window.ImageScrollable());
    });
}

TEST_F(ImageWindowTest, ScrollBarsShowAlongTheAxesThatScrollAndTakeTheirRoom) {
    const QString pic = Make("PIC.BMP", "695x300", {"-type", "TrueColor"});
    view.barExtent = 16;
    const struct {
        QSize client;
        bool across, down;
        QSize shown;
    } cases[] = {
        {{800, 400}, false, false, {800, 400}},
        // Too low: the vertical bar narrows the view, which is then too narrow as well.
        {{700, 200}, true, true, {684, 184}},
        // Too low, and wide enough beside the bar.
        {{720, 200}, false, true, {704, 200}},
        // Too narrow, and high enough above the bar.
        {{600, 400}, true, false, {600, 384}},
        // Too narrow, and the bar makes it too low.
        {{600, 310}, true, true, {584, 294}},
    };
    OpenWith(pic, [&] {
        for (const auto& c : cases) {
            view.client = c.client;
            ASSERT_TRUE(window.ViewResized());
            SCOPED_TRACE(::testing::Message() << c.client.width() << "x" << c.client.height());
            EXPECT_EQ(view.across.shown, c.across);
            EXPECT_EQ(view.down.shown, c.down);
            EXPECT_EQ(window.zoom().viewWidth(), c.shown.width());
            EXPECT_EQ(window.zoom().viewHeight(), c.shown.height());
            EXPECT_EQ(view.across.page, c.shown.width());
            EXPECT_EQ(view.across.maximum, std::max(695 - c.shown.width(), 0));
            EXPECT_EQ(view.down.maximum, std::max(300 - c.shown.height(), 0));
        }
    });
}

TEST_F(ImageWindowTest, FitLargePicturesOpensPicturesLargerThanTheWindowFitted) {
    state.settings.fitLargePictures = true;
    const QString big = Make("BIG.BMP", "1000x800", {"-type", "TrueColor"});
    OpenWith(big, [&] {
        EXPECT_LT(window.zoom().zoom(), 1.0);
        EXPECT_FALSE(window.ImageScrollable());
        EXPECT_GT(view.levels, 0);
        Press(ImageKey::OneToOne);
        EXPECT_TRUE(window.ImageScrollable());
    });
    const QString small = Make("SMALL.BMP", "64x48", {"-type", "TrueColor"});
    OpenWith(small, [&] { EXPECT_EQ(window.zoom().zoom(), 1.0); });
}

TEST_F(ImageWindowTest, CtrlRightAndLeftGoThroughTheFilePanesPicturesInTheOpenWindow) {
    const QString a = Make("A.BMP", "40x30", {"-type", "TrueColor"});
    Make("b.pcx", "20x10", {"-type", "TrueColor"});
    ASSERT_TRUE(WriteFileBytes(Path("C.BMP"), "BMgarbage"));
    ASSERT_TRUE(WriteFileBytes(Path("D.TXT"), "notes"));
    Select({});
    OpenWith(a, [&] {
        // Before the first picture: a beep, nothing else.
        Press(ImageKey::Left, 1, kCtrl);
        EXPECT_EQ(ui.beeps, 1);
        EXPECT_TRUE(ui.boxes.empty());
        Press(ImageKey::Right, 1, kCtrl);
        EXPECT_EQ(view.caption, QString("b.pcx (20 x 10 x 24)"));
        EXPECT_EQ(engine.CurrentImage().FileName, Path("b.pcx"));
        EXPECT_FALSE(window.menuStates().saveAs.at(ImageMenuStates::Pcx));
        EXPECT_TRUE(window.menuStates().saveAs.at(ImageMenuStates::Bmp));
        // A damaged picture says so; the window keeps what it shows and goes on past it.
        Press(ImageKey::Right, 1, kCtrl);
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].style, BoxStyle::Error);
        EXPECT_FALSE(view.hidden);
        EXPECT_EQ(view.caption, QString("b.pcx (20 x 10 x 24)"));
        EXPECT_EQ(engine.SlotAllocated(Slot::Work), 1);
        // D.TXT is no picture the pane lists: C.BMP was the last.
        const int beeps = ui.beeps;
        Press(ImageKey::Right, 1, kCtrl);
        EXPECT_EQ(ui.beeps, beeps + 1);
        EXPECT_EQ(ui.boxes.size(), 1u);
        Press(ImageKey::Left, 1, kCtrl);
        EXPECT_EQ(view.caption, QString("b.pcx (20 x 10 x 24)"));
        Press(ImageKey::Left, 1, kCtrl);
        EXPECT_EQ(view.caption, QString("A.BMP (40 x 30 x 24)"));
        EXPECT_EQ(state.inCommand, 0);
        Press(ImageKey::Escape);
    });
    EXPECT_EQ(view.shows, 1);
    EXPECT_EQ(engine.SlotAllocated(Slot::Work), 0);
    EXPECT_EQ(engine.SlotAllocated(Slot::Undo), 0);
}

TEST_F(ImageWindowTest, CtrlRightAsksAboutUnsavedChangesFirstAndCancelStays) {
    const QString a = Make("A.BMP", "40x30", {"-type", "TrueColor"});
    const QString b = Make("B.BMP", "20x10", {"-type", "TrueColor"});
    Select({});
    const QByteArray before = ReadFileBytes(a).value_or(QByteArray());
    OpenWith(a, [&] {
        changes.ApplyOneShot(OneShotEffect::Negative);
        ui.answers = {AnswerCancel};
        Press(ImageKey::Right, 1, kCtrl);
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].text, "You've made changes to " + a + ".  Do you want to save them?");
        EXPECT_EQ(engine.CurrentImage().FileName, a);
        EXPECT_EQ(changes.ChangeCount(), 1);
        ui.answers = {AnswerNo};
        Press(ImageKey::Right, 1, kCtrl);
        EXPECT_EQ(engine.CurrentImage().FileName, b);
        EXPECT_EQ(changes.ChangeCount(), 0);
        // Nothing changed since: Esc closes without a question.
        Press(ImageKey::Escape);
        EXPECT_TRUE(view.hidden);
        EXPECT_EQ(ui.boxes.size(), 2u);
    });
    EXPECT_EQ(ReadFileBytes(a).value_or(QByteArray()), before);
}

TEST_F(ImageWindowTest, CtrlRightOnAMemberOpensTheNextMemberInTheOpenWindow) {
    const QStringList members{"one.bmp", "two.bmp"};
    const QString source = Make("source.bmp", "32x16", {"-type", "TrueColor"});
    QStringList temporaries;
    const auto fetch = [&] {
        const QString temp = Path(QStringLiteral("VIMO%1.TMP").arg(temporaries.size()));
        EXPECT_TRUE(QFile::copy(source, temp));
        temporaries << temp;
        return temp;
    };
    int current = 0;
    window.hasMemberAt = [&](int step) { return current + step >= 0 && current + step < 2; };
    window.openMemberAt = [&](int step) {
        current += step;
        window.OpenImageWindow(fetch(), members.at(current));
    };
    preview.SetShowingMember(true);
    view.whileOpen = [&] {
        Press(ImageKey::Right, 1, kCtrl);
        EXPECT_EQ(view.caption, QString("two.bmp (32 x 16 x 24)"));
        // Shown: its temporary copy is gone, and a member has no save entries.
        EXPECT_FALSE(QFile::exists(temporaries.last()));
        EXPECT_FALSE(window.menuStates().save);
        EXPECT_FALSE(window.menuStates().saveAs.at(ImageMenuStates::Bmp));
        Press(ImageKey::Right, 1, kCtrl);
        EXPECT_EQ(ui.beeps, 1);
        Press(ImageKey::Left, 1, kCtrl);
        EXPECT_EQ(view.caption, QString("one.bmp (32 x 16 x 24)"));
        EXPECT_EQ(current, 0);
    };
    window.OpenImageWindow(fetch(), members.at(0));
    EXPECT_EQ(view.shows, 1);
    EXPECT_EQ(temporaries.size(), 3);
    for (const QString& temp : temporaries)
        EXPECT_FALSE(QFile::exists(temp)) << temp.toStdString();
    EXPECT_TRUE(ui.boxes.empty());
}

} // namespace
} // namespace vimo
