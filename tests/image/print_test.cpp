// Printing: the printout's place and size in device pixels, the three techniques (gray kept,
// halftone and scatter pure black and white with the right share of black), the frame, the
// codes of refused calls, and a real PDF read back through poppler's pdftoppm.
//
// Most cases print onto a QImage whose resolution stands for the printer's, so every dot can be
// read back; the PDF case goes through QPdfWriter, the engine that printing to CUPS uses too.

#include "image/lib/print_raster.h"
#include "tests/image/pixel_fixtures.h"
#include "tests/image/reference.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRect>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <string>

namespace {

using namespace imglib;
using pixeltest::Image;

constexpr QRgb kUntouched = 0xFFFF00FF; // magenta: the device before printing

// An 8-bit gray image with gray(x, y) at each pixel.
void Paint(Image& image, const std::function<int(int, int)>& gray) {
    for (int32_t y = 0; y < image.d.height; ++y)
        for (int32_t x = 0; x < image.d.width; ++x)
            px::Row(image.d, y)[x] = static_cast<uint8_t>(gray(x, y));
}

// A device of the given resolution (dots per inch) and size in dots, magenta throughout.
QImage Device(int dpi, int width, int height) {
    QImage device(width, height, QImage::Format_RGB32);
    device.setDotsPerMeterX(static_cast<int>(std::lround(dpi / 0.0254)));
    device.setDotsPerMeterY(static_cast<int>(std::lround(dpi / 0.0254)));
    device.fill(kUntouched);
    return device;
}

// The smallest rectangle holding every printed (not magenta) dot.
QRect Printed(const QImage& device) {
    QRect box;
    for (int y = 0; y < device.height(); ++y)
        for (int x = 0; x < device.width(); ++x)
            if (device.pixel(x, y) != kUntouched)
                box |= QRect(x, y, 1, 1);
    return box;
}

double BlackShare(const QImage& device, const QRect& area) {
    int64_t black = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            black += qGray(device.pixel(x, y)) == 0 ? 1 : 0;
    return static_cast<double>(black) / (static_cast<double>(area.width()) * area.height());
}

bool OnlyBlackAndWhite(const QImage& device, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb c = device.pixel(x, y);
            if (c != qRgb(0, 0, 0) && c != qRgb(255, 255, 255))
                return false;
        }
    return true;
}

const char* TechniqueName(int32_t technique) {
    return technique == kPrintGray ? "gray"
                                   : (technique == kPrintHalftone ? "halftone" : "scatter");
}

// ---- Place and size -------------------------------------------------------------------------

struct PlaceCase {
    int dpi;
    PrintRect rect;
    QRect dots; // left, top, width, height in device pixels
};

TEST(PrintPlace, RectangleBecomesDevicePixelsAtTheDeviceResolution) {
    const PlaceCase cases[] = {
        {72, {0, 0, 2000, 1000}, QRect(0, 0, 144, 72)},
        {300, {500, 250, 1833, 1167}, QRect(150, 75, 400, 275)}, // 399.9 and 275.1 dots
        {600, {0, 0, 1001, 499}, QRect(0, 0, 601, 299)},         // 600.6 and 299.4 dots
        {100, {1000, 0, 1005, 2000}, QRect(100, 0, 0, 200)},     // 0.5 dots: rounds to even 0
        {150, {10, 10, 2010, 1010}, QRect(2, 2, 300, 150)},      // 1.5 dots: rounds to even 2
    };
    Image image(37, 23, 8);
    Paint(image, [](int x, int y) { return (x * 7 + y * 3) % 256; });
    for (const PlaceCase& c : cases)
        for (const int32_t technique : {kPrintGray, kPrintHalftone, kPrintScatter}) {
            SCOPED_TRACE(std::to_string(c.dpi) + " dpi, " + TechniqueName(technique));
            QImage device = Device(c.dpi, c.dots.right() + 20, c.dots.bottom() + 20);
            const int32_t code = print::PrintOnto(&device, technique, &image.d, &c.rect, 0);
            if (c.dots.width() == 0) { // a rectangle narrower than half a dot prints nothing
                EXPECT_EQ(code, kBadImage);
                EXPECT_TRUE(Printed(device).isNull());
                continue;
            }
            ASSERT_EQ(code, kOk);
            EXPECT_EQ(Printed(device), c.dots);
        }
}

