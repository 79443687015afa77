// The uninstaller window: the gradient bands, the title painted over them, and the Program
// Manager request reaching its handler.

#include "uninstall/app/uninstall_frame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>

#include <memory>

namespace sweeper {
namespace {

// Between these two colours only blue varies, so no band can equal the title colour, whose red and
// green are 128.
const QColor kTop(0, 0, 255);
const QColor kBottom(0, 0, 0);
const QColor kTitle(128, 128, 255);

class UninstallFrameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A platform chosen by the caller is kept; otherwise the tests run without a display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        // QApplication keeps references to argc and argv, so they must live as long as it does.
        static int argc = 1;
        static char name[] = "uninstall_frame_test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
    }
    static QApplication* app_;
};
QApplication* UninstallFrameTest::app_ = nullptr;

// A height gives height / 8 + 1 bands, and each component moves by its whole difference divided by
// bands - 1, truncated. For 480 that is 61 bands and a blue step of -255 / 60 = -4, so band 60 has
// 255 - 240 = 15 and never reaches the bottom colour. Heights below 8 give a single band in the
// top colour, where there is no step to divide for.
TEST_F(UninstallFrameTest, BandColours) {
    struct Case {
        int height;
        QColor top, bottom;
        int bands;
        int band;
        QColor expected;
    };
    const Case cases[] = {
        {480, kTop, kBottom, 61, 0, QColor(0, 0, 255)},
        {480, kTop, kBottom, 61, 1, QColor(0, 0, 251)},
        {480, kTop, kBottom, 61, 60, QColor(0, 0, 15)},
        {768, kTop, kBottom, 97, 96, QColor(0, 0, 63)},
        {768, kTop, kBottom, 97, 1, QColor(0, 0, 253)},
        // Rising components: -255 / 60 truncates to -4, not -5.
        {480, QColor(0, 0, 0), QColor(255, 10, 0), 61, 60, QColor(240, 0, 0)},
        {7, kTop, kBottom, 1, 0, kTop},
        {0, kTop, kBottom, 1, 0, kTop},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GradientBandCount(c.height), c.bands) << c.height;
        EXPECT_EQ(GradientBandColour(c.top, c.bottom, c.height, c.band), c.expected)
            << c.height << " band " << c.band;
    }
}

TEST_F(UninstallFrameTest, PaintsBandsAndTitleWithShadow) {
    UninstallFrame frame;
    frame.setTitleColour(kTitle);
    frame.setTopColour(kTop);
    frame.setBottomColour(kBottom);
    frame.resize(400, 120);
    EXPECT_TRUE(frame.windowFlags() & Qt::FramelessWindowHint);
    // Renders the widget without showing it. The height check makes sure that one image pixel is
    // one widget pixel, which the coordinates below rely on.
    const QImage image = frame.grab().toImage();
    ASSERT_EQ(image.height(), 120);

    // Bands are 8 pixels high, so row 117 lies in band 14.
    auto band = [](int y) { return GradientBandColour(kTop, kBottom, 120, y / 8); };
    // Right of the title and in its last band, only the gradient.
    EXPECT_EQ(image.pixelColor(395, 4), band(4));
    EXPECT_EQ(image.pixelColor(395, 60), band(60));
    EXPECT_EQ(image.pixelColor(10, 117), band(117));
    // The text cell starts at (20, 20): nothing is drawn above it.
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ASSERT_EQ(image.pixelColor(x, y), band(y)) << x << "," << y;
        }
    }
    // Both the title colour and the black shadow show in the title's area.
    bool title = false;
    // Black can only come from the shadow: at height 120 the blue step is -255 / 15 = -17, and row
    // 109, in band 13, still has 255 - 221 = 34.
    bool shadow = false;
    for (int y = 20; y < 110; ++y) {
        for (int x = 20; x < 390; ++x) {
            const QColor c = image.pixelColor(x, y);
            title = title || c == kTitle;
            shadow = shadow || c == QColor(0, 0, 0);
        }
    }
    EXPECT_TRUE(title);
    EXPECT_TRUE(shadow);
}

TEST_F(UninstallFrameTest, ProgmanRequestReachesTheHandler) {
    UninstallFrame frame;
    int calls = 0;
    frame.setProgmanHandler([&calls] { ++calls; });
    QEvent request(kProgmanRequestEvent);
    // A new QEvent starts out accepted, so it is cleared first; otherwise the check below would
    // prove nothing.
    request.ignore();
    EXPECT_TRUE(QCoreApplication::sendEvent(&frame, &request));
    EXPECT_TRUE(request.isAccepted());
    EXPECT_EQ(calls, 1);

    // Another user event must not reach the handler, so the count stays at 1.
    QEvent other(QEvent::Type(QEvent::User + 3));
    QCoreApplication::sendEvent(&frame, &other);
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace sweeper
