// Scaling: exact area means when shrinking, no aliasing, thin and extreme shapes, paletted
// results on the source palette.

#include "tests/image/pixel_fixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace imglib;
using pixeltest::Image;
using pixeltest::operator==;

// Scales images filled with known pixels and compares the results with hand-worked values, with
// the source, or with a second image scaled another way. Pixels are reached through the fixture,
// whose descriptor d is what resize is given. In a paletted image the red part of a value passed
// to Set is the palette index, while At gives the colour behind it. A failed resize ends the test
// through ASSERT before any pixel is looked at, so leftover pixels are not compared. The tests
// share only the list of depths and can run in any order.
const int32_t kDepths[] = {1, 4, 8, 24};

class EveryDepth : public ::testing::TestWithParam<int32_t> {};

TEST_P(EveryDepth, SameSizeKeepsEveryPixel) {
    Image source(13, 7, GetParam()), result(13, 7, GetParam());
    source.Randomise(2);
    ASSERT_EQ(resize(&source.d, &result.d), kOk);
    EXPECT_TRUE(pixeltest::SameColours(source, result));
}

TEST_P(EveryDepth, OneColourStaysThatColourAtAnySize) {
    Image source(13, 7, GetParam());
    source.Randomise(4);
    // Red 1 is a valid index even at one bit, so this one value serves every depth. The loop below
    // compares with source.At(0, 0) because below 24 bits the colour comes from the palette, not
    // from this Rgb.
    source.Fill(Rgb{1, 30, 60});
    // The sizes shrink both ways (5x3), collapse to one pixel, enlarge both ways (40x9), and
    // shrink across while enlarging down (2x30).
    for (const auto& [w, h] :
         {std::pair{5, 3}, std::pair{1, 1}, std::pair{40, 9}, std::pair{2, 30}}) {
        Image result(w, h, GetParam());
        ASSERT_EQ(resize(&source.d, &result.d), kOk);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                ASSERT_TRUE((result.At(x, y) == source.At(0, 0))) << w << "x" << h;
    }
}

// Covers one descriptor used as both source and result, a zeroed result, and a null source. Each
// must come back as an error code, not a crash.
TEST_P(EveryDepth, RefusesTheSameImageOrAMissingOne) {
    Image source(8, 8, GetParam());
    ImageDescriptor empty{};
    EXPECT_EQ(resize(&source.d, &source.d), kBadImage);
    EXPECT_EQ(resize(&source.d, &empty), kBadImage);
    EXPECT_EQ(resize(nullptr, &source.d), kBadImage);
}

// Previews are made at a fixed depth from images of any depth.
TEST_P(EveryDepth, ScalesIntoTwentyFourBitsWithTheSameColours) {
    // Equal sizes leave nothing to average, so a difference in colour can only come from the
    // change of depth.
    Image source(13, 7, GetParam()), result(13, 7, 24);
    source.Randomise(6);
    ASSERT_EQ(resize(&source.d, &result.d), kOk);
    EXPECT_TRUE(pixeltest::SameColours(source, result));
}

INSTANTIATE_TEST_SUITE_P(Depths, EveryDepth, ::testing::ValuesIn(kDepths),
                         [](const auto& info) { return std::to_string(info.param) + "bit"; });

TEST(Resize, TwoByTwoToOneIsTheRoundedMean) {
    // The channel sums are 101, 3 and 510, each divided by 4. Truncation would give 25, 0 and 127,
    // so green and blue are what pin the rounding, with the half going up.
    Image source(2, 2, 24), result(1, 1, 24);
    source.Set(0, 0, Rgb{10, 0, 255});
    source.Set(1, 0, Rgb{20, 1, 255});
    source.Set(0, 1, Rgb{30, 0, 0});
    source.Set(1, 1, Rgb{41, 2, 0});
    ASSERT_EQ(resize(&source.d, &result.d), kOk);
    EXPECT_TRUE((result.At(0, 0) == Rgb{25, 1, 128})); // 25.25, 0.75, 127.5
}

TEST(Resize, FineCheckerboardShrinksToGray) {
    for (const int32_t depth : {8, 24}) {
        Image source(64, 64, depth);
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x)
                source.Set(x, y, (x + y) % 2 ? Rgb{255, 255, 255} : Rgb{0, 0, 0});
        // At 16 each result pixel covers a 4x4 block, 8 black and 8 white, a mean of 127.5. At 10
        // and 7 it spans 6.4 or about 9.14 source pixels, so the partly covered edges tip the
        // balance a little; the tolerance of 12 allows that, yet picking single pixels would give
        // 0 or 255 and fail.
        for (const int32_t size : {16, 10, 7}) {
            Image result(size, size, depth);
            ASSERT_EQ(resize(&source.d, &result.d), kOk);
            for (int32_t y = 0; y < size; ++y)
                for (int32_t x = 0; x < size; ++x) {
                    const int v = result.At(x, y).red;
                    EXPECT_NEAR(v, 128, 12) << depth << " bits to " << size << " at " << x;
                }
        }
    }
}

