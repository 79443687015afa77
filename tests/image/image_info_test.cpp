// "Show Info": the text of the box (numbers, separators, spaces), and the file pane's entry:
// the first selected file only, captioned with its name, a box also for a file that is no
// valid graphic. Pictures are made by ImageMagick.

#include "browser/disk_panes.h"
#include "core/app_state.h"
#include "core/command_helpers.h"
#include "image/image_engine.h"
#include "image/image_info.h"
#include "tests/image/reference.h"
#include "tests/support/scripted_ui.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vimo {
namespace {

using namespace vimo::testing;

TEST(ImageInfoText, WritesTheNumbersAsTheBoxShowsThem) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const struct {
        int32_t width, height;
        int64_t size;
        int32_t bits;
        QLocale locale;
        const char* text;
    } cases[] = {
        {640, 480, 308278, 8, english,
         "Dimensions: 640 x 480; Size: 308,278 bytes;   Bits/Pixels: 8"},
        {1, 1, 999, 24, english, "Dimensions: 1 x 1; Size: 999 bytes;   Bits/Pixels: 24"},
        {1, 1, 1000, 1, english, "Dimensions: 1 x 1; Size: 1,000 bytes;   Bits/Pixels: 1"},
        {40000, 2, 1234567890, 4, QLocale(QLocale::German, QLocale::Germany),
         "Dimensions: 40000 x 2; Size: 1.234.567.890 bytes;   Bits/Pixels: 4"},
        // The C locale groups too; a negative number has no space before it.
        {0, 0, 5000, -1, QLocale::c(), "Dimensions: 0 x 0; Size: 5,000 bytes;   Bits/Pixels:-1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImageInfoText(c.width, c.height, c.size, c.bits, c.locale),
                  QString::fromUtf8(c.text));
}

TEST(CameraDetailLines, WritesTheDetailsThatExistInTheirOrder) {
    using Details = imglib::exif::CameraDetails;
    const auto exposure = [](uint32_t numerator, uint32_t denominator, double f, int64_t iso,
                             double focal) {
        Details d;
        d.exposureNumerator = numerator;
        d.exposureDenominator = denominator;
        d.fNumber = f;
        d.iso = iso;
        d.focalLength = focal;
        return d;
    };
    Details all = exposure(1, 125, 2.8, 100, 4.2);
    all.taken = "2024-05-01 10:22:33";
    all.make = "Maker";
    all.model = "Phone 7";
    Details makeOnly;
    makeOnly.make = "Maker";
    Details modelOnly;
    modelOnly.model = "Phone 7";
    const struct {
        Details details;
        QStringList lines;
    } cases[] = {
        {all,
         {"Taken: 2024-05-01 10:22:33", "Camera: Maker Phone 7",
          "Exposure: 1/125 s, f/2.8, ISO 100, 4.2 mm"}},
        {Details{}, {}},
        {makeOnly, {"Camera: Maker"}},
        {modelOnly, {"Camera: Phone 7"}},
        // Fractions of a second as 1/N, N rounded; whole seconds and tenths as they are.
        {exposure(10, 1250, 0, 0, 0), {"Exposure: 1/125 s"}},
        {exposure(3, 10, 0, 0, 0), {"Exposure: 1/3 s"}},
        {exposure(2, 1, 0, 0, 0), {"Exposure: 2 s"}},
        {exposure(5, 2, 0, 0, 0), {"Exposure: 2.5 s"}},
        {exposure(1, 1, 0, 0, 0), {"Exposure: 1 s"}},
        // Only the parts that exist; f-number and focal length to one decimal.
        {exposure(0, 0, 11, 0, 26), {"Exposure: f/11.0, 26.0 mm"}},
        {exposure(0, 0, 0, 3200, 0), {"Exposure: ISO 3200"}},
        {exposure(0, 0, 1.75, 0, 0), {"Exposure: f/1.8"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CameraDetailLines(c.details), c.lines);
}

class DiskShowInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        state.currentFolder = dir.path() + QLatin1Char('/');
    }
    QString Path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
    void Select(const QStringList& names) {
        FilePane& pane = panes.filePaneForSelection();
        pane.Refresh();
        for (int i = 0; i < pane.count(); ++i)
            pane.SetSelected(i, names.contains(pane.entries()[i].name));
    }

    QTemporaryDir dir;
    ScriptedUi ui;
    AppState state;
    CommandHelpers helpers{state, ui};
    ImageEngine engine{helpers};
    DiskPanes panes{state, helpers,
                    [] {
                        return std::vector<Volume>{{"/", "", "ext4"}};
                    },
                    dir.path()};
    ImageInfoBox info{state, helpers, engine};
};

TEST_F(DiskShowInfoTest, DescribesTheFirstSelectedFileUnderItsName) {
    ASSERT_TRUE(MakeWithConvert({"-size", "640x480", "xc:", "+noise", "Random", "-type", "Palette",
                                 "-colors", "200", "BMP3:" + Path("a-cat.bmp")}));
    ASSERT_TRUE(MakeWithConvert({"-size", "20x10", "xc:red", Path("b-dog.pcx")}));
    const qint64 size = QFileInfo(Path("a-cat.bmp")).size();
    Select({"a-cat.bmp", "b-dog.pcx"});
    info.ShowDiskFileInfo(panes);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, "a-cat.bmp");
    EXPECT_EQ(ui.boxes[0].style, BoxStyle::Plain);
    EXPECT_EQ(ui.boxes[0].text.toStdString(), ImageInfoText(640, 480, size, 8).toStdString());
    EXPECT_EQ(state.inCommand, 0);
}

