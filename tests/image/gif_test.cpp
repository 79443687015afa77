// GIF reading and writing against ImageMagick.

#include "image/lib/imglib.h"
#include "tests/image/reference.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

using namespace vimo::testing;
using namespace imglib;

namespace {

// Checks the GIF reader and writer against ImageMagick by comparing both sides' pixels as RGB.
// Files are made in a temporary folder, described by gifinfo and decoded by loadgif into an Image,
// which frees its descriptor when it goes out of scope. The patching helpers share the byte
// offsets FindParts returns, and turn a good file into an unusual or broken one. The saving tests
// go the other way and read back what savegifex wrote. The last test builds its files byte by
// byte, so it runs without ImageMagick.
struct Image {
    ImageDescriptor d;
    ~Image() { freeimage(&d); }
};

// Where the parts of a single-image GIF lie.
struct GifParts {
    qsizetype globalTable = 13; // first byte of the global table
    qsizetype globalTableBytes = 0;
    qsizetype imageDescriptor = -1; // the 0x2C byte
    qsizetype imageData = -1;       // the LZW code size byte (no local table in our inputs)
};

// Walks the file from the header to the first image and gives no value if the file is cut short,
// something other than an image follows the extensions, or the image has a local table. The
// offsets hold only for the bytes passed in: inserting or removing bytes before a part moves it.
std::optional<GifParts> FindParts(const QByteArray& gif) {
    GifParts parts;
    // Six bytes of signature and seven of screen descriptor; the flags read next are at byte 10.
    if (gif.size() < 13)
        return std::nullopt;
    const uint8_t flags = uint8_t(gif[10]);
    // The low three bits hold the table size as a power of two: 7 gives 2 << 7 = 256 colours, or
    // 768 bytes, and 1 gives 4 colours, or 12 bytes.
    if (flags & 0x80)
        parts.globalTableBytes = 3 * (qsizetype{2} << (flags & 7));
    qsizetype at = parts.globalTable + parts.globalTableBytes;
    while (at < gif.size() && uint8_t(gif[at]) == 0x21) { // extensions: 21 label blocks... 00
        at += 2;
        // Each block is a length byte and that many bytes, and a zero length ends the chain. The
        // length is read as unsigned because a block over 127 bytes would otherwise step
        // backwards. In a cut file the position runs past the end, which the size check below
        // catches.
        while (at < gif.size() && gif[at] != 0)
            at += 1 + uint8_t(gif[at]);
        ++at;
    }
    // An image descriptor takes 10 bytes: the 0x2C, four 16-bit fields for left, top, width and
    // height, and the flags at offset 9, whose top bit announces a local table.
    if (at + 10 > gif.size() || uint8_t(gif[at]) != 0x2C || (uint8_t(gif[at + 9]) & 0x80))
        return std::nullopt;
    parts.imageDescriptor = at;
    parts.imageData = at + 10;
    return parts;
}

// Moves the global colour table into the image as a local one; the global table stays, with
// every colour inverted, so a reader that takes the wrong table shows it.
QByteArray WithLocalTable(const QByteArray& gif) {
    const auto parts = FindParts(gif);
    if (!parts || parts->globalTableBytes == 0)
        return {};
    // Taken from the untouched input, so the local table gets the true colours while the global
    // one in the copy is inverted.
    const QByteArray table = gif.mid(parts->globalTable, parts->globalTableBytes);
    QByteArray out = gif;
    for (qsizetype i = 0; i < table.size(); ++i)
        out[parts->globalTable + i] = char(~uint8_t(table[i]));
    // The top bit announces the local table and the low three bits repeat the global table's size,
    // so a reader expects exactly the bytes inserted below.
    out[parts->imageDescriptor + 9] =
        char(uint8_t(out[parts->imageDescriptor + 9]) | 0x80 | (uint8_t(gif[10]) & 7));
    // The insertion comes last because it shifts everything from the image data on; the offsets
    // used above lie before it.
    out.insert(parts->imageData, table);
    return out;
}

// Drops the global colour table: the file then has no table at all.
QByteArray WithoutTable(const QByteArray& gif) {
    const auto parts = FindParts(gif);
    if (!parts || parts->globalTableBytes == 0)
        return {};
    QByteArray out = gif;
    // The flag and the table's bytes have to go together: with the flag left set, a reader would
    // take the following blocks for colours.
    out[10] = char(uint8_t(gif[10]) & 0x7F);
    out.remove(parts->globalTable, parts->globalTableBytes);
    return out;
}

class GifTest : public ::testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running, so the tests built on
    // this fixture can rely on both the converter and the folder.
    void SetUp() override {
        if (!HavePeer("convert"))
            GTEST_SKIP() << "ImageMagick's convert is not installed";
        ASSERT_TRUE(dir.isValid());
    }
    QString Path(const QString& name) const { return dir.filePath(name); }