TEST(Resize, PartlyCoveredPixelsCountByTheirFraction) {
    // 3 -> 2: result pixel 0 covers source 0 fully and half of source 1.
    Image source(3, 1, 24), result(2, 1, 24);
    source.Set(0, 0, Rgb{0, 0, 0});
    source.Set(1, 0, Rgb{90, 90, 90});
    source.Set(2, 0, Rgb{180, 180, 180});
    // Result pixel 1 spans source positions 1.5 to 3. Counting touched pixels whole would give 45
    // and 135 instead of the values expected below.
    ASSERT_EQ(resize(&source.d, &result.d), kOk);
    EXPECT_EQ(result.At(0, 0).red, 30);  // (0 + 45) / 1.5
    EXPECT_EQ(result.At(1, 0).red, 150); // (45 + 180) / 1.5
}

TEST(Resize, EnlargingInterpolatesBetweenPixelCentres) {
    Image source(2, 1, 24), result(4, 3, 24);
    source.Set(0, 0, Rgb{0, 0, 0});
    source.Set(1, 0, Rgb{100, 100, 100});
    ASSERT_EQ(resize(&source.d, &result.d), kOk);
    // The centre of result pixel x lies at (x + 0.5) / 2 - 0.5 in the source: -0.25, 0.25, 0.75
    // and 1.25. The outer two are held to the end pixels, giving 0 and 100. All three rows match
    // because there is only one source row.
    const uint8_t expected[] = {0, 25, 75, 100};
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(result.At(x, y).red, expected[x]);
}

TEST(Resize, ExtremeRatiosAndOnePixelWideImages) {
    // 4000 pixels into one and back out, across and down.
    for (const auto& [w, h] : {std::pair{4000, 3}, std::pair{1, 4000}}) {
        Image source(w, h, 24), one(1, 1, 24), back(w, h, 24);
        uint64_t sum = 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const auto v = static_cast<uint8_t>((x * 7 + y * 13) % 256);
                source.Set(x, y, Rgb{v, 255, 0});
                sum += v;
            }
        ASSERT_EQ(resize(&source.d, &one.d), kOk);
        const double mean = static_cast<double>(sum) / (int64_t{w} * h);
        // Rounding to the nearest level is off by at most 0.5; the extra 0.01 leaves room for
        // floating point.
        EXPECT_NEAR(one.At(0, 0).red, mean, 0.51);
        // A channel at its maximum everywhere must stay exact, so weights that add up to slightly
        // less than one would show here.
        EXPECT_EQ(one.At(0, 0).green, 255);
        ASSERT_EQ(resize(&one.d, &back.d), kOk);
        // With a single source pixel there is no neighbour to blend with, and the far corner is
        // where a read past that pixel would show.
        EXPECT_TRUE((back.At(w - 1, h - 1) == one.At(0, 0)));
    }
    Image column(1, 50, 8), thinner(1, 10, 8), wider(3, 20, 8);
    for (int32_t y = 0; y < 50; ++y)
        column.Set(0, y, Rgb{static_cast<uint8_t>(y), 0, 0});
    ASSERT_EQ(resize(&column.d, &thinner.d), kOk);
    EXPECT_EQ(thinner.Index(0, 0), 2); // mean of 0..4
    // The last result row covers source rows 45 to 49, whose mean is 47.
    EXPECT_EQ(thinner.Index(0, 9), 47);
    // This enlarges across and shrinks down in one call, 2.5 source rows to each result row. The
    // outer columns must agree, as both come from the same single source column.
    ASSERT_EQ(resize(&column.d, &wider.d), kOk);
    EXPECT_EQ(wider.Index(0, 0), wider.Index(2, 0));
}

TEST(Resize, PalettedResultsUseTheSourcePalette) {
    Image source(8, 8, 4), result(3, 3, 4);
    source.Randomise(8);
    ASSERT_EQ(resize(&source.d, &result.d), kOk);
    // The whole table is compared, so the result must receive every entry and not just those its
    // pixels use.
    EXPECT_EQ(std::memcmp(source.d.palette, result.d.palette, sizeof(source.d.palette)), 0);
    // Averaging gray levels lands on the nearest gray of a gray palette.
    Image gray(2, 1, 8), mean(1, 1, 8);
    gray.Set(0, 0, Rgb{100, 0, 0});
    gray.Set(1, 0, Rgb{201, 0, 0});
    ASSERT_EQ(resize(&gray.d, &mean.d), kOk);
    EXPECT_EQ(mean.Index(0, 0), 151); // 150.5 rounds up
}

TEST(Resize, PalettedSourcesKeepTheirPaletteInAWiderResult) {
    Image source(13, 7, 4), result(13, 7, 8);
    source.Randomise(12);
    ASSERT_EQ(resize(&source.d, &result.d), kOk);
    EXPECT_TRUE(pixeltest::SameColours(source, result));
    // A 4-bit source can only refer to 16 entries, so the rest of the 8-bit result's palette is
    // left unchecked.
    EXPECT_EQ(std::memcmp(source.d.palette, result.d.palette, 16 * sizeof(Rgb)), 0);
}

