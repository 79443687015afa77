// The effects over every depth: properties that catch wrong formulas, wrong packing of 1- and
// 4-bit rows, odd widths, edges and sources written to.

#include "tests/image/pixel_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <tuple>

namespace {

using namespace imglib;
using pixeltest::Image;
using pixeltest::Luma;
using pixeltest::operator==;

using EffectFn = std::function<int32_t(const ImageDescriptor*, ImageDescriptor*)>;

// One row of the table that drives the tests over all effects: EveryEffect runs each row at each
// depth, and the large-image test runs each row on a picture big enough to be split over threads.
// A new effect added to the table is covered by both without further code.
struct Effect {
    const char* name;
    // Takes the source first and the result second; the result must be allocated beforehand with
    // the same size and depth.
    EffectFn run;
    bool keepsFlatImages; // a one-colour image comes out unchanged
};

// The lambdas fix each effect's amounts, so that all share one signature. The tests refer to a row
// by its index, and its name becomes part of a test's name, so names must be unique and hold only
// letters, digits and underscores.
const Effect kEffects[] = {
    {"gamma", [](auto s, auto r) { return gammabrighten(0.5, s, r); }, false},
    {"blur", [](auto s, auto r) { return blurthresh(255, s, r); }, true},
    {"brightness", [](auto s, auto r) { return changebright(40, s, r); }, false},
    {"contrast", [](auto s, auto r) { return expandcontrast(60, 90, s, r); }, false},
    {"kodalith", [](auto s, auto r) { return kodalith(128, s, r); }, false},
    {"pixellize", [](auto s, auto r) { return pixellize(4, s, r); }, true},
    {"sharpen", [](auto s, auto r) { return sharpen(s, r); }, true},
    {"sharpengentle", [](auto s, auto r) { return sharpengentle(s, r); }, true},
    {"removenoise", [](auto s, auto r) { return removenoise(s, r); }, true},
    {"negative", [](auto s, auto r) { return negative(s, r); }, false},
    {"mirror", [](auto s, auto r) { return mirrorimage(s, r); }, true},
    {"flip", [](auto s, auto r) { return flipimage(s, r); }, true},
};

// 1, 4 and 8 bits are paletted, 24 bits hold the colours in the pixels; the tests branch on 24 for
// that reason.
const int32_t kDepths[] = {1, 4, 8, 24};

// Odd sizes, so 1- and 4-bit rows end inside a byte and rows carry padding.
constexpr int32_t kW = 13;
// With 13 x 7 a 1-bit row ends 5 bits into its second byte, a 4-bit row ends in half a byte, and a
// 24-bit row has 39 bytes in a stride of 40. Blocks of 4 leave a partial block at the right and at
// the bottom.
constexpr int32_t kH = 7;

// The parameter is a depth and an index into kEffects; the index rather than the Effect keeps the
// parameter a plain number that can be combined.
class EveryEffect : public ::testing::TestWithParam<std::tuple<int32_t, size_t>> {
protected:
    int32_t depth() const { return std::get<0>(GetParam()); }
    const Effect& effect() const { return kEffects[std::get<1>(GetParam())]; }
};

TEST_P(EveryEffect, WritesResultAndLeavesSourceUntouched) {
    Image source(kW, kH, depth()), before(kW, kH, depth()), result(kW, kH, depth());
    source.Randomise(7);
    // The copy must be taken before the effect runs, as it is the only record of what the source
    // held.
    ASSERT_EQ(copyimage(&source.d, &before.d), kOk);
    EXPECT_EQ(effect().run(&source.d, &result.d), kOk);
    EXPECT_TRUE(pixeltest::SameBytes(source, before));
}

TEST_P(EveryEffect, KeepsOneColourImages) {
    if (!effect().keepsFlatImages)
        GTEST_SKIP() << "changes every colour";
    Image source(kW, kH, depth()), result(kW, kH, depth());
    source.Randomise(3);
    // Fill takes the colour's red as the index in paletted images, so this one call gives a flat
    // image at every depth.
    source.Fill(Rgb{1, 90, 200}); // index 1 when paletted
    ASSERT_EQ(effect().run(&source.d, &result.d), kOk);
    EXPECT_TRUE(pixeltest::SameColours(source, result));
}

TEST_P(EveryEffect, RefusesImagesThatDoNotMatch) {
    Image source(kW, kH, depth()), narrower(kW - 1, kH, depth()), shorter(kW, kH - 1, depth());
    // Any depth but the source's will do: 24 bits is paired with 8, the paletted depths with 24.
    Image otherDepth(kW, kH, depth() == 24 ? 8 : 24);
    // All fields zero: an image without size or pixels.
    ImageDescriptor empty{};
    EXPECT_EQ(effect().run(&source.d, &narrower.d), kBadImage);
    EXPECT_EQ(effect().run(&source.d, &shorter.d), kBadImage);
    EXPECT_EQ(effect().run(&source.d, &otherDepth.d), kBadImage);
    // An effect cannot work in place: the same image as source and result is refused like a
    // mismatch.
    EXPECT_EQ(effect().run(&source.d, &source.d), kBadImage);
    EXPECT_EQ(effect().run(&source.d, &empty), kBadImage);
    EXPECT_EQ(effect().run(nullptr, &source.d), kBadImage);
}

// 4 depths by 12 effects give 48 instances of each test above.
INSTANTIATE_TEST_SUITE_P(DepthByEffect, EveryEffect,
                         ::testing::Combine(::testing::ValuesIn(kDepths),
                                            ::testing::Range<size_t>(0, std::size(kEffects))),
                         [](const auto& info) {
                             // Gives names such as "blur_4bit", so a failure tells the effect and
                             // the depth.
                             return std::string(kEffects[std::get<1>(info.param)].name) + "_" +
                                    std::to_string(std::get<0>(info.param)) + "bit";
                         });

class EveryDepth : public ::testing::TestWithParam<int32_t> {};

TEST_P(EveryDepth, NegativeMirrorAndFlipTwiceRestoreTheImage) {
    // The functions are wrapped as EffectFn so that the list has one element type to loop over.
    for (const EffectFn& run : {EffectFn(negative), EffectFn(mirrorimage), EffectFn(flipimage)}) {
        Image source(kW, kH, GetParam()), once(kW, kH, GetParam()), twice(kW, kH, GetParam());
        source.Randomise(11);
        ASSERT_EQ(run(&source.d, &once.d), kOk);
        // Without this check, a function that merely copied its source would pass the test.
        EXPECT_FALSE(pixeltest::SameColours(source, once));
        ASSERT_EQ(run(&once.d, &twice.d), kOk);
        EXPECT_TRUE(pixeltest::SameBytes(source, twice));
    }
}

TEST_P(EveryDepth, MirrorMovesTheFirstColumnToTheLastAndFlipTheFirstRowToTheBottom) {
    Image source(kW, kH, GetParam()), mirrored(kW, kH, GetParam()), flipped(kW, kH, GetParam());
    source.Fill(Rgb{0, 0, 0});
    // One marked pixel at column 0, row 2: mirrored it belongs at column 12, row 2, flipped at
    // column 0, row 4 (7 - 1 - 2, the kH - 3 below).
    source.Set(0, 2, Rgb{1, 255, 255});
    ASSERT_EQ(mirrorimage(&source.d, &mirrored.d), kOk);
    ASSERT_EQ(flipimage(&source.d, &flipped.d), kOk);
    // Read back from the image, since in a paletted one the background is whatever colour entry 0
    // holds, not the black passed to Fill.
    const Rgb background = source.At(1, 0);
    for (int32_t x = 0; x < kW; ++x) {
        // Both sides are true or false together, so this also demands that no other pixel of the
        // row has changed.
        EXPECT_EQ(!(mirrored.At(x, 2) == background), x == kW - 1) << x;
        EXPECT_EQ(!(flipped.At(x, kH - 3) == background), x == 0) << x;
    }
}

TEST_P(EveryDepth, GammaOneKeepsColoursAndLowerAmountsAreBrighter) {
    Image source(kW, kH, GetParam()), same(kW, kH, GetParam());
    Image brighter(kW, kH, GetParam()), brightest(kW, kH, GetParam());
    source.Randomise(5);
    ASSERT_EQ(gammabrighten(1.0, &source.d, &same.d), kOk);
    EXPECT_TRUE(pixeltest::SameColours(source, same));
    ASSERT_EQ(gammabrighten(0.7, &source.d, &brighter.d), kOk);
    ASSERT_EQ(gammabrighten(0.2, &source.d, &brightest.d), kOk);
    // Single pixels may stay equal, as black and white do under gamma, so they are compared with
    // "not darker"; the sums over the image must grow strictly.
    int brighterSum = 0, brightestSum = 0, sourceSum = 0;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            EXPECT_LE(Luma(source.At(x, y)), Luma(brighter.At(x, y)));
            EXPECT_LE(Luma(brighter.At(x, y)), Luma(brightest.At(x, y)));
            sourceSum += Luma(source.At(x, y));
            brighterSum += Luma(brighter.At(x, y));
            brightestSum += Luma(brightest.At(x, y));
        }
    EXPECT_LT(sourceSum, brighterSum);
    EXPECT_LT(brighterSum, brightestSum);
    // An amount of 0 is refused.
    EXPECT_EQ(gammabrighten(0.0, &source.d, &same.d), kBadImage);
}

