// Zooming: the model's fit, steps, zooming about a point, clamping and panning; the reduced
// copies' sizes and averages at odd edges and every depth; drawing at one to one, enlarged
// (crisp blocks), reduced (smooth, never aliased), with white outside the picture and one
// picture pixel per device pixel whatever the device pixel ratio.

#include "image/zoom_view.h"
#include "tests/image/pixel_fixtures.h"

#include <gtest/gtest.h>

#include <QImage>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace vimo;
using imglib::Rgb;
using pixeltest::Image;

const int32_t kDepths[] = {1, 4, 8, 24};

std::string DepthName(const ::testing::TestParamInfo<int32_t>& info) {
    return std::to_string(info.param) + "bit";
}

// ---------------------------------------------------------------------------------------------
// The model

struct StateCase {
    const char* name;
    int32_t pictureWidth, pictureHeight, viewWidth, viewHeight;
    std::function<void(ZoomState&)> act;
    double zoom, originX, originY, marginX, marginY;
    bool larger; // the shown picture is larger than the view
};

void Steps(ZoomState& s, bool in, int times, double x, double y) {
    for (int i = 0; i < times; ++i)
        s.StepAbout(in, x, y);
}

const StateCase kStateCases[] = {
    {"OpensOneToOneAtTheCorner", 4000, 3000, 800, 600, [](ZoomState&) {}, 1, 0, 0, 0, 0, true},
    {"FitsALargePictureCentredAcross", 6000, 4000, 1920, 1080, [](ZoomState& s) { s.Fit(); }, 0.27,
     0, 0, 150, 0, false},
    {"FitsATallPictureCentredAcross", 1000, 3000, 800, 600, [](ZoomState& s) { s.Fit(); }, 0.2, 0,
     0, 300, 0, false},
    {"FitKeepsASmallPictureOneToOneAtTheCorner", 300, 200, 1920, 1080,
     [](ZoomState& s) { s.Fit(); }, 1, 0, 0, 0, 0, false},
    // The picture point under (400, 300) is (400, 300) before and after.
    {"StepInFromOneToOneKeepsThePoint", 4000, 3000, 800, 600,
     [](ZoomState& s) { s.StepAbout(true, 400, 300); }, 1.5, 400 - 400 / 1.5, 100, 0, 0, true},
    {"StepOutFromOneToOne", 4000, 3000, 800, 600, [](ZoomState& s) { s.StepAbout(false, 0, 0); },
     2.0 / 3, 0, 0, 0, 0, true},
    // Fitted at 0.27 the view's centre shows picture point (3000, 2000); the step in keeps it.
    {"StepInFromAFittedZoomGoesToTheNextStep", 6000, 4000, 1920, 1080,
     [](ZoomState& s) {
         s.Fit();
         s.StepAbout(true, 960, 540);
     },
     1.0 / 3, 3000 - 960 * 3, 2000 - 540 * 3, 0, 0, true},
    {"StepOutFromAFittedZoomCentresBoth", 6000, 4000, 1920, 1080,
     [](ZoomState& s) {
         s.Fit();
         s.StepAbout(false, 960, 540);
     },
     0.25, 0, 0, 210, 40, false},
    // Panned to (1000, 1000), the point under (200, 100) is (1200, 1100).
    {"StepOutAboutAPointKeepsIt", 4000, 3000, 800, 600,
     [](ZoomState& s) {
         s.PanBy(1000, 1000);
         s.StepAbout(false, 200, 100);
     },
     2.0 / 3, 1200 - 200 * 1.5, 1100 - 100 * 1.5, 0, 0, true},
    // Back at one to one the origin is whole pixels again (999.5 rounds to 1000).
    {"StepBackToOneToOneLandsOnWholePixels", 4000, 3000, 800, 600,
     [](ZoomState& s) {
         s.PanBy(1000, 1000);
         s.StepAbout(false, 401, 301);
         s.StepAbout(true, 400, 300);
     },
     1, 1000, 1000, 0, 0, true},
    {"StepsStopAtTheLargest", 100, 100, 100, 100, [](ZoomState& s) { Steps(s, true, 30, 50, 50); },
     32, 50 - 50.0 / 32, 50 - 50.0 / 32, 0, 0, true},
    {"StepsStopAtTheSmallest", 100, 100, 100, 100,
     [](ZoomState& s) { Steps(s, false, 30, 50, 50); }, 1.0 / 32, 0, 0, 48, 48, false},
    {"PanMovesByDevicePixels", 4000, 3000, 800, 600,
     [](ZoomState& s) {
         Steps(s, true, 2, 0, 0);
         s.PanBy(100, 40);
     },
     2, 50, 20, 0, 0, true},
    {"PanClampsAtTheStart", 4000, 3000, 800, 600,
     [](ZoomState& s) {
         s.PanBy(70, 30);
         s.PanBy(-100, -50);
     },
     1, 0, 0, 0, 0, true},
    {"PanClampsAtTheEnd", 4000, 3000, 800, 600, [](ZoomState& s) { s.PanBy(1e6, 1e6); }, 1, 3200,
     2400, 0, 0, true},
    {"PanClampsAtTheEndZoomedIn", 4000, 3000, 800, 600,
     [](ZoomState& s) {
         Steps(s, true, 2, 0, 0);
         s.PanBy(1e7, 1e7);
     },
     2, 3600, 2700, 0, 0, true},
    {"AnAxisThatFitsDoesNotScroll", 300, 2000, 800, 600, [](ZoomState& s) { s.PanBy(50, 50); }, 1,
     0, 50, 0, 0, true},
    {"ALargerViewKeepsTheOriginClamped", 4000, 3000, 800, 600,
     [](ZoomState& s) {
         s.PanBy(1e6, 1e6);
         s.SetViewSize(1600, 1200);
     },
     1, 2400, 1800, 0, 0, true},
    {"ASmallerPictureKeepsTheZoomClamped", 4000, 3000, 800, 600,
     [](ZoomState& s) {
         Steps(s, true, 2, 0, 0);
         s.PanBy(1e7, 1e7);
         s.SetPictureSize(1000, 800);
     },
     2, 600, 500, 0, 0, true},
    {"OneToOneGoesBackToTheCorner", 6000, 4000, 1920, 1080,
     [](ZoomState& s) {
         s.Fit();
         Steps(s, true, 3, 300, 200);
         s.PanBy(500, 500);
         s.OneToOne();
     },
     1, 0, 0, 0, 0, true},
};

