// The preview box's logic: the fitting rule, the "Preview" command, the automatic preview on
// a click, "Clear" and the stored JPEG preview, on files written by our savers.

#include "core/command_helpers.h"
#include "image/image_commands.h"
#include "image/image_engine.h"
#include "image/preview.h"
#include "image/preview_picture.h"
#include "image/stored_preview.h"
#include "tests/image/reference.h"
#include "tests/support/scripted_ui.h"

#include <QColor>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>

namespace vimo::testing {
namespace {

using namespace imglib;

// ---- The fitting rule ----

struct FitCase {
    int32_t width, height;               // image
    int32_t previewWidth, previewHeight; // expected
};

void PrintTo(const FitCase& c, std::ostream* os) {
    *os << c.width << "x" << c.height << " -> " << c.previewWidth << "x" << c.previewHeight;
}

class FitPreviewTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitPreviewTest, FitsTheBoxRoundingHalvesToEven) {
    const FitCase& c = GetParam();
    int32_t w = -1;
    int32_t h = -1;
    ASSERT_TRUE(FitPreviewSize(c.width, c.height, w, h));
    EXPECT_EQ(w, c.previewWidth);
    EXPECT_EQ(h, c.previewHeight);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FitPreviewTest,
    ::testing::Values(FitCase{640, 480, 177, 133}, // wide: 132.75
                      FitCase{800, 600, 177, 133}, FitCase{1024, 768, 177, 133},
                      FitCase{480, 640, 100, 134}, // tall: 23718 / 236 = 100.5 -> 100
                      FitCase{200, 320, 84, 134},  // 283.2 -> 283, 83.8 -> 84
                      FitCase{100, 100, 134, 134}, // square
                      FitCase{177, 134, 177, 134}, // exactly the box
                      FitCase{10, 5, 177, 88},     // tiny, enlarged; 88.5 -> 88
                      FitCase{118, 1, 177, 2},     // 1.5 -> 2
                      FitCase{354, 1, 177, 0},     // 0.5 -> 0
                      FitCase{1000, 1, 177, 0}, FitCase{1, 1000, 0, 134}));

TEST(FitPreviewFailure, WidthZeroOrOverflowFailsKeepingTheCallersHeight) {
    for (const auto& [width, height] : {std::pair{0, 480}, std::pair{640, 20'000'000}}) {
        int32_t w = 5;
        int32_t h = 55;
        EXPECT_FALSE(FitPreviewSize(width, height, w, h)) << width << "x" << height;
        EXPECT_EQ(w, 177);
        EXPECT_EQ(h, 55);
    }
}

// ---- The commands ----

// The box as the logic leaves it.
class FakeView : public PreviewView {
public:
    int32_t showPreview(const imglib::ImageDescriptor& image) override {
        int32_t code = imglib::kOk;
        shown = PreviewPicture(image, code);
        ++shows;
        return code;
    }
    void clearPreview() override {
        shown = QImage();
        ++clears;
    }
    void setFrameSize(int32_t w, int32_t h) override { frame = QSize(w, h); }

    QImage shown;
    int shows = 0;
    int clears = 0;
    std::optional<QSize> frame; // twips
};

// Average colour of the 5 x 5 block around (x, y): previews at 8 bits are dithered.
QColor Around(const QImage& image, int x, int y) {
    int r = 0, g = 0, b = 0, n = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const QColor c = image.pixelColor(x + dx, y + dy);
            r += c.red();
            g += c.green();
            b += c.blue();
            ++n;
        }
    return QColor(r / n, g / n, b / n);
}

::testing::AssertionResult Near(const QColor& actual, const QColor& expected, int tolerance) {
    if (std::abs(actual.red() - expected.red()) <= tolerance &&
        std::abs(actual.green() - expected.green()) <= tolerance &&
        std::abs(actual.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual.name().toStdString() << ", expected "
                                         << expected.name().toStdString();
}

const QColor kQuadrants[4] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255),
                              QColor(255, 255, 255)};