TEST_P(EveryDepth, BrightnessAddsAndClampsAt255) {
    Image source(kW, kH, GetParam()), result(kW, kH, GetParam());
    if (GetParam() == 24) {
        source.Fill(Rgb{250, 0, 128});
    } else {
        // In a paletted image the colour under test goes into entry 0, and the fill with red 0
        // then selects that entry for every pixel.
        source.d.palette[0] = Rgb{250, 0, 128};
        source.Fill(Rgb{0, 0, 0});
    }
    ASSERT_EQ(changebright(10, &source.d, &result.d), kOk);
    // 250 + 10 is 260 and stops at 255, while 0 becomes 10 and 128 becomes 138; each channel is
    // treated on its own.
    EXPECT_TRUE((result.At(4, 3) == Rgb{255, 10, 138}));
}

TEST_P(EveryDepth, KodalithGivesBlackAndWhiteAndHigherAmountsMoreBlack) {
    Image source(kW, kH, GetParam()), low(kW, kH, GetParam()), high(kW, kH, GetParam());
    source.Randomise(9);
    ASSERT_EQ(kodalith(60, &source.d, &low.d), kOk);
    ASSERT_EQ(kodalith(200, &source.d, &high.d), kOk);
    int lowBlack = 0, highBlack = 0;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            for (const Image* image : {&low, &high}) {
                const Rgb c = image->At(x, y);
                EXPECT_TRUE((c == Rgb{0, 0, 0} || c == Rgb{255, 255, 255}));
            }
            // The amount is the first luma that turns white: 199 gives black, 200 gives white.
            const bool black = Luma(source.At(x, y)) < 200;
            // Red alone is enough here, because the loop above has checked that the pixel is
            // either black or white.
            EXPECT_EQ(high.At(x, y).red == 0, black);
            lowBlack += low.At(x, y).red == 0;
            highBlack += high.At(x, y).red == 0;
        }
    // Strict, so the random source must have some pixels with a luma from 60 to 199; those are
    // white in one result and black in the other.
    EXPECT_LT(lowBlack, highBlack);
}