// A shrinking paletted image is averaged from its indices; the result is the one its colours
// widened to 24 bits shrink to, within one level, at every depth and for ratios with and
// without partly covered pixels, across, down or both.
TEST(Resize, PalettedShrinksMatchTheirColoursShrunk) {
    const struct {
        int32_t bits;
        int32_t width, height, toWidth, toHeight;
    } cases[] = {
        {8, 1600, 24, 177, 3}, {8, 64, 48, 7, 5},  {8, 13, 7, 5, 3},  {8, 9, 9, 9, 4},
        {8, 9, 9, 4, 9},       {8, 1, 50, 1, 10},  {8, 31, 29, 1, 1}, {4, 37, 23, 10, 6},
        {4, 40, 40, 20, 20},   {1, 53, 17, 11, 4}, {1, 8, 8, 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits " + std::to_string(c.width) + "x" +
                     std::to_string(c.height) + " to " + std::to_string(c.toWidth) + "x" +
                     std::to_string(c.toHeight));
        Image source(c.width, c.height, c.bits), widened(c.width, c.height, 24);
        // The argument is derived from the case's sizes, so a failing case can be repeated with
        // the same call.
        source.Randomise(static_cast<uint32_t>(c.width * 31 + c.toWidth));
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x)
                widened.Set(x, y, source.At(x, y));
        // Both results are 24 bits deep, so neither average is snapped to a palette entry and the
        // two can be compared directly.
        Image fromIndices(c.toWidth, c.toHeight, 24), fromColours(c.toWidth, c.toHeight, 24);
        ASSERT_EQ(resize(&source.d, &fromIndices.d), kOk);
        ASSERT_EQ(resize(&widened.d, &fromColours.d), kOk);
        for (int32_t y = 0; y < c.toHeight; ++y)
            for (int32_t x = 0; x < c.toWidth; ++x) {
                const Rgb a = fromIndices.At(x, y);
                const Rgb b = fromColours.At(x, y);
                ASSERT_NEAR(a.red, b.red, 1) << x << "," << y;
                ASSERT_NEAR(a.green, b.green, 1) << x << "," << y;
                ASSERT_NEAR(a.blue, b.blue, 1) << x << "," << y;
            }
    }
}

// The widest rows summed in one number per pixel, all white, stay white; one pixel wider they
// are summed another way and do too.
TEST(Resize, WidestPalettedRowsOfWhiteStayWhite) {
    for (const int32_t width : {8224, 8225}) {
        Image source(width, 2, 8), result(3, 1, 24);
        // No pixel is written: the test relies on a new Image holding index 0 throughout, which
        // this entry turns white. White gives the largest possible sums, so an overflow would show
        // as a darker pixel.
        source.d.palette[0] = Rgb{255, 255, 255};
        ASSERT_EQ(resize(&source.d, &result.d), kOk);
        for (int32_t x = 0; x < 3; ++x)
            EXPECT_TRUE((result.At(x, 0) == Rgb{255, 255, 255})) << width << " at " << x;
    }
}

TEST(Resize, TwentyFourBitsIntoEightGetTheRainbowPaletteDiffused) {
    const Rgb wanted{100, 150, 37};
    // The source is one flat colour, so shrinking leaves it unchanged and any error in the result
    // comes from fitting it to the palette.
    Image source(80, 60, 24), result(40, 30, 8), rainbow(1, 1, 8);
    source.Fill(wanted);
    ASSERT_EQ(resize(&source.d, &result.d), kOk);
    ASSERT_EQ(rainbowpalette(&rainbow.d), kOk);
    EXPECT_EQ(std::memcmp(rainbow.d.palette, result.d.palette, sizeof(rainbow.d.palette)), 0);
    double green = 0;
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x)
            green += result.At(x, y).green;
    // The nearest entry's green is 3 away from the wanted 150, outside the tolerance. Only a mix
    // of entries whose mean over the 1200 pixels comes close to 150 can pass.
    EXPECT_NEAR(green / (40 * 30), wanted.green, 1.5); // not just the nearest entry, 153
}

TEST(Resize, TwentyFourBitsIntoOneBitTakeTheNearestOfItsPalette) {
    Image source(16, 4, 24), result(8, 2, 1);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 16; ++x)
            source.Set(x, y, x < 8 ? Rgb{30, 20, 10} : Rgb{220, 240, 230});
    ASSERT_EQ(resize(&source.d, &result.d), kOk);
    // Two source columns go into each result column, so the edge at source column 8 falls exactly
    // between result columns 3 and 4 and no pixel mixes the halves. Each half must then be a
    // single index, with the dark one at 0.
    for (int32_t x = 0; x < 8; ++x)
        EXPECT_EQ(result.Index(x, 1), x < 4 ? 0 : 1) << x;
}

} // namespace