class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        state.options.autoPreview = 1;
    }

    QString Path(const QString& name) const { return dir.filePath(name); }

    // A 24-bit image in four quadrants: red, green / blue, white; saved by our own savers.
    QString MakeQuadrants(const QString& name, int w, int h) {
        ImageDescriptor image{};
        if (allocimage(&image, w, h, 24) != kOk)
            return {};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QColor& c = kQuadrants[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
                uint8_t* p = image.pixels + y * image.stride + 3 * x;
                p[0] = static_cast<uint8_t>(c.red());
                p[1] = static_cast<uint8_t>(c.green());
                p[2] = static_cast<uint8_t>(c.blue());
            }
        const QString path = Path(name);
        const QByteArray file = QFile::encodeName(path);
        const int32_t code = name.endsWith(".jpg") ? savejpg(file.constData(), &image, 95)
                                                   : savebmp(file.constData(), &image, 0);
        freeimage(&image);
        return code == kOk ? path : QString();
    }

    QString MakeFile(const QString& name, const QByteArray& bytes) {
        QFile file(Path(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return file.fileName();
    }

    // A 16-bit BMP, which the working image refuses (-26).
    QString MakeBmp16(const QString& name) {
        QByteArray bytes(54 + 8 * 2, '\0');
        auto put32 = [&](int at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
        };
        bytes[0] = 'B';
        bytes[1] = 'M';
        put32(2, static_cast<uint32_t>(bytes.size()));
        put32(10, 54);
        put32(14, 40);
        put32(18, 4); // width
        put32(22, 2); // height
        bytes[26] = 1;
        bytes[28] = 16;
        return MakeFile(name, bytes);
    }

    void ExpectQuadrants(const QImage& picture) {
        const int w = picture.width();
        const int h = picture.height();
        const QPoint centres[4] = {
            {w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}};
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(Near(Around(picture, centres[i].x(), centres[i].y()), kQuadrants[i], 48))
                << "quadrant " << i;
    }

    QTemporaryDir dir;
    AppState state;
    ScriptedUi ui;
    CommandHelpers helpers{state, ui};
    ImageEngine engine{helpers};
    FakeView view;
    QString selected;
    Preview preview{helpers, engine, view, [this] { return selected; }};
};

TEST_F(PreviewTest, FitPreviewSetsLastResultAndSizesTheFrameOnlyWithOption1) {
    int32_t w = 0;
    int32_t h = 0;
    EXPECT_TRUE(preview.FitPreview(640, 480, w, h, 0));
    EXPECT_EQ(state.lastResult, 0);
    EXPECT_FALSE(view.frame);

    ASSERT_TRUE(preview.FitPreview(640, 480, w, h, 1));
    ASSERT_TRUE(view.frame);
    EXPECT_EQ(*view.frame, QSize(193 * 15, 149 * 15)); // preview plus 8 pixels each side

    view.frame.reset();
    EXPECT_FALSE(preview.FitPreview(0, 480, w, h, 1));
    EXPECT_EQ(state.lastResult, 1);
    EXPECT_FALSE(view.frame);
}

struct FileCase {
    const char* name;
    int width, height;
    QSize preview;
};

void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

class PreviewFileTest : public PreviewTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(PreviewFileTest, PreviewCommandShowsTheFittedImageAndKeepsItWhole) {
    const FileCase& c = GetParam();
    selected = MakeQuadrants(c.name, c.width, c.height);
    ASSERT_FALSE(selected.isEmpty());
    preview.SetShowingMember(true);

    preview.PreviewCommand();

    ASSERT_EQ(view.shows, 1);
    EXPECT_EQ(view.shown.size(), c.preview);
    ExpectQuadrants(view.shown);
    EXPECT_EQ(*view.frame, (c.preview + QSize(16, 16)) * 15);
    EXPECT_TRUE(state.previewLoaded);
    EXPECT_FALSE(preview.ShowingMember());
    EXPECT_EQ(state.inCommand, 0);
    EXPECT_FALSE(ui.busyOn);
    EXPECT_TRUE(ui.boxes.empty());
    // The full image stays for the double click, with its copy; the preview slot is released.
    EXPECT_EQ(engine.SlotAllocated(Slot::Work), 1);
    EXPECT_EQ(engine.SlotAllocated(Slot::Undo), 1);
    EXPECT_EQ(engine.SlotAllocated(Slot::Preview), 0);
    EXPECT_EQ(engine.WorkImage().width, c.width);
    EXPECT_EQ(ImageRgb(engine.UndoImage()), ImageRgb(engine.WorkImage()));
}

TEST_P(PreviewFileTest, AutoPreviewShowsTheSamePictureAndKeepsNoFullImage) {
    const FileCase& c = GetParam();
    selected = MakeQuadrants(c.name, c.width, c.height);
    ASSERT_FALSE(selected.isEmpty());
    preview.PreviewCommand(); // a full image left behind, which the click releases
    const QImage whole = view.shown;

    preview.AutoPreview();

    ASSERT_EQ(view.shows, 2);
    ASSERT_EQ(view.shown.size(), c.preview);
    ExpectQuadrants(view.shown);
    // A JPEG may be decoded at a fraction of its size here: the picture must still match the
    // one made from the whole image, pixel by pixel away from the quadrant edges.
    for (int y = 0; y < c.preview.height(); y += 7)
        for (int x = 0; x < c.preview.width(); x += 7) {
            if (std::abs(2 * x - c.preview.width()) < 12 ||
                std::abs(2 * y - c.preview.height()) < 12)
                continue;
            ASSERT_TRUE(Near(Around(view.shown, std::clamp(x, 2, c.preview.width() - 3),
                                    std::clamp(y, 2, c.preview.height() - 3)),
                             Around(whole, std::clamp(x, 2, c.preview.width() - 3),
                                    std::clamp(y, 2, c.preview.height() - 3)),
                             24))
                << x << "," << y;
        }
    EXPECT_FALSE(state.previewLoaded);
    EXPECT_EQ(engine.SlotAllocated(Slot::Work), 0);
    EXPECT_EQ(engine.SlotAllocated(Slot::Undo), 0);
    EXPECT_EQ(engine.SlotAllocated(Slot::Preview), 0);
    EXPECT_EQ(engine.CurrentImage().Width, c.width);
    EXPECT_EQ(engine.CurrentImage().Height, c.height);
    EXPECT_FALSE(ui.busyOn);
    EXPECT_TRUE(ui.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Files, PreviewFileTest,
                         ::testing::Values(FileCase{"wide.bmp", 640, 480, QSize(177, 133)},
                                           FileCase{"tall.bmp", 480, 640, QSize(100, 134)},
                                           FileCase{"wide.jpg", 1600, 1200, QSize(177, 133)},
                                           FileCase{"tall.jpg", 300, 400, QSize(100, 134)},
                                           FileCase{"tiny.jpg", 40, 30, QSize(177, 133)}));

// Rewrites a bottom-up BMP of ours as the same picture stored top-down (negative height).
bool MakeTopDown(const QString& path) {
    auto bytes = ReadFileBytes(path);
    if (!bytes)
        return false;
    const auto get32 = [&](int at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | static_cast<uint8_t>((*bytes)[at + i]);
        return v;
    };
    const uint32_t offset = get32(10);
    const auto height = static_cast<int32_t>(get32(22));
    const auto rowBytes = static_cast<int>((bytes->size() - offset) / height);
    QByteArray flipped = bytes->left(offset);
    for (int row = height - 1; row >= 0; --row)
        flipped += bytes->mid(offset + row * rowBytes, rowBytes);
    const uint32_t negative = static_cast<uint32_t>(-height);
    for (int i = 0; i < 4; ++i)
        flipped[22 + i] = static_cast<char>((negative >> (8 * i)) & 0xFF);
    return WriteFileBytes(path, flipped);
}

TEST_F(PreviewTest, TopDownBmpPreviewsUpright) {
    selected = MakeQuadrants("top-down.bmp", 64, 48);
    ASSERT_TRUE(MakeTopDown(selected));
    for (const bool automatic : {true, false}) {
        SCOPED_TRACE(automatic);
        view.shown = QImage();
        automatic ? preview.AutoPreview() : preview.PreviewCommand();
        EXPECT_TRUE(ui.boxes.empty());
        ASSERT_EQ(view.shown.size(), QSize(177, 133));
        ExpectQuadrants(view.shown);
    }
}

// A photo stored on its side with the EXIF tag that turns it: every preview shows it upright,
// and the size taken for the caption is the upright one.
TEST_F(PreviewTest, TurnedJpegPreviewsUpright) {
    if (!HavePeer("pillow"))
        GTEST_SKIP() << "Pillow is not installed";
    const QString upright = MakeQuadrants("upright.jpg", 800, 600);
    ASSERT_FALSE(upright.isEmpty());
    // Stored turned a quarter anticlockwise; the tag 6 says to turn it a quarter clockwise.
    const QString turned = Path("turned.jpg");
    ASSERT_TRUE(MakeWithPillow(QString("exif = Image.Exif()\nexif[0x0112] = 6\n"
                                       "Image.open('%1').transpose(Image.ROTATE_90)"
                                       ".save('%2', quality=95, exif=exif)\n")
                                   .arg(upright, turned)));
    selected = turned;
    for (const bool automatic : {true, false}) {
        SCOPED_TRACE(automatic);
        view.shown = QImage();
        automatic ? preview.AutoPreview() : preview.PreviewCommand();
        EXPECT_TRUE(ui.boxes.empty());
        ASSERT_EQ(view.shown.size(), QSize(177, 133));
        ExpectQuadrants(view.shown);
        EXPECT_EQ(ImageCaption("turned.jpg", engine.CurrentImage()), "turned.jpg (800 x 600 x 24)");
    }
    // The preview an archive stores: made from a reduced decode, upright too.
    const StoredPreviewJpeg stored = MakeStoredPreviewJpeg(turned, "turned.jpg");
    ASSERT_EQ(stored.outcome, StoredPreviewJpeg::Outcome::Made);
    const QImage decoded = QImage::fromData(stored.jpeg, "JPG");
    ASSERT_EQ(decoded.size(), QSize(177, 133));
    ExpectQuadrants(decoded);
}

// Refuses the allocations of a whole image wider than 1000 pixels, as a machine without the
// memory for it does; smaller ones (reduced decodes, the preview) pass.
int32_t RefuseWholeLargeImage(ImageDescriptor* image, int32_t w, int32_t h, int32_t bpp) {
    if (w > 1000)
        return kNoMemory;
    return allocimage(image, w, h, bpp);
}

// A JPEG that opening refuses for its size is refused by the automatic preview too, with the
// same box, though a reduced decode would fit.
TEST_F(PreviewTest, AutoPreviewOfAJpegRefusesWhatOpeningRefuses) {
    ImageRoutines routines;
    routines.allocimage = RefuseWholeLargeImage;
    ImageEngine refusing(helpers, routines);
    Preview p(helpers, refusing, view, [this] { return selected; });
    selected = MakeQuadrants("large.jpg", 1600, 1200);
    ASSERT_FALSE(selected.isEmpty());

    EXPECT_EQ(refusing.LoadImageFile(selected, selected), "Cannot allocate enough memory!");
    ASSERT_EQ(ui.boxes.size(), 1u);
    const QString opening = ui.boxes[0].text;
    ui.boxes.clear();

    p.AutoPreview();
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, opening);
    EXPECT_EQ(view.shows, 0);
    EXPECT_EQ(refusing.SlotAllocated(Slot::Work), 0);
    EXPECT_EQ(refusing.SlotAllocated(Slot::Preview), 0);
    EXPECT_FALSE(ui.busyOn);
}

TEST_F(PreviewTest, UnreadableFilesLeaveTheBoxAsItWas) {
    selected = MakeQuadrants("good.bmp", 64, 48);
    preview.PreviewCommand();
    ASSERT_EQ(view.shows, 1);
    const QImage before = view.shown;
    const int clears = view.clears;

    // "Preview" says nothing of its own about a file it cannot read; the marks stay.
    selected = MakeFile("broken.jpg", "not a picture at all");
    preview.PreviewCommand();
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_TRUE(state.previewLoaded);
    EXPECT_EQ(state.inCommand, 0);

    // The click names the file.
    preview.AutoPreview();
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, selected + " is an invalid graphic file!");

    // A depth the working image refuses: the load's own box, once (its returned text is
    // not shown as a second box); the working image is gone, so nothing can be opened.
    ui.boxes.clear();
    selected = MakeBmp16("deep.bmp");
    preview.PreviewCommand();
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_TRUE(ui.boxes[0].text.startsWith("This file has a bits/pixel value of 16"));
    EXPECT_FALSE(state.previewLoaded);
    EXPECT_EQ(engine.SlotAllocated(Slot::Preview), 0);
    EXPECT_FALSE(ui.busyOn);

    EXPECT_EQ(view.shows, 1);
    EXPECT_EQ(view.clears, clears);
    EXPECT_EQ(view.shown, before);
}