// Each pixel is compared with the top left one of its block: (6, 5) with (4, 4). Column 12 and
// rows 4 to 6 belong to partial blocks and must be uniform as well.
TEST_P(EveryDepth, PixellizeFillsEachBlockWithOneColour) {
    Image source(kW, kH, GetParam()), result(kW, kH, GetParam());
    source.Randomise(13);
    ASSERT_EQ(pixellize(4, &source.d, &result.d), kOk);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            EXPECT_TRUE((result.At(x, y) == result.At(x / 4 * 4, y / 4 * 4))) << x << "," << y;
    EXPECT_EQ(pixellize(0, &source.d, &result.d), kBadImage);
}

TEST_P(EveryDepth, RemoveNoiseDeletesAnIsolatedSpeck) {
    Image source(kW, kH, GetParam()), result(kW, kH, GetParam());
    source.Fill(Rgb{0, 40, 40});
    // With the edges repeated, the corner speck fills 4 of the 9 places in its 3 x 3 window, one
    // short of a majority, so the background still wins.
    source.Set(kW - 1, 0, Rgb{1, 250, 250}); // also a corner, where edges repeat
    // Away from the edges the speck is 1 of 9.
    source.Set(6, 3, Rgb{1, 250, 250});
    ASSERT_EQ(removenoise(&source.d, &result.d), kOk);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            EXPECT_TRUE((result.At(x, y) == source.At(0, 0))) << x << "," << y;
}