TEST_F(DiskShowInfoTest, AFileThatIsNoValidGraphicStillGetsItsBox) {
    ASSERT_TRUE(MakeWithConvert({"-size", "20x10", "xc:red", Path("good.tif")}));
    ASSERT_TRUE(WriteFileBytes(Path("bad.gif"), QByteArray(1500, 'x')));
    // A good file first, so a stale record would show its numbers.
    Select({"good.tif"});
    info.ShowDiskFileInfo(panes);
    Select({"bad.gif"});
    info.ShowDiskFileInfo(panes);
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[1].caption, "bad.gif");
    EXPECT_EQ(ui.boxes[1].text, ImageInfoText(0, 0, 1500, 0));
    // Nothing selected, or another command running: no box.
    Select({});
    info.ShowDiskFileInfo(panes);
    Select({"good.tif"});
    state.inCommand = 1;
    info.ShowDiskFileInfo(panes);
    EXPECT_EQ(state.inCommand, 1);
    EXPECT_EQ(ui.boxes.size(), 2u);
}

// A photo with EXIF data: the box keeps its text, with the turned picture's size, and the
// camera's details follow on lines of their own.
TEST_F(DiskShowInfoTest, AddsTheCameraDetailsOnLinesOfTheirOwn) {
    if (!HavePeer("pillow"))
        GTEST_SKIP() << "Pillow is not installed";
    ASSERT_TRUE(MakeWithPillow(QString(R"(
from PIL.TiffImagePlugin import IFDRational as R
exif = Image.Exif()
exif[0x0112] = 6
exif[0x010F] = 'Maker'
exif[0x0110] = 'Phone 7'
exif[0x8769] = {0x9003: '2024:05:01 10:22:33', 0x829A: R(1, 125), 0x829D: R(28, 10),
                0x8827: 100, 0x920A: R(42, 10)}
Image.new('RGB', (40, 24), (10, 200, 30)).save('%1', exif=exif)
)")
                                   .arg(Path("photo.jpg"))));
    const qint64 size = QFileInfo(Path("photo.jpg")).size();
    Select({"photo.jpg"});
    info.ShowDiskFileInfo(panes);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, "photo.jpg");
    EXPECT_EQ(ui.boxes[0].text, ImageInfoText(24, 40, size, 24) +
                                    "\nTaken: 2024-05-01 10:22:33\nCamera: Maker Phone 7\n"
                                    "Exposure: 1/125 s, f/2.8, ISO 100, 4.2 mm");
}

} // namespace
} // namespace vimo
