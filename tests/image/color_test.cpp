// Colour reduction: gray levels of known colours from every depth, the rainbow palette, and
// error diffusion that keeps the mean colour.

#include "tests/image/pixel_fixtures.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using namespace imglib;
using pixeltest::Image;
using pixeltest::operator==;

// A colour and the gray level expected for it. The levels agree with the usual weights of 0.299,
// 0.587 and 0.114, rounded: pure green gives 149.7, so 150, and {10, 20, 30} gives 2.99 + 11.74 +
// 3.42 = 18.15, so 18.
struct Known {
    Rgb colour;
    uint8_t gray;
};
// Black and white come first because a 1-bit image has room for two colours and takes the first
// two.
const Known kKnown[] = {
    {{0, 0, 0}, 0},     {{255, 255, 255}, 255}, {{255, 0, 0}, 76},
    {{0, 255, 0}, 150}, {{0, 0, 255}, 29},      {{10, 20, 30}, 18},
};

class EveryDepth : public ::testing::TestWithParam<int32_t> {};

TEST_P(EveryDepth, GrayOfKnownColoursIsTheirRoundedLuminance) {
    const int32_t depth = GetParam();
    const int count = depth == 1 ? 2 : static_cast<int>(std::size(kKnown));
    // The colours go into row 1 of three, so reading them back also depends on the row stride.
    Image source(count, 3, depth), gray(count, 3, 8);
    for (int i = 0; i < count; ++i) {
        if (depth == 24) {
            source.Set(i, 1, kKnown[i].colour);
        } else {
            // In a paletted image the colour lives in the palette and the pixel holds its index.
            // Set takes that index from the red component.
            source.d.palette[i] = kKnown[i].colour;
            source.Set(i, 1, Rgb{static_cast<uint8_t>(i), 0, 0});
        }
    }
    ASSERT_EQ(colortogray(&source.d, &gray.d), kOk);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(gray.Index(i, 1), kKnown[i].gray) << i;
        // The index alone is not enough: the result's palette must also map each index to the gray
        // of the same value.
        EXPECT_TRUE((gray.At(i, 1) == Rgb{kKnown[i].gray, kKnown[i].gray, kKnown[i].gray}));
    }
}

TEST_P(EveryDepth, ScatterOfAFlatColourAveragesToThatColour) {
    const int32_t depth = GetParam();
    // None of these components is a multiple of 51, the step of the rainbow cube. Taking the
    // nearest entry throughout would give {102, 153, 51}, with blue off by 14, so just a working
    // diffusion comes within the tolerance of 1.5.
    const Rgb wanted{100, 150, 37};
    Image source(61, 40, depth), reduced(61, 40, 8);
    if (depth != 24)
        source.d.palette[0] = wanted;
    // Paletted sources are filled with index 0, whose palette entry was set to the wanted colour
    // above.
    source.Fill(depth == 24 ? wanted : Rgb{0, 0, 0});
    ASSERT_EQ(colorscatter(&source.d, &reduced.d, 1), kOk);
    double sum[3] = {0, 0, 0};
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 61; ++x) {
            const Rgb c = reduced.At(x, y);
            sum[0] += c.red;
            sum[1] += c.green;
            sum[2] += c.blue;
        }
    const double n = 61.0 * 40.0;
    EXPECT_NEAR(sum[0] / n, wanted.red, 1.5);
    EXPECT_NEAR(sum[1] / n, wanted.green, 1.5);
    EXPECT_NEAR(sum[2] / n, wanted.blue, 1.5);
}

INSTANTIATE_TEST_SUITE_P(Depths, EveryDepth, ::testing::Values(1, 4, 8, 24),
                         [](const auto& info) { return std::to_string(info.param) + "bit"; });