    // The Image is taken by reference, since a copy would share the descriptor and both
    // destructors would free it.
    static int32_t Load(const QString& path, Image& image, InfoRecordGif& info) {
        return LoadLikeEngine(gifinfo, loadgif, path, image.d, &info);
    }

    QTemporaryDir dir;
};

// One file to make with ImageMagick and what the reader should report about it.
struct DecodeCase {
    const char* name;
    QStringList convertArguments;                       // the output file is appended
    std::function<QByteArray(const QByteArray&)> patch; // applied to the file, may be null
    // The depth of the loaded image, not of the file's table: tables of 4 and 16 colours both load
    // at 4 bits, and one of 100 colours at 8.
    int bitsPerPixel;
    // Counts the images in the whole file, although only the first is decoded.
    int imageCount;
    int interlaced;
    bool transparent;
};

class GifDecode : public GifTest, public ::testing::WithParamInterface<DecodeCase> {};

// Makes the file, patches it if the case asks for that, and compares our pixels with the peer's.
// For the local table case the peer's colours come from the file before its global table was
// inverted, so reading the wrong table shows up as a mismatch.
TEST_P(GifDecode, MatchesPeerDecodeOfTheFirstImage) {
    const DecodeCase& c = GetParam();
    const QString original = Path("original.gif");
    ASSERT_TRUE(MakeWithConvert(c.convertArguments + QStringList{original}));
    QString path = original;
    if (c.patch) {
        path = Path("patched.gif");
        const QByteArray patched = c.patch(*ReadFileBytes(original));
        // The patch helpers return nothing when they can't find the parts or there is no global
        // table; going on would test an empty file.
        ASSERT_FALSE(patched.isEmpty());
        ASSERT_TRUE(WriteFileBytes(path, patched));
    }
    Image image;
    InfoRecordGif info{};
    ASSERT_EQ(Load(path, image, info), kOk);
    EXPECT_EQ(info.bitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(info.imageCount, c.imageCount);
    EXPECT_EQ(info.interlaced, c.interlaced);
    EXPECT_EQ(info.transparentIndex >= 0, c.transparent);
    const auto expected = PeerDecode(original); // the peer reads the unpatched file
    ASSERT_TRUE(expected);
    ASSERT_EQ(expected->width, info.width);
    ASSERT_EQ(expected->height, info.height);
    EXPECT_TRUE(SameRgb(expected->rgb, ImageRgb(image.d), info.width));
}

// The last argument names each test after its case. GoogleTest wants these names unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Variants, GifDecode,
    ::testing::Values(
        DecodeCase{"two_colours",
                   {"-size", "37x23", "pattern:checkerboard", "-colors", "2"},
                   nullptr,
                   1,
                   1,
                   0,
                   false},
        DecodeCase{"sixteen_colours",
                   {"-size", "37x23", "gradient:red-blue", "-colors", "16"},
                   nullptr,
                   4,
                   1,
                   0,
                   false},
        DecodeCase{"four_colours_in_four_bits",
                   {"-size", "13x9", "gradient:red-blue", "-colors", "4"},
                   nullptr,
                   4,
                   1,
                   0,
                   false},
        DecodeCase{"colours_256", {"rose:", "-colors", "256"}, nullptr, 8, 1, 0, false},
        DecodeCase{"interlaced",
                   {"rose:", "-colors", "256", "-interlace", "GIF"},
                   nullptr,
                   8,
                   1,
                   1,
                   false},
        DecodeCase{"local_table_over_global",
                   {"rose:", "-colors", "100"},
                   &WithLocalTable,
                   8,
                   1,
                   0,
                   false},
        DecodeCase{"only_the_first_of_three_images",
                   {"-size", "30x20", "xc:red", "xc:blue", "xc:green", "-delay", "10"},
                   nullptr,
                   1,
                   3,
                   0,
                   false},
        DecodeCase{"transparent",
                   {"-size", "30x20", "xc:none", "-fill", "red", "-draw", "rectangle 5,5 20,15"},
                   nullptr,
                   1,
                   1,
                   0,
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

// Loads the same picture with and without its table. The indices of the first load are the gray
// levels expected of the second, since the patch leaves the pixel data alone.
TEST_F(GifTest, NoColourTableLoadsTheIndicesAsGrays) {
    const QString original = Path("original.gif");
    ASSERT_TRUE(MakeWithConvert({"rose:", "-colors", "256", original}));
    const QString path = Path("no_table.gif");
    ASSERT_TRUE(WriteFileBytes(path, WithoutTable(*ReadFileBytes(original))));
    Image withTable;
    Image without;
    InfoRecordGif info{};
    ASSERT_EQ(Load(original, withTable, info), kOk);
    ASSERT_EQ(Load(path, without, info), kOk);
    EXPECT_EQ(info.bitsPerPixel, 8);
    const QByteArray gray = ImageRgb(without.d);
    for (int y = 0; y < info.height; ++y) {
        for (int x = 0; x < info.width; ++x) {
            // At 8 bits an index is one byte, but rows start a stride apart, whereas the RGB bytes
            // are packed by width. At width 70, pixel (2, 1) is at (70 + 2) * 3 = 216 there.
            const uint8_t index = withTable.d.pixels[y * withTable.d.stride + x];
            ASSERT_EQ(uint8_t(gray[(y * info.width + x) * 3]), index) << x << "," << y;
        }
    }
}

// The 20 x 10 image sits at (5, 7), so it covers x from 5 to 24 and y from 7 to 16. Two opposite
// corners must be red, and the neighbours just outside must have the fill colour, which catches an
// offset that is wrong by one.
TEST_F(GifTest, ImageSmallerThanTheScreenIsPlacedOnTheFilledScreen) {
    const QString path = Path("offset.gif");
    ASSERT_TRUE(MakeWithConvert({"-size", "20x10", "xc:red", "-page", "40x30+5+7", path}));
    Image image;
    InfoRecordGif info{};
    ASSERT_EQ(Load(path, image, info), kOk);
    ASSERT_EQ(info.width, 40);
    ASSERT_EQ(info.height, 30);
    const QByteArray rgb = ImageRgb(image.d);
    auto pixel = [&](int x, int y) {
        const qsizetype at = (qsizetype{y} * 40 + x) * 3;
        return std::tuple(uint8_t(rgb[at]), uint8_t(rgb[at + 1]), uint8_t(rgb[at + 2]));
    };
    const Rgb fill = image.d.palette[0]; // no transparency: the screen's background index 0
    EXPECT_EQ(pixel(5, 7), std::tuple(uint8_t(255), uint8_t(0), uint8_t(0)));
    EXPECT_EQ(pixel(24, 16), std::tuple(uint8_t(255), uint8_t(0), uint8_t(0)));
    EXPECT_EQ(pixel(4, 7), std::tuple(fill.red, fill.green, fill.blue));
    EXPECT_EQ(pixel(25, 16), std::tuple(fill.red, fill.green, fill.blue));
    EXPECT_EQ(pixel(24, 17), std::tuple(fill.red, fill.green, fill.blue));
}

// Our files decoded by ImageMagick and by us.
struct SaveCase {
    int bitsPerPixel;
    // Mode 0 stores no transparent index, 2 stores the one given, and 3 stores it and interlaces
    // the rows as well; 1 is refused.
    int mode;
};

class GifSave : public GifTest, public ::testing::WithParamInterface<SaveCase> {};

// Fills an image with a pattern, saves it, and compares the source first with our own reading and
// then with the peer's.
TEST_P(GifSave, PeerAndWeReadBackWhatWeWrote) {
    const SaveCase& c = GetParam();
    Image source;
    ASSERT_EQ(allocimage(&source.d, 37, 23, c.bitsPerPixel), kOk);
    const int colours = 1 << c.bitsPerPixel;
    // The products wrap at 256, but 97 and 13 are odd, so no two indices share a red or a blue
    // value and a swapped index changes the colour. Index 3 gets red 291 - 256 = 35, green 252 and
    // blue 39.
    for (int i = 0; i < colours; ++i)
        source.d.palette[i] = Rgb{uint8_t(i * 97), uint8_t(255 - i), uint8_t(i * 13)};
    for (int y = 0; y < 23; ++y) {
        uint8_t* row = source.d.pixels + y * source.d.stride;
        for (int x = 0; x < 37; ++x) {
            // The steps differ across and down, so shifted or swapped rows don't match. At 4 bits,
            // pixel (5, 1) gets (35 + 3) % 16 = 6.
            const int v = (x * 7 + y * 3) % colours;
            // The leftmost pixel takes the high bits of a byte. At 4 bits, x = 5 goes into the low
            // half of byte 2; at 1 bit, x = 10 sets 0x80 >> 2 = 0x20 in byte 1. The packed depths
            // OR their bits in, so they rely on allocimage handing out zeroed pixels.
            if (c.bitsPerPixel == 8)
                row[x] = uint8_t(v);
            else if (c.bitsPerPixel == 4)
                row[x / 2] |= uint8_t(x % 2 ? v : v << 4);
            else if (v)
                row[x / 8] |= uint8_t(0x80 >> (x % 8));
        }
    }
    const QString path = Path("saved.gif");
    const QByteArray name = path.toLocal8Bit();
    // Index 1 is passed in every mode; mode 0 must ignore it, as the check for -1 below shows.
    ASSERT_EQ(savegifex(name.constData(), &source.d, c.mode, 1), kOk);

    Image loaded;
    InfoRecordGif info{};
    ASSERT_EQ(Load(path, loaded, info), kOk);
    EXPECT_EQ(info.bitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(info.transparentIndex, c.mode == 0 ? -1 : 1);
    EXPECT_EQ(info.interlaced, c.mode == 3 ? 1 : 0);
    // The next comparison takes whole rows, padding included, so it needs equal strides.
    ASSERT_EQ(loaded.d.stride, source.d.stride);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(loaded.d.pixels), 23 * loaded.d.stride),
              QByteArray(reinterpret_cast<char*>(source.d.pixels), 23 * source.d.stride));
    EXPECT_TRUE(SameRgb(ImageRgb(source.d), ImageRgb(loaded.d), 37));

    // The colours must match even where the pixel has the transparent index.
    const auto peer = PeerRgb(path);
    ASSERT_TRUE(peer);
    EXPECT_TRUE(SameRgb(ImageRgb(source.d), *peer, 37));
}

INSTANTIATE_TEST_SUITE_P(DepthsAndModes, GifSave,
                         ::testing::Values(SaveCase{1, 0}, SaveCase{4, 0}, SaveCase{8, 0},
                                           SaveCase{8, 2}, SaveCase{4, 3}, SaveCase{8, 3}),
                         [](const auto& info) {
                             // Gives names such as bits8_mode3.
                             return "bits" + std::to_string(info.param.bitsPerPixel) + "_mode" +
                                    std::to_string(info.param.mode);
                         });

TEST_F(GifTest, SaveRefusesWhatAGifCannotHold) {
    const QByteArray name = Path("x.gif").toLocal8Bit();
    Image rgb;
    ASSERT_EQ(allocimage(&rgb.d, 8, 8, 24), kOk);
    // A GIF pixel is an index of at most 8 bits, so a 24-bit image has to be reduced before
    // saving.
    EXPECT_EQ(savegif(name.constData(), &rgb.d), kBadBitsPerPixel);
    Image paletted;
    ASSERT_EQ(allocimage(&paletted.d, 8, 8, 4), kOk);
    EXPECT_EQ(savegifex(name.constData(), &paletted.d, 1, 0), kBadImage); // no such mode
    // A 4-bit image has indices 0 to 15, so 16 is the first one out of range.
    EXPECT_EQ(savegifex(name.constData(), &paletted.d, 2, 16), kBadTransparentIndex);
    EXPECT_EQ(savegifex(name.constData(), &paletted.d, 3, -1), kBadTransparentIndex);
    // A side past the 16 bits of a GIF's sizes.
    for (const auto& [width, height] : {std::pair{65536, 1}, std::pair{1, 65536}}) {
        // 65535 is the largest side 16 bits can hold; 65536 would be stored as 0. Width and height
        // are tried separately, with the other side at 1 to keep the image small.
        Image large;
        ASSERT_EQ(allocimage(&large.d, width, height, 8), kOk);
        EXPECT_EQ(savegif(name.constData(), &large.d), kTooLarge) << width << "x" << height;
    }
    // The refusals so far all used this name, so none of them may have created the file.
    EXPECT_FALSE(QFile::exists(Path("x.gif")));
    ImageDescriptor empty{};
    EXPECT_EQ(savegif(name.constData(), &empty), kBadImage);
    // The image is one a GIF can hold, which leaves the missing folder as the only reason to fail.
    EXPECT_EQ(savegif(Path("no/folder/x.gif").toLocal8Bit().constData(), &paletted.d), kCantCreate);
}

// The picture is 70 x 46 at 8 bits. Each image differs from that in one respect only, the depth or
// one row of height, so each check is tested by itself.
TEST_F(GifTest, LoadRefusesAnImageOfAnotherSizeOrDepth) {
    const QString path = Path("a.gif");
    ASSERT_TRUE(MakeWithConvert({"rose:", "-colors", "256", path}));
    const QByteArray name = path.toLocal8Bit();
    Image wrongDepth;
    ASSERT_EQ(allocimage(&wrongDepth.d, 70, 46, 4), kOk);
    EXPECT_EQ(loadgif(name.constData(), &wrongDepth.d), kBadImage);
    Image wrongSize;
    ASSERT_EQ(allocimage(&wrongSize.d, 70, 47, 8), kOk);
    EXPECT_EQ(loadgif(name.constData(), &wrongSize.d), kBadImage);
    EXPECT_EQ(loadgif(Path("missing.gif").toLocal8Bit().constData(), &wrongSize.d), kCantOpen);
}

struct BadCase {
    const char* name;
    // Gets the bytes of a good 70 x 46 file and returns the broken ones.
    std::function<QByteArray(const QByteArray& good)> make;
    // What gifinfo must return; for a code other than kOk the test stops there and the load code
    // is not looked at.
    int32_t infoCode;
    int32_t loadCode; // when infoCode is kOk
};

class GifBadInput : public GifTest, public ::testing::WithParamInterface<BadCase> {};

// The image is allocated from what gifinfo reported, so a refusal by loadgif comes from the file's
// data and not from an image of the wrong shape.
TEST_P(GifBadInput, GivesTheDocumentedCode) {
    const BadCase& c = GetParam();
    const QString good = Path("good.gif");
    ASSERT_TRUE(MakeWithConvert({"rose:", "-colors", "256", good}));
    const QString path = Path("bad.gif");
    ASSERT_TRUE(WriteFileBytes(path, c.make(*ReadFileBytes(good))));
    const QByteArray name = path.toLocal8Bit();
    InfoRecordGif info{};
    ASSERT_EQ(gifinfo(name.constData(), &info), c.infoCode);
    if (c.infoCode != kOk)
        return;
    Image image;
    const int32_t alloc = allocimage(&image.d, info.width, info.height, info.bitsPerPixel);
    if (c.loadCode == kNoMemory) {
        EXPECT_EQ(alloc, kNoMemory);
        return;
    }
    ASSERT_EQ(alloc, kOk);
    EXPECT_EQ(loadgif(name.constData(), &image.d), c.loadCode);
}

// Sets a 16-bit little-endian field.
QByteArray With16(QByteArray bytes, qsizetype at, int value) {
    bytes[at] = char(value & 0xFF);
    bytes[at + 1] = char(value >> 8);
    return bytes;
}

// Damage ahead of the pixel data must be found by gifinfo, damage inside it by loadgif. A missing
// trailer and a zero screen size are tolerated, while a zero image width is not.
INSTANTIATE_TEST_SUITE_P(
    Cases, GifBadInput,
    ::testing::Values(
        BadCase{"empty", [](const QByteArray&) { return QByteArray(); }, kBadGif, 0},
        BadCase{"random_bytes", [](const QByteArray&) { return RandomBytes(2000, 11); }, kBadGif,
                0},
        BadCase{"signature_only", [](const QByteArray& g) { return g.left(6); }, kBadGif, 0},
        BadCase{"cut_in_screen", [](const QByteArray& g) { return g.left(10); }, kBadGif, 0},
        BadCase{"cut_in_colour_table", [](const QByteArray& g) { return g.left(300); }, kBadGif, 0},
        BadCase{"cut_in_image_descriptor",
                [](const QByteArray& g) { return g.left(FindParts(g)->imageDescriptor + 5); },
                kBadGif, 0},
        BadCase{"no_image",
                [](const QByteArray& g) {
                    // The semicolon is the GIF trailer byte 0x3B, so the file ends properly but
                    // holds no image.
                    return g.left(FindParts(g)->imageDescriptor) + QByteArray(";");
                },
                kBadGif, 0},
        // Pixel data that ends or breaks before the last row: no picture with a blank rest.
        BadCase{"cut_in_pixel_data",
                [](const QByteArray& g) { return g.left(FindParts(g)->imageData + 200); }, kOk,
                kBadGif},
        BadCase{"cut_before_the_last_row",
                [](const QByteArray& g) { return g.left(g.size() - 40); }, kOk, kBadGif},
        BadCase{"garbled_pixel_data",
                [](const QByteArray& g) {
                    // Skips the code size byte, so the decoder starts normally and meets the
                    // damage in the data blocks.
                    const qsizetype data = FindParts(g)->imageData + 1;
                    // As many random bytes as were cut off keep the file's length, so a check of
                    // size alone can't explain the refusal.
                    return g.left(data) + RandomBytes(int(g.size() - data), 5);
                },
                kOk, kBadGif},
        BadCase{"no_trailer", [](const QByteArray& g) { return g.left(g.size() - 1); }, kOk, kOk},
        BadCase{"zero_image_width",
                [](const QByteArray& g) { return With16(g, FindParts(g)->imageDescriptor + 5, 0); },
                kBadGif, 0},
        BadCase{"zero_screen_size",
                [](const QByteArray& g) { return With16(With16(g, 6, 0), 8, 0); }, kOk, kOk},
        // Sizes the data cannot pay for are refused before anything is allocated.
        BadCase{"huge_screen",
                [](const QByteArray& g) { return With16(With16(g, 6, 65535), 8, 65535); }, kBadGif,
                0},
        BadCase{"image_far_larger_than_its_data",
                [](const QByteArray& g) {
                    const qsizetype d = FindParts(g)->imageDescriptor;
                    // Width is at offset 5 and height at 7. This declares 600 million pixels; at
                    // about 2730 pixels a byte, the most LZW can give, that takes some 220,000
                    // bytes, far more than this small picture has.
                    return With16(With16(g, d + 5, 30000), d + 7, 20000);
                },
                kBadGif, 0},
        BadCase{"image_larger_than_its_data",
                [](const QByteArray& g) {
                    const qsizetype d = FindParts(g)->imageDescriptor;
                    // 60,000 pixels could fit in some 22 bytes of flat data, so the size is
                    // believable to gifinfo; only decoding shows that the data ends after the
                    // original 3,220 pixels.
                    return With16(With16(g, d + 5, 300), d + 7, 200);
                },
                kOk, kBadGif}),
    [](const auto& info) { return std::string(info.param.name); });

// A 1 x 1 two-colour file of a few dozen bytes, its screen or first image moved or grown so
// that it declares billions of pixels (512 MiB at 1 bit).
TEST_F(GifTest, TinyFileDeclaringAHugeScreenIsInvalid) {
    const QString source = Path("dot.gif");
    ASSERT_TRUE(MakeWithConvert({"-size", "1x1", "xc:red", "-colors", "2", source}));
    const QByteArray dot = *ReadFileBytes(source);
    // In the descriptor, left is at offset 1 and top at 3, so the first case moves the image and
    // keeps it 1 x 1; the second changes the screen size at bytes 6 and 8.
    const qsizetype d = FindParts(dot)->imageDescriptor;
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"image_far_outside_the_screen", With16(With16(dot, d + 1, 65535), d + 3, 65535)},
        {"huge_screen", With16(With16(dot, 6, 65535), 8, 65535)},
    };
    // Makes sure the files are as tiny as the test means them to be.
    ASSERT_LT(dot.size(), 100);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path(QString(c.name) + ".gif");
        ASSERT_TRUE(WriteFileBytes(path, c.bytes));
        InfoRecordGif info{};
        // The refusal has to come from gifinfo, because its sizes are what a caller allocates
        // from.
        EXPECT_EQ(gifinfo(path.toLocal8Bit().constData(), &info), kBadGif);
    }
}

