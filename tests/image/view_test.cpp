// Drawing onto a paint device: the requested image point lands at the device's top-left, at
// every depth, including 4-bit rows that have to be widened and odd widths.

#include "tests/image/pixel_fixtures.h"

#include <gtest/gtest.h>

#include <QImage>

#include <string>

namespace {

using namespace imglib;
using pixeltest::Image;

// Paints a randomly filled 21 x 15 image onto a 10 x 8 device through viewimage and compares each
// device pixel with the image pixel it should show. The suite's parameter is the image's bits per
// pixel. Device pixels past the image's edge must keep their old colour, and a null device, a null
// image or an empty descriptor must give kBadImage.
class EveryDepth : public ::testing::TestWithParam<int32_t> {};

TEST_P(EveryDepth, ImagePointXYLandsAtTheTopLeft) {
    Image image(21, 15, GetParam());
    image.Randomise(17);
    // From (5, 3) the device lies wholly inside the image, columns 5 to 14 and rows 3 to 10; from
    // (20, 14) a single image pixel is left, at device (0, 0).
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{5, 3}, std::pair{20, 14}}) {
        QImage device(10, 8, QImage::Format_RGB32);
        device.fill(Qt::magenta);
        ASSERT_EQ(viewimage(&device, x, y, &image.d), kOk);
        for (int dy = 0; dy < 8; ++dy)
            for (int dx = 0; dx < 10; ++dx) {
                const QRgb shown = device.pixel(dx, dy);
                if (x + dx >= 21 || y + dy >= 15) {
                    EXPECT_EQ(shown, qRgb(255, 0, 255)) << "beyond the image";
                    continue;
                }
                const Rgb c = image.At(x + dx, y + dy);
                ASSERT_EQ(shown, qRgb(c.red, c.green, c.blue)) << x + dx << "," << y + dy;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, EveryDepth, ::testing::Values(1, 4, 8, 24),
                         [](const auto& info) { return std::to_string(info.param) + "bit"; });

TEST(View, RefusesAMissingDeviceOrImage) {
    Image image(4, 4, 24);
    ImageDescriptor empty{};
    QImage device(4, 4, QImage::Format_RGB32);
    EXPECT_EQ(viewimage(nullptr, 0, 0, &image.d), kBadImage);
    EXPECT_EQ(viewimage(&device, 0, 0, &empty), kBadImage);
    EXPECT_EQ(viewimage(&device, 0, 0, nullptr), kBadImage);
}

} // namespace