class StateCases : public ::testing::TestWithParam<StateCase> {};

TEST_P(StateCases, EndsAt) {
    const StateCase& c = GetParam();
    ZoomState state;
    state.Reset(c.pictureWidth, c.pictureHeight, c.viewWidth, c.viewHeight);
    c.act(state);
    EXPECT_NEAR(state.zoom(), c.zoom, 1e-12);
    EXPECT_NEAR(state.originX(), c.originX, 1e-9);
    EXPECT_NEAR(state.originY(), c.originY, 1e-9);
    EXPECT_EQ(state.marginX(), c.marginX);
    EXPECT_EQ(state.marginY(), c.marginY);
    EXPECT_EQ(state.LargerThanView(), c.larger);
    EXPECT_EQ(state.oneToOne(), c.zoom == 1);
}

INSTANTIATE_TEST_SUITE_P(Zoom, StateCases, ::testing::ValuesIn(kStateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The fitted zoom is the exact quotient, and rounding never leaves a fitted picture scrollable.
TEST(ZoomFit, NeverLeavesAFittedPictureToScroll) {
    for (int32_t w = 997; w < 4000; w += 37)
        for (int32_t h = 601; h < 3000; h += 53) {
            ZoomState state;
            state.Reset(w, h, 997, 601);
            state.Fit();
            ASSERT_FALSE(state.LargerThanView()) << w << " x " << h;
            EXPECT_NEAR(state.zoom(), std::min(997.0 / w, 601.0 / h), 1e-12) << w << " x " << h;
            // Zooming in from there and back out gives the steps, not the fit.
            state.StepAbout(false, 0, 0);
            EXPECT_LT(state.zoom(), std::min(997.0 / w, 601.0 / h));
        }
}

// ---------------------------------------------------------------------------------------------
// The reduced copies

std::vector<std::pair<int, int>> LevelSizes(int32_t width, int32_t height) {
    Image picture(width, height, 24);
    ZoomPyramid pyramid;
    EXPECT_TRUE(pyramid.Build(picture.d));
    std::vector<std::pair<int, int>> sizes;
    for (int k = 1; k <= pyramid.levels(); ++k)
        sizes.emplace_back(pyramid.level(k).width(), pyramid.level(k).height());
    return sizes;
}

TEST(ZoomPyramid, HalvesDownToALongerSideOfAtMost256) {
    using Sizes = std::vector<std::pair<int, int>>;
    EXPECT_EQ(LevelSizes(1001, 601), (Sizes{{501, 301}, {251, 151}}));
    EXPECT_EQ(LevelSizes(257, 3), (Sizes{{129, 2}}));
    EXPECT_EQ(LevelSizes(3, 1025), (Sizes{{2, 513}, {1, 257}, {1, 129}}));
    EXPECT_EQ(LevelSizes(256, 256), Sizes{});
    EXPECT_EQ(LevelSizes(6000, 4000),
              (Sizes{{3000, 2000}, {1500, 1000}, {750, 500}, {375, 250}, {188, 125}}));
}

Rgb LevelAt(const QImage& level, int x, int y) {
    const uint8_t* p = level.constScanLine(y) + 3 * x;
    return Rgb{p[0], p[1], p[2]};
}

// Every pixel of `half` against the mean of the 2 x 2 (or 2, or 1) pixels of `whole` it covers.
void ExpectHalf(const std::function<Rgb(int, int)>& whole, int width, int height,
                const QImage& half) {
    ASSERT_EQ(half.width(), (width + 1) / 2);
    ASSERT_EQ(half.height(), (height + 1) / 2);
    for (int y = 0; y < half.height(); ++y)
        for (int x = 0; x < half.width(); ++x) {
            int sum[3] = {}, n = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    if (2 * x + dx < width && 2 * y + dy < height) {
                        const Rgb c = whole(2 * x + dx, 2 * y + dy);
                        sum[0] += c.red;
                        sum[1] += c.green;
                        sum[2] += c.blue;
                        ++n;
                    }
            const Rgb got = LevelAt(half, x, y);
            ASSERT_EQ(got.red, (sum[0] + n / 2) / n) << x << "," << y;
            ASSERT_EQ(got.green, (sum[1] + n / 2) / n) << x << "," << y;
            ASSERT_EQ(got.blue, (sum[2] + n / 2) / n) << x << "," << y;
        }
}

class PyramidDepth : public ::testing::TestWithParam<int32_t> {};

// Odd sizes: the last column and row of each level average only the pixels that are there.
TEST_P(PyramidDepth, EachLevelIsTheRoundedMeanOfTheOneAbove) {
    Image picture(1031, 21, GetParam());
    picture.Randomise(5);
    ZoomPyramid pyramid;
    ASSERT_TRUE(pyramid.Build(picture.d));
    ASSERT_EQ(pyramid.levels(), 3); // 516 x 11, 258 x 6, 129 x 3
    ExpectHalf([&](int x, int y) { return picture.At(x, y); }, 1031, 21, pyramid.level(1));
    for (int k = 2; k <= 3; ++k) {
        const QImage& above = pyramid.level(k - 1);
        ExpectHalf([&](int x, int y) { return LevelAt(above, x, y); }, above.width(),
                   above.height(), pyramid.level(k));
    }
}

TEST_P(PyramidDepth, AFineCheckerAveragesToMidGray) {
    Image picture(258, 258, GetParam());
    if (GetParam() != 24) {
        picture.d.palette[0] = Rgb{0, 0, 0};
        picture.d.palette[1] = Rgb{255, 255, 255};
    }
    for (int y = 0; y < 258; ++y)
        for (int x = 0; x < 258; ++x) {
            const auto v = static_cast<uint8_t>(((x + y) & 1) * (GetParam() == 24 ? 255 : 1));
            picture.Set(x, y, Rgb{v, v, v});
        }
    ZoomPyramid pyramid;
    ASSERT_TRUE(pyramid.Build(picture.d));
    ASSERT_EQ(pyramid.levels(), 1);
    const QImage& level = pyramid.level(1);
    for (int y = 0; y < level.height(); ++y)
        for (int x = 0; x < level.width(); ++x)
            ASSERT_EQ(level.pixel(x, y), qRgb(128, 128, 128)) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Depths, PyramidDepth, ::testing::ValuesIn(kDepths), DepthName);

TEST(ZoomPyramid, RefusesAnEmptyPictureAndClears) {
    Image picture(600, 300, 24);
    ZoomPyramid pyramid;
    ASSERT_TRUE(pyramid.Build(picture.d));
    EXPECT_EQ(pyramid.levels(), 2);
    imglib::ImageDescriptor empty{};
    EXPECT_FALSE(pyramid.Build(empty));
    EXPECT_EQ(pyramid.levels(), 0);
}

// ---------------------------------------------------------------------------------------------
// Drawing

QRgb Shown(const Image& picture, int x, int y) {
    const Rgb c = picture.At(x, y);
    return qRgb(c.red, c.green, c.blue);
}

constexpr QRgb kWhite = 0xFFFFFFFFu;

class DrawDepth : public ::testing::TestWithParam<int32_t> {};

// Odd offsets, so 1- and 4-bit rows start inside a byte.
TEST_P(DrawDepth, OneToOneShowsThePictureAtTheOffset) {
    Image picture(301, 203, GetParam());
    picture.Randomise(11);
    ZoomPyramid pyramid;
    ASSERT_TRUE(pyramid.Build(picture.d));
    ZoomState state;
    state.Reset(301, 203, 121, 93);
    state.PanBy(37, 51);
    QImage out(121, 93, QImage::Format_RGB32);
    ASSERT_TRUE(RenderZoomed(picture.d, pyramid, state, out));
    for (int y = 0; y < 93; ++y)
        for (int x = 0; x < 121; ++x)
            ASSERT_EQ(out.pixel(x, y), Shown(picture, 37 + x, 51 + y)) << x << "," << y;

    // In a view larger than the picture it keeps the top-left corner; the rest is white.
    state.Reset(301, 203, 350, 260);
    ASSERT_TRUE(RenderZoomed(picture.d, pyramid, state, out));
    ASSERT_EQ(out.size(), QSize(350, 260));
    for (int y = 0; y < 260; ++y)
        for (int x = 0; x < 350; ++x)
            ASSERT_EQ(out.pixel(x, y), x < 301 && y < 203 ? Shown(picture, x, y) : kWhite)
                << x << "," << y;
}

TEST_P(DrawDepth, EnlargedEveryPixelIsACrispBlock) {
    Image picture(301, 203, GetParam());
    picture.Randomise(13);
    ZoomPyramid pyramid;
    ZoomState state;
    for (const auto& [steps, factor] : {std::pair{2, 2}, std::pair{3, 3}, std::pair{6, 8}}) {
        state.Reset(301, 203, 121, 93);
        Steps(state, true, steps, 0, 0);
        ASSERT_EQ(state.zoom(), factor);
        state.PanBy(10 * factor, 20 * factor);
        QImage out(121, 93, QImage::Format_RGB32);
        ASSERT_TRUE(RenderZoomed(picture.d, pyramid, state, out));
        for (int y = 0; y < 93; ++y)
            for (int x = 0; x < 121; ++x)
                ASSERT_EQ(out.pixel(x, y), Shown(picture, 10 + x / factor, 20 + y / factor))
                    << "x" << factor << " at " << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, DrawDepth, ::testing::ValuesIn(kDepths), DepthName);

// A one-pixel checker of black and white, through the palette below 24 bits.
void Checker(Image& picture) {
    if (picture.d.bitsPerPixel != 24) {
        picture.d.palette[0] = Rgb{0, 0, 0};
        picture.d.palette[1] = Rgb{255, 255, 255};
    }
    const uint8_t on = picture.d.bitsPerPixel == 24 ? 255 : 1;
    for (int y = 0; y < picture.d.height; ++y)
        for (int x = 0; x < picture.d.width; ++x) {
            const auto v = static_cast<uint8_t>(((x + y) & 1) * on);
            picture.Set(x, y, Rgb{v, v, v});
        }
}

struct ReducedCase {
    const char* name;
    int32_t viewWidth, viewHeight;
    std::function<void(ZoomState&)> zoom;
    bool pyramid;
    int low, high; // the channel range every picture pixel of the view must fall in
};

// A 1.5-pixel footprint on a one-pixel checker weighs the pixels 4:5 at worst; any larger one
// comes closer to the mean.
const ReducedCase kReducedCases[] = {
    {"FittedFromALevel", 180, 180, [](ZoomState& s) { s.Fit(); }, true, 118, 138},
    {"FittedFromThePictureAlone", 180, 180, [](ZoomState& s) { s.Fit(); }, false, 118, 138},
    {"TwoThirdsFromThePicture", 500, 300, [](ZoomState& s) { s.StepAbout(false, 0, 0); }, true, 105,
     150},
    {"OneThirtySecondFromTheSmallestLevel", 400, 400,
     [](ZoomState& s) { Steps(s, false, 30, 0, 0); }, true, 118, 138},
    {"OneThirtySecondFromThePictureAlone", 400, 400,
     [](ZoomState& s) { Steps(s, false, 30, 0, 0); }, false, 118, 138},
};

class ReducedCheckers : public ::testing::TestWithParam<std::tuple<ReducedCase, int32_t>> {};

TEST_P(ReducedCheckers, AreSmoothGrayNeverAliased) {
    const auto& [c, depth] = GetParam();
    Image picture(600, 400, depth);
    Checker(picture);
    ZoomPyramid pyramid;
    if (c.pyramid) {
        ASSERT_TRUE(pyramid.Build(picture.d));
    }
    ZoomState state;
    state.Reset(600, 400, c.viewWidth, c.viewHeight);
    c.zoom(state);
    ASSERT_LT(state.zoom(), 1);
    QImage out(c.viewWidth, c.viewHeight, QImage::Format_RGB32);
    ASSERT_TRUE(RenderZoomed(picture.d, pyramid, state, out));
    const int left = static_cast<int>(state.marginX());
    const int top = static_cast<int>(state.marginY());
    const int right = std::min(c.viewWidth, left + static_cast<int>(state.shownWidth()));
    const int bottom = std::min(c.viewHeight, top + static_cast<int>(state.shownHeight()));
    ASSERT_GT(right - left, 0);
    for (int y = 0; y < c.viewHeight; ++y)
        for (int x = 0; x < c.viewWidth; ++x) {
            const QRgb p = out.pixel(x, y);
            // The picture covers [margin, margin + shown); its last partial pixel may go either
            // way.
            if (x < left || y < top || x > right || y > bottom) {
                ASSERT_EQ(p, kWhite) << x << "," << y;
                continue;
            }
            if (x == right || y == bottom)
                continue;
            ASSERT_EQ(qRed(p), qGreen(p)) << x << "," << y;
            ASSERT_GE(qRed(p), c.low) << x << "," << y;
            ASSERT_LE(qRed(p), c.high) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Zooms, ReducedCheckers,
                         ::testing::Combine(::testing::ValuesIn(kReducedCases),
                                            ::testing::ValuesIn(kDepths)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param)) + "bit";
                         });

// A black left half beside a white one: the edge lands at margin + 256 x zoom, and a pixel
// the edge crosses is the mean of what it covers.
TEST(ZoomDraw, AReducedEdgeLandsWhereTheZoomPutsIt) {
    Image picture(512, 512, 8);
    picture.d.palette[0] = Rgb{0, 0, 0};
    picture.d.palette[1] = Rgb{255, 255, 255};
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
            picture.Set(x, y, Rgb{static_cast<uint8_t>(x >= 256), 0, 0});
    ZoomPyramid pyramid;
    ASSERT_TRUE(pyramid.Build(picture.d));
    ZoomState state;
    state.Reset(512, 512, 256, 256);
    QImage out(256, 256, QImage::Format_RGB32);
    // Fitted at 1/2: the edge between columns 127 and 128.
    state.Fit();
    ASSERT_EQ(state.zoom(), 0.5);
    ASSERT_TRUE(RenderZoomed(picture.d, pyramid, state, out));
    EXPECT_EQ(out.pixel(127, 100), qRgb(0, 0, 0));
    EXPECT_EQ(out.pixel(128, 100), qRgb(255, 255, 255));
    // 1/3, centred with a margin of 42: column 127 covers picture columns 255 to 257.
    state.StepAbout(false, 128, 128);
    ASSERT_EQ(state.marginX(), 42);
    ASSERT_TRUE(RenderZoomed(picture.d, pyramid, state, out));
    EXPECT_EQ(out.pixel(126, 100), qRgb(0, 0, 0));
    EXPECT_NEAR(qRed(out.pixel(127, 100)), 170, 1);
    EXPECT_EQ(out.pixel(128, 100), qRgb(255, 255, 255));
    EXPECT_EQ(out.pixel(41, 100), kWhite); // the margin
    // 1/4, margin 64: the edge between columns 127 and 128 again.
    state.StepAbout(false, 128, 128);
    ASSERT_EQ(state.marginX(), 64);
    ASSERT_TRUE(RenderZoomed(picture.d, pyramid, state, out));
    EXPECT_EQ(out.pixel(127, 100), qRgb(0, 0, 0));
    EXPECT_EQ(out.pixel(128, 100), qRgb(255, 255, 255));
    EXPECT_EQ(out.pixel(200, 63), kWhite);
}

// On a screen of ratio 2 the drawing is made at the device size: a one-pixel checker still
// alternates at every device pixel, and an image of the wrong size is remade at the view's
// size with the same ratio.
TEST(ZoomDraw, OnePicturePixelIsOneDevicePixelAtAnyRatio) {
    Image picture(64, 64, 1);
    Checker(picture);
    ZoomPyramid pyramid;
    ASSERT_TRUE(pyramid.Build(picture.d));
    ZoomState state;
    state.Reset(64, 64, 48, 40);
    QImage out(10, 10, QImage::Format_RGB32);
    out.setDevicePixelRatio(2);
    ASSERT_TRUE(RenderZoomed(picture.d, pyramid, state, out));
    EXPECT_EQ(out.size(), QSize(48, 40));
    EXPECT_EQ(out.devicePixelRatio(), 2);
    EXPECT_EQ(out.format(), QImage::Format_RGB32);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 48; ++x)
            ASSERT_EQ(out.pixel(x, y), (x + y) & 1 ? kWhite : qRgb(0, 0, 0)) << x << "," << y;
}

TEST(ZoomDraw, NoPictureIsWhiteAndAFailure) {
    imglib::ImageDescriptor empty{};
    ZoomPyramid pyramid;
    ZoomState state;
    state.Reset(100, 100, 20, 10);
    QImage out(20, 10, QImage::Format_RGB32);
    out.fill(Qt::black);
    EXPECT_FALSE(RenderZoomed(empty, pyramid, state, out));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(out.pixel(x, y), kWhite);
    ZoomState noView;
    EXPECT_FALSE(RenderZoomed(empty, pyramid, noView, out));
}

// Reduced views come from the nearest level at or above the zoom: a pyramid made from a black
// picture shows through a white one of the same size from 1/2 down, and not at 2/3, which is
// drawn from the picture itself.
TEST(ZoomDraw, DrawsFromTheNearestLevelAtOrAboveTheZoom) {
    Image black(600, 400, 24), white(600, 400, 24);
    white.Fill(Rgb{255, 255, 255});
    ZoomPyramid pyramid;
    ASSERT_TRUE(pyramid.Build(black.d));
    ZoomState state;
    state.Reset(600, 400, 300, 200);
    QImage out(300, 200, QImage::Format_RGB32);
    const std::pair<double, QRgb> expected[] = {
        {2.0 / 3, kWhite}, {0.5, qRgb(0, 0, 0)}, {1.0 / 3, qRgb(0, 0, 0)}, {0.25, qRgb(0, 0, 0)}};
    for (const auto& [zoom, colour] : expected) {
        state.StepAbout(false, 0, 0);
        ASSERT_NEAR(state.zoom(), zoom, 1e-12);
        ASSERT_TRUE(RenderZoomed(white.d, pyramid, state, out));
        EXPECT_EQ(out.pixel(150, 100), colour) << "at " << zoom;
    }
}

// A pyramid left from a picture of another size is not drawn from.
TEST(ZoomDraw, IgnoresAPyramidOfAnotherPicture) {
    Image black(600, 400, 24);
    ZoomPyramid pyramid;
    ASSERT_TRUE(pyramid.Build(black.d));
    Image other(700, 400, 24);
    other.Fill(Rgb{255, 255, 255});
    ZoomState state;
    state.Reset(700, 400, 175, 100);
    state.Fit();
    QImage out(175, 100, QImage::Format_RGB32);
    ASSERT_TRUE(RenderZoomed(other.d, pyramid, state, out));
    EXPECT_EQ(out.pixel(80, 50), kWhite);
}

} // namespace