// ---- Techniques -----------------------------------------------------------------------------

TEST(PrintGray, KeepsTheGrayLevelsOneToOne) {
    // 120 x 80 pixels printed 1.2 x 0.8 inches at 100 dpi: one dot per pixel.
    Image image(120, 80, 8);
    Paint(image, [](int x, int y) { return (x * 5 + y * 11) % 256; });
    const PrintRect rect{0, 0, 1200, 800};
    QImage device = Device(100, 130, 90);
    ASSERT_EQ(print::PrintOnto(&device, kPrintGray, &image.d, &rect, 0), kOk);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x)
            ASSERT_EQ(device.pixel(x, y),
                      qRgb(image.Index(x, y), image.Index(x, y), image.Index(x, y)))
                << x << "," << y;
}

TEST(PrintGray, ReadsThePaletteAsGray) {
    // An inverted ramp: index i shows 255 - i, and that is what prints.
    Image image(40, 30, 8);
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(255 - i);
        image.d.palette[i] = Rgb{v, v, v};
    }
    Paint(image, [](int x, int y) { return x * 5 + y; });
    const PrintRect rect{0, 0, 400, 300};
    QImage device = Device(100, 40, 30);
    ASSERT_EQ(print::PrintOnto(&device, kPrintGray, &image.d, &rect, 0), kOk);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(qGray(device.pixel(x, y)), 255 - (x * 5 + y)) << x << "," << y;
}

TEST(PrintGray, ScalesFlatAreasWithoutChangingThem) {
    // Left half 40, right half 200, shrunk and enlarged: away from the seam the levels stay.
    Image image(64, 48, 8);
    Paint(image, [](int x, int) { return x < 32 ? 40 : 200; });
    for (const int32_t dots : {20, 300}) { // 20 x 15 and 300 x 225 dots at 100 dpi
        SCOPED_TRACE(dots);
        const PrintRect rect{0, 0, dots * 10, dots * 15 / 2};
        QImage device = Device(100, dots, dots * 3 / 4);
        ASSERT_EQ(print::PrintOnto(&device, kPrintGray, &image.d, &rect, 0), kOk);
        EXPECT_EQ(qGray(device.pixel(dots / 8, dots / 4)), 40);
        EXPECT_EQ(qGray(device.pixel(dots * 7 / 8, dots / 2)), 200);
    }
}

class BlackAndWhite : public ::testing::TestWithParam<int32_t> {};

TEST_P(BlackAndWhite, FlatGraysBecomeTheirShareOfBlackDotsOnly) {
    // 2 x 2 inches at 300 dpi: 360,000 dots of each gray.
    for (const int gray : {0, 32, 96, 128, 192, 224, 255}) {
        SCOPED_TRACE(gray);
        Image image(50, 50, 8);
        Paint(image, [gray](int, int) { return gray; });
        const PrintRect rect{0, 0, 2000, 2000};
        QImage device = Device(300, 600, 600);
        ASSERT_EQ(print::PrintOnto(&device, GetParam(), &image.d, &rect, 0), kOk);
        const QRect all(0, 0, 600, 600);
        ASSERT_TRUE(OnlyBlackAndWhite(device, all));
        EXPECT_NEAR(BlackShare(device, all), (255 - gray) / 255.0, 0.02);
    }
}

TEST_P(BlackAndWhite, AGradientDarkensSteadily) {
    // Darkness rising from left to right: each eighth of the width darker than the one before.
    Image image(256, 64, 8);
    Paint(image, [](int x, int) { return 255 - x; });
    const PrintRect rect{0, 0, 4000, 1000};
    QImage device = Device(300, 1200, 300);
    ASSERT_EQ(print::PrintOnto(&device, GetParam(), &image.d, &rect, 0), kOk);
    ASSERT_TRUE(OnlyBlackAndWhite(device, QRect(0, 0, 1200, 300)));
    double before = -1;
    for (int part = 0; part < 8; ++part) {
        const double share = BlackShare(device, QRect(part * 150, 0, 150, 300));
        EXPECT_GT(share, before + 0.05) << "eighth " << part;
        EXPECT_NEAR(share, (part + 0.5) / 8, 0.04) << "eighth " << part;
        before = share;
    }
}