TEST_F(PreviewTest, NothingHappensForNoGraphicFileOptionOffOrARunningCommand) {
    selected = MakeQuadrants("a.bmp", 64, 48);
    state.options.autoPreview = 0;
    preview.AutoPreview();
    state.options.autoPreview = 7; // any value but 0 is on
    state.inCommand = 1;
    preview.AutoPreview();
    preview.PreviewCommand();
    EXPECT_EQ(state.inCommand, 1); // a running command keeps its guard
    state.inCommand = 0;
    selected.clear(); // no file selected
    preview.AutoPreview();
    preview.PreviewCommand();
    selected = MakeFile("notes.txt", "text");
    preview.AutoPreview();
    preview.PreviewCommand();

    EXPECT_EQ(view.shows, 0);
    EXPECT_EQ(view.clears, 0);
    EXPECT_FALSE(view.frame);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(state.inCommand, 0);

    selected = MakeQuadrants("b.bmp", 64, 48);
    preview.AutoPreview();
    EXPECT_EQ(view.shows, 1);
}

// Fails the allocation of a preview-sized image, as with no memory left.
int32_t RefusePreviewSize(ImageDescriptor* image, int32_t w, int32_t h, int32_t bpp) {
    if (w <= kPreviewBoxWidth && h <= kPreviewBoxHeight)
        return kNoMemory;
    return allocimage(image, w, h, bpp);
}