// However flat, files that ImageMagick and Pillow write load: an LZW stream gives at most
// some 2730 pixels a byte, these about 1450.
TEST_F(GifTest, FlatLargeFilesStillLoad) {
    const QString magick = Path("magick.gif");
    ASSERT_TRUE(MakeWithConvert({"-size", "4000x4000", "xc:#808080", magick}));
    QStringList paths{magick};
    const QString pillow = Path("pillow.gif");
    // Pillow is optional here: without it, the ImageMagick file is still tested.
    if (HavePeer("pillow") &&
        MakeWithPillow(QString("Image.new('P', (4000, 4000), 3).save('%1')").arg(pillow)))
        paths << pillow;
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        Image image;
        InfoRecordGif info{};
        ASSERT_EQ(Load(path, image, info), kOk);
        EXPECT_EQ(info.width, 4000);
        EXPECT_EQ(info.height, 4000);
        const QByteArray rgb = ImageRgb(image.d);
        // The picture is one flat colour, so the last pixel equals the first only if decoding got
        // to the end.
        EXPECT_EQ(rgb.right(3), rgb.left(3));
    }
}

TEST_F(GifTest, BmpNamedGifIsInvalid) {
    const QString path = Path("picture.gif");
    // The BMP3: prefix sets the format whatever the extension, so the contents contradict the
    // name.
    ASSERT_TRUE(MakeWithConvert({"rose:", "BMP3:" + path}));
    const QByteArray name = path.toLocal8Bit();
    InfoRecordGif info{};
    EXPECT_EQ(gifinfo(name.constData(), &info), kBadGif);
    Image image;
    // The image would suit the picture as a 24-bit one, so the refusal is about the file's format.
    ASSERT_EQ(allocimage(&image.d, 70, 46, 24), kOk);
    EXPECT_EQ(loadgif(name.constData(), &image.d), kBadGif);
}

} // namespace