// These tests choose their own effects and amounts, so the depth is the only parameter.
INSTANTIATE_TEST_SUITE_P(Depths, EveryDepth, ::testing::ValuesIn(kDepths),
                         [](const auto& info) { return std::to_string(info.param) + "bit"; });

// A vertical step from 100 to 160 in the middle of a 24-bit image.
void MakeStep(Image& image) {
    for (int32_t y = 0; y < image.d.height; ++y)
        for (int32_t x = 0; x < image.d.width; ++x) {
            // Width 13 puts 100 in columns 0 to 5 and 160 in columns 6 to 12; the tests below call
            // column 6 the edge.
            const uint8_t v = x < image.d.width / 2 ? 100 : 160;
            image.Set(x, y, Rgb{v, v, v});
        }
}

TEST(Blur, TheGreaterTheAmountTheMorePixelsAreAveraged) {
    Image step(kW, kH, 24), small(kW, kH, 24), large(kW, kH, 24);
    MakeStep(step);
    ASSERT_EQ(blurthresh(10, &step.d, &small.d), kOk);
    EXPECT_TRUE(pixeltest::SameColours(step, small)); // the edge differs by 20 from its mean
    // The same difference of 20 is now within the amount, so the pixels at the edge take their
    // mean.
    ASSERT_EQ(blurthresh(25, &step.d, &large.d), kOk);
    const int edge = kW / 2;
    EXPECT_EQ(large.At(edge - 1, 3).red, 120); // (6 x 100 + 3 x 160) / 9
    // (3 x 100 + 6 x 160) / 9; one column further left, the whole window holds 100 and nothing
    // changes.
    EXPECT_EQ(large.At(edge, 3).red, 140);
    EXPECT_EQ(large.At(edge - 2, 3).red, 100);
}

TEST(Sharpen, SteepensAnEdgeAndTheGentleKernelLess) {
    Image step(kW, kH, 24), strong(kW, kH, 24), gentle(kW, kH, 24);
    MakeStep(step);
    ASSERT_EQ(sharpen(&step.d, &strong.d), kOk);
    ASSERT_EQ(sharpengentle(&step.d, &gentle.d), kOk);
    const int edge = kW / 2;
    EXPECT_EQ(strong.At(edge - 1, 3).red, 0);  // 100 - 3 x 60 clamps
    EXPECT_EQ(strong.At(edge, 3).red, 255);    // 160 + 3 x 60 clamps
    EXPECT_EQ(gentle.At(edge - 1, 3).red, 85); // 100 - 60 / 4
    // 160 + 60 / 4; at edge - 2 all neighbours are equal, so there is nothing to sharpen.
    EXPECT_EQ(gentle.At(edge, 3).red, 175);
    EXPECT_EQ(gentle.At(edge - 2, 3).red, 100);
}