INSTANTIATE_TEST_SUITE_P(Techniques, BlackAndWhite,
                         ::testing::Values(kPrintHalftone, kPrintScatter),
                         [](const auto& info) { return std::string(TechniqueName(info.param)); });

// Changes between black and white along the rows of a 600 x 600 dot printout of mid gray.
int Transitions(int32_t technique, int dpi) {
    Image image(50, 50, 8);
    Paint(image, [](int, int) { return 128; });
    const PrintRect rect{0, 0, 600000 / dpi, 600000 / dpi};
    QImage device = Device(dpi, 600, 600);
    if (print::PrintOnto(&device, technique, &image.d, &rect, 0) != kOk)
        return -1;
    int changes = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 1; x < 600; ++x)
            changes += device.pixel(x, y) != device.pixel(x - 1, y) ? 1 : 0;
    return changes;
}

TEST(PrintHalftone, DotsClusterWhereScatterSpreadsThem) {
    const int halftone = Transitions(kPrintHalftone, 600);
    const int scatter = Transitions(kPrintScatter, 600);
    ASSERT_GT(halftone, 0);
    EXPECT_LT(halftone * 3, scatter);
}

TEST(PrintHalftone, ScreenIsDiagonalAtLaserPrinterFrequencies) {
    for (const int dpi : {300, 600, 1200, 2400}) {
        const double lines = dpi / (print::ScreenStep(dpi) * std::sqrt(2.0));
        EXPECT_GE(lines, 65.0) << dpi;
        EXPECT_LE(lines, 107.0) << dpi;
    }
    // A flat gray repeats along both 45-degree diagonals, every two cells.
    Image image(50, 50, 8);
    Paint(image, [](int, int) { return 100; });
    const PrintRect rect{0, 0, 1000, 1000};
    QImage device = Device(600, 600, 600);
    ASSERT_EQ(print::PrintOnto(&device, kPrintHalftone, &image.d, &rect, 0), kOk);
    const int step = 2 * print::ScreenStep(600);
    for (int y = step; y < 600 - step; ++y)
        for (int x = step; x < 600 - step; ++x) {
            ASSERT_EQ(device.pixel(x, y), device.pixel(x + step, y + step)) << x << "," << y;
            ASSERT_EQ(device.pixel(x, y), device.pixel(x + step, y - step)) << x << "," << y;
        }
}

TEST(PrintBands, PrintoutDoesNotDependOnTheBandHeight) {
    // Bands of 1, 7 and 64 rows against one band: scatter carries its error from band to band,
    // halftone and gray rows depend on their place alone.
    Image image(97, 61, 8);
    Paint(image, [](int x, int y) { return (x * 3 + y * 5) % 256; });
    const PrintRect rect{0, 0, 1500, 1000}; // 150 x 100 dots, shrunk across, enlarged down
    for (const int32_t technique : {kPrintGray, kPrintHalftone, kPrintScatter}) {
        SCOPED_TRACE(TechniqueName(technique));
        QImage whole = Device(100, 150, 100);
        ASSERT_EQ(print::PrintOnto(&whole, technique, &image.d, &rect, 2), kOk);
        for (const int rows : {1, 7, 64}) {
            QImage banded = Device(100, 150, 100);
            ASSERT_EQ(print::PrintOnto(&banded, technique, &image.d, &rect, 2, 150 * rows), kOk);
            EXPECT_EQ(banded, whole) << rows << "-row bands";
        }
    }
}

// ---- Frame ----------------------------------------------------------------------------------

class Frame : public ::testing::TestWithParam<int32_t> {};