TEST(Rainbow, PaletteIsACubeAndAGrayRampOfDistinctEntries) {
    Image image(4, 4, 8), fourBit(4, 4, 4);
    ASSERT_EQ(rainbowpalette(&image.d), kOk);
    EXPECT_EQ(image.d.paletteSize, 256);
    // The cube is indexed as 36 x red + 6 x green + blue with levels 0 to 5 in steps of 51. Levels
    // 5, 2, 1 give index 193 and the colour {255, 102, 51}. Index 215 is 5, 5, 5, so white.
    EXPECT_TRUE((image.d.palette[36 * 5 + 6 * 2 + 1] == Rgb{255, 102, 51}));
    EXPECT_TRUE((image.d.palette[0] == Rgb{0, 0, 0}));
    EXPECT_TRUE((image.d.palette[215] == Rgb{255, 255, 255}));
    // Compares each pair once. Since the entries from 216 on must also differ from the cube, the
    // gray ramp cannot repeat the cube's own grays.
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < i; ++j)
            ASSERT_FALSE((image.d.palette[i] == image.d.palette[j])) << i << " " << j;
    for (int i = 216; i < 256; ++i)
        EXPECT_EQ(image.d.palette[i].red, image.d.palette[i].blue);
    EXPECT_EQ(rainbowpalette(&fourBit.d), kBadImage);
}

TEST(Rainbow, WithoutDiffusionEveryPixelTakesTheNearestEntry) {
    Image source(200, 50, 24), reduced(200, 50, 8);
    source.Randomise(21);
    // Mode 0 turns diffusion off, so each pixel can be judged by itself.
    ASSERT_EQ(colorscatter(&source.d, &reduced.d, 0), kOk);
    auto distance = [](Rgb a, Rgb b) {
        return (a.red - b.red) * (a.red - b.red) + (a.green - b.green) * (a.green - b.green) +
               (a.blue - b.blue) * (a.blue - b.blue);
    };
    for (int32_t y = 0; y < 50; ++y)
        for (int32_t x = 0; x < 200; ++x) {
            const Rgb c = source.At(x, y);
            // Any start above 3 x 255 x 255 = 195,075, the greatest possible distance, will do.
            int best = 1 << 30;
            for (int i = 0; i < 256; ++i)
                best = std::min(best, distance(c, reduced.d.palette[i]));
            // Compares distances, not indices, so either of two equally near entries is accepted
            // here. Which one wins a tie is checked for NearestPalette.
            ASSERT_EQ(distance(c, reduced.At(x, y)), best) << x << "," << y;
        }
}

TEST(NearestPalette, FindsTheNearestEntryAndTheLowestIndexOnTies) {
    std::mt19937 random(5);
    for (const int size : {2, 16, 256}) {
        Rgb palette[256];
        for (int i = 0; i < size; ++i)
            palette[i] = Rgb{static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                             static_cast<uint8_t>(random())};
        // With 16 entries, entry 15 becomes a copy of entry 8, so a search that returned the later
        // one would be caught.
        palette[size - 1] = palette[size / 2]; // a duplicate: the lower index must win
        px::NearestPalette nearest(palette, size);
        for (int n = 0; n < 30000; ++n) {
            const auto r = static_cast<uint8_t>(random()), g = static_cast<uint8_t>(random()),
                       b = static_cast<uint8_t>(n % 7 ? random() : r);
            // A plain linear search serves as the reference. The strict comparison below keeps the
            // first of equally near entries, which fixes the lowest index as the answer that Find
            // must match exactly. The fixed seed makes a failure repeatable.
            int best = 0, bestDistance = 1 << 30;
            for (int i = 0; i < size; ++i) {
                const int d = (palette[i].red - r) * (palette[i].red - r) +
                              (palette[i].green - g) * (palette[i].green - g) +
                              (palette[i].blue - b) * (palette[i].blue - b);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = i;
                }
            }
            ASSERT_EQ(nearest.Find(r, g, b), best)
                << size << ": " << int(r) << "," << int(g) << "," << int(b);
        }
    }
}

// Each call has one thing wrong: an unknown mode, a 4-bit result, or a result one pixel narrower
// than the source.
TEST(Rainbow, RefusesOtherModesAndResultDepths) {
    Image source(4, 4, 24), fourBit(4, 4, 4), smaller(3, 4, 8), result(4, 4, 8);
    EXPECT_EQ(colorscatter(&source.d, &result.d, 2), kBadImage);
    EXPECT_EQ(colorscatter(&source.d, &fourBit.d, 1), kBadImage);
    EXPECT_EQ(colorscatter(&source.d, &smaller.d, 1), kBadImage);
    EXPECT_EQ(colortogray(&source.d, &fourBit.d), kBadImage);
    EXPECT_EQ(colortogray(&source.d, &smaller.d), kBadImage);
}

} // namespace