TEST(Contrast, AmountsOfOneKeepTheImageAndHigherAmountsNarrowTheRange) {
    // One row of 256 pixels has every red value at the column of the same number, with green and
    // blue held at the two ends of the range.
    Image source(256, 1, 24), same(256, 1, 24), flat(256, 1, 24);
    for (int x = 0; x < 256; ++x)
        source.Set(x, 0, Rgb{static_cast<uint8_t>(x), 0, 255});
    ASSERT_EQ(expandcontrast(1, 1, &source.d, &same.d), kOk);
    EXPECT_TRUE(pixeltest::SameColours(source, same));
    ASSERT_EQ(expandcontrast(200, 100, &source.d, &flat.d), kOk);
    EXPECT_EQ(flat.At(0, 0).red, 100);   // black raised to 200 / 2
    EXPECT_EQ(flat.At(255, 0).red, 205); // white lowered to 255 - 100 / 2
    // Between the two ends the values may merge but never change their order.
    for (int x = 1; x < 256; ++x)
        EXPECT_LE(flat.At(x - 1, 0).red, flat.At(x, 0).red);
}

// Random bytes everywhere, padding and the whole palette included (every byte is a valid
// index: allocimage gives paletted images all 2^bits entries).
void RandomBytes(ImageDescriptor& image, uint32_t seed) {
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(seed);
    // The stride counts the padding too; the cast makes the product a size_t before it can
    // overflow 32 bits.
    const size_t bytes = static_cast<size_t>(image.stride) * image.height; // a multiple of 4
    for (size_t i = 0; i < bytes; i += 4) {
        const uint32_t word = random();
        // Copying the word avoids any demand on the alignment of the pixels.
        std::memcpy(image.pixels + i, &word, 4);
    }
    for (Rgb& c : image.palette)
        c = Rgb{static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                static_cast<uint8_t>(random())};
}

// negative's result is the source byte for byte but for the colours: 24-bit pixel bytes
// inverted and the row padding copied, paletted rows copied and the palette inverted, so the
// image commands can let it stand in for the undo copy. Whatever the padding holds, it does not
// reach a pixel. Widths about the vector blocks and their tails; the large sizes are cut into
// bands and pieces, with 24-bit rows end to end (6000 bytes) or padded (6003 of 6004).
TEST(Negative, IsTheSourceByteForByteButForTheColours) {
    const struct {
        int32_t width, height;
    } sizes[] = {{1, 3},  {2, 2},  {5, 3},  {15, 2}, {16, 2},      {17, 3},      {21, 2},
                 {22, 3}, {43, 2}, {64, 2}, {65, 3}, {2000, 1100}, {2001, 1100}, {6000, 1100}};
    for (const auto& size : sizes) {
        for (const int32_t depth : kDepths) {
            SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) + " x " +
                         std::to_string(depth));
            Image source(size.width, size.height, depth), result(size.width, size.height, depth);
            ASSERT_TRUE(source.ok && result.ok);
            RandomBytes(source.d, static_cast<uint32_t>(size.width * 7 + depth));
            // The result starts with other random bytes, so a byte that negative fails to write
            // shows up as a difference instead of passing on a cleared buffer.
            RandomBytes(result.d, 99);
            ASSERT_EQ(negative(&source.d, &result.d), kOk);

            // The bytes of a row that must come out inverted: at width 5 and 24 bits the first 15,
            // with the 16th copied as padding. Paletted rows have none, so the whole stride must
            // be copied.
            const int32_t pixelBytes = depth == 24 ? 3 * size.width : 0;
            bool same = true;
            // The loops stop at the first wrong byte and one check reports it, instead of one
            // check for each of millions of bytes.
            for (int32_t y = 0; y < size.height && same; ++y) {
                const uint8_t* s = px::Row(source.d, y);
                const uint8_t* r = px::Row(result.d, y);
                for (int32_t i = 0; i < source.d.stride && same; ++i)
                    same = r[i] == (i < pixelBytes ? static_cast<uint8_t>(255 - s[i]) : s[i]);
            }
            EXPECT_TRUE(same);
            for (int i = 0; i < 256; ++i) {
                const Rgb& c = source.d.palette[i];
                // The palette of a 24-bit image plays no part in its colours and is expected to
                // come through as it is.
                const Rgb expected = depth == 24 ? c
                                                 : Rgb{static_cast<uint8_t>(255 - c.red),
                                                       static_cast<uint8_t>(255 - c.green),
                                                       static_cast<uint8_t>(255 - c.blue)};
                EXPECT_TRUE(result.d.palette[i] == expected) << i;
            }
            EXPECT_EQ(result.d.paletteSize, source.d.paletteSize);
        }
    }
}