TEST_P(Frame, BlackBorderOfTheGivenDevicePixelsInsideTheRectangle) {
    // A white image: the frame is the only black.
    Image image(30, 20, 8);
    Paint(image, [](int, int) { return 255; });
    const PrintRect rect{100, 200, 1300, 1000}; // 120 x 80 dots at (10, 20)
    for (const int border : {1, 3, 7}) {
        SCOPED_TRACE(border);
        QImage device = Device(100, 150, 110);
        ASSERT_EQ(print::PrintOnto(&device, GetParam(), &image.d, &rect, border), kOk);
        ASSERT_EQ(Printed(device), QRect(10, 20, 120, 80));
        for (int y = 20; y < 100; ++y)
            for (int x = 10; x < 130; ++x) {
                const bool frame =
                    x < 10 + border || x >= 130 - border || y < 20 + border || y >= 100 - border;
                ASSERT_EQ(device.pixel(x, y), frame ? qRgb(0, 0, 0) : qRgb(255, 255, 255))
                    << x << "," << y;
            }
    }
}

TEST_P(Frame, ImageFillsTheInsideOfTheFrame) {
    // Black left half, white right half: inside a 5-dot frame the split falls in the middle.
    Image image(40, 40, 8);
    Paint(image, [](int x, int) { return x < 20 ? 0 : 255; });
    const PrintRect rect{0, 0, 500, 500}; // 50 x 50 dots, 40 x 40 inside
    QImage device = Device(100, 50, 50);
    ASSERT_EQ(print::PrintOnto(&device, GetParam(), &image.d, &rect, 5), kOk);
    for (int y = 5; y < 45; ++y) {
        EXPECT_EQ(device.pixel(24, y), qRgb(0, 0, 0)) << y;
        EXPECT_EQ(device.pixel(25, y), qRgb(255, 255, 255)) << y;
    }
}

TEST_P(Frame, FrameWiderThanHalfThePrintoutCoversIt) {
    Image image(10, 10, 8);
    Paint(image, [](int, int) { return 255; });
    const PrintRect rect{0, 0, 200, 100}; // 20 x 10 dots
    QImage device = Device(100, 20, 10);
    ASSERT_EQ(print::PrintOnto(&device, GetParam(), &image.d, &rect, 5), kOk);
    EXPECT_DOUBLE_EQ(BlackShare(device, QRect(0, 0, 20, 10)), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Techniques, Frame,
                         ::testing::Values(kPrintGray, kPrintHalftone, kPrintScatter),
                         [](const auto& info) { return std::string(TechniqueName(info.param)); });

// ---- Refused calls --------------------------------------------------------------------------

TEST(PrintImage, RefusesBadCallsWithoutStartingAJob) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("refused.pdf");
    QPdfWriter writer(path);
    Image gray(8, 8, 8);
    Image colour(8, 8, 24);
    Image mono(8, 8, 1);
    ImageDescriptor empty{};
    const PrintRect good{0, 0, 1000, 1000};
    const PrintRect noWidth{500, 0, 500, 1000};
    const PrintRect upsideDown{0, 1000, 1000, 0};
    struct Case {
        const char* what;
        QPagedPaintDevice* device;
        int32_t technique;
        const ImageDescriptor* image;
        const PrintRect* rect;
        int32_t border;
        int32_t code;
    };
    const Case cases[] = {
        {"no device", nullptr, kPrintGray, &gray.d, &good, 0, kBadImage},
        {"no image", &writer, kPrintGray, nullptr, &good, 0, kBadImage},
        {"empty image", &writer, kPrintGray, &empty, &good, 0, kBadImage},
        {"24-bit image", &writer, kPrintGray, &colour.d, &good, 0, kBadBitsPerPixel},
        {"1-bit image", &writer, kPrintHalftone, &mono.d, &good, 0, kBadBitsPerPixel},
        {"technique 3", &writer, 3, &gray.d, &good, 0, kBadImage},
        {"technique -1", &writer, -1, &gray.d, &good, 0, kBadImage},
        {"no rectangle", &writer, kPrintGray, &gray.d, nullptr, 0, kBadImage},
        {"no width", &writer, kPrintGray, &gray.d, &noWidth, 0, kBadImage},
        {"upside down", &writer, kPrintGray, &gray.d, &upsideDown, 0, kBadImage},
        {"negative border", &writer, kPrintScatter, &gray.d, &good, -1, kBadImage},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(printimage(c.device, c.technique, c.image, c.rect, c.border, 0), c.code)
            << c.what;
        EXPECT_FALSE(QFile::exists(path)) << c.what << ": a job was started";
    }
}