namespace {

// A 3 x 1 GIF of four colours whose pixel data is two bytes: 3-bit codes, first in the low
// bits (clear is 4, end 5, the first code defined 6).
QByteArray ThreePixelGif(std::initializer_list<int> codes) {
    uint32_t bits = 0;
    int shift = 0;
    for (const int code : codes) {
        // Each code goes above the ones before it: {4, 0, 6, 5} gives 4 + (6 << 6) + (5 << 9) =
        // 0x0B84, written as 84 0B. Two bytes hold at most five codes.
        bits |= uint32_t(code) << shift;
        shift += 3;
    }
    QByteArray gif("GIF89a");
    // Screen 3 x 1 with a table of four colours; the colours; the image at 0, 0, 3 x 1 without
    // a table of its own; the code size 2; one block of two bytes.
    gif += QByteArray::fromHex("03000100810000"
                               "000000ff000000ff000000ff"
                               "2c000000000300010000"
                               "02"
                               "02");
    gif += char(bits & 0xFF);
    gif += char((bits >> 8) & 0xFF);
    // The zero length that ends the data blocks, then the trailer.
    gif += QByteArray::fromHex("003b");
    return gif;
}

// Codes giflib would turn into made-up pixels are refused; the well-formed stream loads.
TEST(GifLzw, CodesThatNameNoStringAreRefused) {
    // After the clear and pixel 0, code 6 is the string being defined: the previous string plus
    // its own first pixel, so two more zeros and three pixels in all. Code 7 isn't defined at that
    // point, and 6 right after the clear has no previous string to build on.
    const struct {
        const char* name;
        // The lists point to arrays that live as long as the array of cases itself, so a case must
        // not be copied out and kept longer.
        std::initializer_list<int> codes;
        int32_t code;
    } cases[] = {
        {"pixel then the code being defined", {4, 0, 6, 5}, kOk},
        {"a code past the table", {4, 0, 7, 5}, kBadGif},
        {"a string code before any pixel", {4, 6, 5}, kBadGif},
        {"the end before the last pixel", {4, 0, 5}, kBadGif},
    };
    // A code size below the format's least.
    QByteArray smallCodes = ThreePixelGif({4, 0, 6, 5});
    // Counted from the end, the file closes with the code size, the block length, two data bytes,
    // the zero and the trailer, so the code size is sixth from last.
    smallCodes[smallCodes.size() - 6] = 1;
    EXPECT_EQ(LoadBytesLikeEngine(gifinfo, loadgif, "small.gif", smallCodes), kBadGif);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("lzw.gif");
        ASSERT_TRUE(WriteFileBytes(path, ThreePixelGif(c.codes)));
        OwnedImage image;
        ASSERT_EQ(LoadLikeEngine(gifinfo, loadgif, path, image), c.code);
        if (c.code != kOk)
            continue;
        const uint8_t* row = image.image.pixels;
        EXPECT_EQ(image.image.bitsPerPixel, 4); // four colours: 4 bits, two pixels a byte
        EXPECT_EQ(row[0], 0x00);
        // The third pixel is in the high half of the second byte; the low half belongs to no pixel
        // and is masked off.
        EXPECT_EQ(row[1] & 0xF0, 0x00);
    }
}

} // namespace