TEST(Pixellize, BlocksTakeTheirMeanAndPartialBlocksTheirOwn) {
    Image source(5, 1, 24), result(5, 1, 24);
    // Blocks of 2: 10 and 20 give 15, 40 and 50 give 45, and the lone 7 is averaged over its
    // single pixel, not over a full block.
    const uint8_t values[] = {10, 20, 40, 50, 7};
    for (int x = 0; x < 5; ++x)
        source.Set(x, 0, Rgb{values[x], 0, 0});
    ASSERT_EQ(pixellize(2, &source.d, &result.d), kOk);
    const uint8_t expected[] = {15, 15, 45, 45, 7};
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(result.At(x, 0).red, expected[x]) << x;
}

} // namespace

namespace {

// Large images are cut into row bands, one per thread. The 3 x 3 kernels and whole blocks are
// symmetric top to bottom, so an image turned upside down must give the upside-down result;
// a band that read the wrong neighbour rows at its edges would break that.
TEST(LargeImages, BandsAgreeWithTheImageTurnedUpsideDown) {
    // 1100 rows are 275 whole blocks of 4, so pixellize cuts the same blocks in the image turned
    // upside down; a height that left a partial block would break the comparison.
    constexpr int32_t w = 2000, h = 1100; // above the size that is split across threads
    Image source(w, h, 24), upsideDown(w, h, 24);
    source.Randomise(31);
    ASSERT_EQ(flipimage(&source.d, &upsideDown.d), kOk);
    for (const Effect& effect : kEffects) {
        Image result(w, h, 24), resultUpsideDown(w, h, 24), turnedBack(w, h, 24);
        ASSERT_EQ(effect.run(&source.d, &result.d), kOk);
        ASSERT_EQ(effect.run(&upsideDown.d, &resultUpsideDown.d), kOk);
        // Turned back, the second result must equal the first. Effects that treat each pixel
        // alone, and the mirror, meet this too, so the whole table can be run.
        ASSERT_EQ(flipimage(&resultUpsideDown.d, &turnedBack.d), kOk);
        EXPECT_TRUE(pixeltest::SameBytes(result, turnedBack)) << effect.name;
    }
}

// copyimage, the undo copy of every change, moves a large image in pieces over threads; every
// byte arrives, padding and the last, partial piece included.
TEST(LargeImages, CopyimageCopiesEveryByte) {
    // Each row has padding: 6003 bytes of 6004, 6001 of 6004, and 20001 bits, which end one bit
    // into byte 2501 of 2504.
    const struct {
        int32_t width, height, depth;
    } sizes[] = {{2001, 1100, 24}, {6001, 1100, 8}, {20001, 1100, 1}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.depth);
        Image source(size.width, size.height, size.depth),
            copy(size.width, size.height, size.depth);
        ASSERT_TRUE(source.ok && copy.ok);
        // Fills the palette and the padding as well, so that bytes left out of the copy are
        // unlikely to match by chance.
        RandomBytes(source.d, 5);
        ASSERT_EQ(copyimage(&source.d, &copy.d), kOk);
        EXPECT_TRUE(pixeltest::SameBytes(source, copy));
    }
}

} // namespace