TEST(PrintImage, DeviceThatCannotBePaintedOnIsCantCreate) {
    QPdfWriter writer("/nonexistent-folder/x.pdf");
    Image gray(8, 8, 8);
    const PrintRect rect{0, 0, 1000, 1000};
    EXPECT_EQ(printimage(&writer, kPrintGray, &gray.d, &rect, 0, 0), kCantCreate);
}

// ---- A real PDF -----------------------------------------------------------------------------

// The PDF's first page rasterised by pdftoppm at `dpi`, in gray; null when it fails.
QImage Rasterise(const QString& pdf, int dpi, const QString& stem) {
    if (!vimo::testing::RunPeer("pdftoppm", {"-r", QString::number(dpi), "-gray", "-aa", "no",
                                             "-aaVector", "no", "-singlefile", pdf, stem}))
        return {};
    return QImage(stem + ".pgm");
}

class Pdf : public ::testing::TestWithParam<int32_t> {};

TEST_P(Pdf, PageHoldsThePrintoutAtItsSizeWithItsFrame) {
    if (!vimo::testing::HavePeer("pdftoppm"))
        GTEST_SKIP() << "poppler's pdftoppm is not installed (Debian package poppler-utils)";
    if (QGuiApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "print_test";
        static char* argv[] = {name, nullptr};
        static QGuiApplication app(argc, argv);
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath("page.pdf");
    // A 100 dpi printer, 3 x 2 inch page without margins; the printout 2 x 1.5 inches at
    // (0.5, 0.25) inch, i.e. 200 x 150 dots at (50, 25), with a 4-dot frame.
    Image image(64, 48, 8);
    Paint(image, [](int x, int) { return 40 + x * 3; });
    {
        QPdfWriter writer(pdf);
        writer.setResolution(100);
        writer.setPageLayout(QPageLayout(QPageSize(QSizeF(3, 2), QPageSize::Inch),
                                         QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        const PrintRect rect{500, 250, 2500, 1750};
        ASSERT_EQ(printimage(&writer, GetParam(), &image.d, &rect, 4, 0), kOk);
    }
    // Read back at four times the printer's resolution, where pdftoppm draws each image dot
    // as a 4 x 4 block instead of smoothing it.
    const QImage page = Rasterise(pdf, 400, dir.filePath("page"));
    ASSERT_FALSE(page.isNull()) << "pdftoppm could not read the PDF";
    ASSERT_EQ(page.size(), QSize(1200, 800));
    QRect inked;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) != 255)
                inked |= QRect(x, y, 1, 1);
    const QRect expected(200, 100, 800, 600);
    EXPECT_LE(std::abs(inked.left() - expected.left()), 4);
    EXPECT_LE(std::abs(inked.top() - expected.top()), 4);
    EXPECT_LE(std::abs(inked.right() - expected.right()), 4);
    EXPECT_LE(std::abs(inked.bottom() - expected.bottom()), 4);
    // The frame: 4 dots, 16 page pixels, black on every side (a pixel's margin for rounding).
    for (int d = 1; d < 15; ++d) {
        EXPECT_EQ(qGray(page.pixel(600, expected.top() + d)), 0) << "top " << d;
        EXPECT_EQ(qGray(page.pixel(600, expected.bottom() - d)), 0) << "bottom " << d;
        EXPECT_EQ(qGray(page.pixel(expected.left() + d, 400)), 0) << "left " << d;
        EXPECT_EQ(qGray(page.pixel(expected.right() - d, 400)), 0) << "right " << d;
    }
    int levels[256] = {};
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            ++levels[qGray(page.pixel(x, y))];
    int used = 0;
    for (const int count : levels)
        used += count > 0 ? 1 : 0;
    if (GetParam() == kPrintGray)
        EXPECT_GT(used, 50) << "the gray levels were lost";
    else
        EXPECT_EQ(used, 2) << "not pure black and white";
}

INSTANTIATE_TEST_SUITE_P(Techniques, Pdf,
                         ::testing::Values(kPrintGray, kPrintHalftone, kPrintScatter),
                         [](const auto& info) { return std::string(TechniqueName(info.param)); });

} // namespace