TEST_F(PreviewTest, PreviewSlotAllocationFailureIsReportedAndTheBoxKept) {
    ImageRoutines routines;
    routines.allocimage = RefusePreviewSize;
    ImageEngine refusing(helpers, routines);
    Preview p(helpers, refusing, view, [this] { return selected; });
    selected = MakeQuadrants("a.bmp", 640, 480);

    p.PreviewCommand();
    p.AutoPreview();

    ASSERT_EQ(ui.boxes.size(), 2u);
    for (const RecordedBox& box : ui.boxes)
        EXPECT_EQ(box.text, "Can't allocate the memory for this function.");
    EXPECT_EQ(view.shows + view.clears, 0);
    EXPECT_EQ(state.inCommand, 0);
}

TEST_F(PreviewTest, ClearEmptiesTheBoxAndReleasesAKeptImage) {
    selected = MakeQuadrants("a.bmp", 64, 48);
    preview.PreviewCommand();
    ASSERT_TRUE(state.previewLoaded);
    const QSize frame = *view.frame;

    state.inCommand = 1;
    preview.ClearCommand();
    EXPECT_FALSE(view.shown.isNull());
    EXPECT_TRUE(state.previewLoaded);

    state.inCommand = 0;
    preview.ClearCommand();
    EXPECT_TRUE(view.shown.isNull());
    EXPECT_FALSE(state.previewLoaded);
    EXPECT_EQ(engine.SlotAllocated(Slot::Work), 0);
    EXPECT_EQ(engine.SlotAllocated(Slot::Undo), 0);
    EXPECT_EQ(*view.frame, frame);

    // With no preview loaded, only the box is cleared.
    ASSERT_EQ(engine.AllocSlot(Slot::Work, 4, 4, 24), kOk);
    preview.ClearCommand();
    EXPECT_EQ(engine.SlotAllocated(Slot::Work), 1);
}

TEST_F(PreviewTest, WritePreviewJpegWritesQuality80AtTheWorkingImagesSize) {
    ASSERT_EQ(engine.AllocSlot(Slot::Work, 84, 134, 24), kOk);
    std::fill_n(engine.WorkImage().pixels, engine.WorkImage().stride * 134, uint8_t{120});
    const QString path = Path("preview.tmp"); // temporary names carry no type suffix
    preview.WritePreviewJpeg(path);

    InfoRecordJpg info{};
    ASSERT_EQ(jpeginfo(QFile::encodeName(path).constData(), &info), kOk);
    EXPECT_EQ(info.width, 84);
    EXPECT_EQ(info.height, 134);
    if (!HavePeer("identify"))
        GTEST_SKIP() << "ImageMagick's identify is not installed";
    QByteArray quality;
    ASSERT_TRUE(RunPeer("identify", {"-format", "%Q", "JPG:" + path}, &quality));
    EXPECT_EQ(quality.trimmed(), "80");
}

} // namespace
} // namespace vimo::testing
