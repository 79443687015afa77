// GIF reading and writing against ImageMagick.

#include "image/lib/imglib.h"
#include "image/lib/pixels.h"
#include "tests/image/reference.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <vector>

using namespace vimo::testing;
using namespace imglib;

namespace {

// Frees the descriptor when the scope ends, so a test that an ASSERT leaves early still gives back
// its pixels.
struct Image {
    ImageDescriptor d;
    ~Image() { freeimage(&d); }
};

// Where the parts of a single-image GIF lie.
struct GifParts {
    // The signature takes 6 bytes and the screen descriptor 7, so the table, if there is one,
    // starts at byte 13.
    qsizetype globalTable = 13; // first byte of the global table
    // Stays 0 when the file has no global table; both functions that move or drop the table then
    // return an empty array.
    qsizetype globalTableBytes = 0;
    // The -1 values are placeholders: FindParts returns nullopt rather than hand out a result in
    // which they are still set.
    qsizetype imageDescriptor = -1; // the 0x2C byte
    qsizetype imageData = -1;       // the LZW code size byte (no local table in our inputs)
};

// Walks the file from its header over the global table and the extensions to the first image.
// Gives nullopt for a file shorter than its header, one whose next block is not an image, and an
// image with a table of its own, since the offsets would not fit such a file.
std::optional<GifParts> FindParts(const QByteArray& gif) {
    GifParts parts;
    if (gif.size() < 13)
        return std::nullopt;
    // The flags byte of the screen descriptor: the top bit says that a global table follows, the
    // low three bits give its size.
    const uint8_t flags = uint8_t(gif[10]);
    // A size field n stands for 2 << n entries of three bytes: 0 gives 2 entries or 6 bytes, 7
    // gives 256 entries or 768 bytes.
    if (flags & 0x80)
        parts.globalTableBytes = 3 * (qsizetype{2} << (flags & 7));
    qsizetype at = parts.globalTable + parts.globalTableBytes;
    // An extension with one block of four bytes, 21 F9 04 a b c d 00, is passed as 2 + 5 + 1 = 8
    // bytes. In a file cut short `at` runs past the end, which ends both loops and makes the check
    // below fail.
    while (at < gif.size() && uint8_t(gif[at]) == 0x21) { // extensions: 21 label blocks... 00
        at += 2;
        while (at < gif.size() && gif[at] != 0)
            at += 1 + uint8_t(gif[at]);
        ++at;
    }
    // The descriptor is 10 bytes with its flags in the last one. A set top bit there means a local
    // table between the descriptor and the data, so at + 10 would no longer be the code size byte.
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
    const QByteArray table = gif.mid(parts->globalTable, parts->globalTableBytes);
    QByteArray out = gif;
    // Each byte is inverted in place, so the global table keeps its length and the offsets in
    // `parts` still hold for the steps below.
    for (qsizetype i = 0; i < table.size(); ++i)
        out[parts->globalTable + i] = char(~uint8_t(table[i]));
    // Both flags bytes hold the table size in their low three bits, so the global size is carried
    // over as it is; 0x80 announces the local table.
    out[parts->imageDescriptor + 9] =
        char(uint8_t(out[parts->imageDescriptor + 9]) | 0x80 | (uint8_t(gif[10]) & 7));
    // A local table belongs directly behind the descriptor, which is where the image data started;
    // the data moves back by the table's length.
    out.insert(parts->imageData, table);
    return out;
}

// Drops the global colour table: the file then has no table at all.
QByteArray WithoutTable(const QByteArray& gif) {
    const auto parts = FindParts(gif);
    if (!parts || parts->globalTableBytes == 0)
        return {};
    QByteArray out = gif;
    // The flag has to go together with the bytes: with 0x80 left set, a reader would take the
    // blocks that follow for colours.
    out[10] = char(uint8_t(gif[10]) & 0x7F);
    out.remove(parts->globalTable, parts->globalTableBytes);
    return out;
}

// Base of the tests that make their inputs with ImageMagick. The tests on hand-made GIFs further
// down do not use it and so run without ImageMagick.
class GifTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test's body from running, so the bodies can take the peer
        // as given.
        if (!HavePeer("convert"))
            GTEST_SKIP() << "ImageMagick's convert is not installed";
        ASSERT_TRUE(dir.isValid());
    }
    QString Path(const QString& name) const { return dir.filePath(name); }

    // Runs gifinfo and loadgif through the shared helper. After kOk `info` describes the file, and
    // `image` owns the pixels and frees them.
    static int32_t Load(const QString& path, Image& image, InfoRecordGif& info) {
        return LoadLikeEngine(gifinfo, loadgif, path, image.d, &info);
    }

    // Each test gets a fixture object of its own, so names such as original.gif can be used again
    // without one test seeing another's file.
    QTemporaryDir dir;
};

struct DecodeCase {
    const char* name;
    QStringList convertArguments;                       // the output file is appended
    std::function<QByteArray(const QByteArray&)> patch; // applied to the file, may be null
    // The depth gifinfo has to report. There is no 2-bit result: a table of 2 colours gives 1, one
    // of 4 to 16 gives 4, a larger one 8.
    int bitsPerPixel;
    int imageCount;
    int interlaced;
    // Compared only with whether gifinfo names an index, because the peer that writes the file
    // picks which one.
    bool transparent;
};

class GifDecode : public GifTest, public ::testing::WithParamInterface<DecodeCase> {};

// Makes a GIF with the peer, patches it if the case asks for that, and compares our picture with
// the peer's, colour by colour. Comparing colours rather than indices leaves the order of the
// palette open.
TEST_P(GifDecode, MatchesPeerDecodeOfTheFirstImage) {
    const DecodeCase& c = GetParam();
    const QString original = Path("original.gif");
    ASSERT_TRUE(MakeWithConvert(c.convertArguments + QStringList{original}));
    QString path = original;
    if (c.patch) {
        path = Path("patched.gif");
        const QByteArray patched = c.patch(*ReadFileBytes(original));
        // The patch functions return an empty array when they find no global table to work on.
        // Stopping here names that cause instead of a later load error.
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
    // A patch moves the colour table and leaves the picture alone, so the unpatched file is still
    // the right reference.
    const auto expected = PeerDecode(original); // the peer reads the unpatched file
    ASSERT_TRUE(expected);
    // The sizes are checked first, since the pixel comparison below takes a single width for both
    // buffers.
    ASSERT_EQ(expected->width, info.width);
    ASSERT_EQ(expected->height, info.height);
    EXPECT_TRUE(SameRgb(expected->rgb, ImageRgb(image.d), info.width));
}

// The last argument turns a case's name into the end of the test's name, so names have to be
// unique and made of letters, digits and underscores. The case of 100 colours expects 8 bits
// because 100 indices do not fit in 4.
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
            // At 8 bits a pixel is one byte, and rows start `stride` bytes apart, which can be
            // more than the width. The RGB buffer has no such gap, hence y * width + x there.
            const uint8_t index = withTable.d.pixels[y * withTable.d.stride + x];
            ASSERT_EQ(uint8_t(gray[(y * info.width + x) * 3]), index) << x << "," << y;
        }
    }
}

// The 20 x 10 image lies at 5, 7 and so covers columns 5 to 24 and rows 7 to 16. Two opposite
// corners are checked for red, and the pixels just left, right and below for the fill, so a shift
// by one pixel shows.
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
    // Taken from the loaded palette and not written out as a colour, because the peer decides what
    // entry 0 holds.
    const Rgb fill = image.d.palette[0]; // no transparency: the screen's background index 0
    EXPECT_EQ(pixel(5, 7), std::tuple(uint8_t(255), uint8_t(0), uint8_t(0)));
    EXPECT_EQ(pixel(24, 16), std::tuple(uint8_t(255), uint8_t(0), uint8_t(0)));
    EXPECT_EQ(pixel(4, 7), std::tuple(fill.red, fill.green, fill.blue));
    EXPECT_EQ(pixel(25, 16), std::tuple(fill.red, fill.green, fill.blue));
    EXPECT_EQ(pixel(24, 17), std::tuple(fill.red, fill.green, fill.blue));
}

// Our files decoded by ImageMagick and by us.
struct SaveCase {
    // 1, 4 or 8; the test packs its pixels by this value.
    int bitsPerPixel;
    // As the tests below show, 0 stores no transparent index, 2 stores one, 3 stores one and
    // interlaces the rows, and 1 is refused.
    int mode;
};

class GifSave : public GifTest, public ::testing::WithParamInterface<SaveCase> {};

// Writes a picture that uses the whole palette, then reads it back twice: with our loader, where
// the indices must match byte for byte, and with the peer, where the colours must match.
TEST_P(GifSave, PeerAndWeReadBackWhatWeWrote) {
    const SaveCase& c = GetParam();
    Image source;
    ASSERT_EQ(allocimage(&source.d, 37, 23, c.bitsPerPixel), kOk);
    const int colours = 1 << c.bitsPerPixel;
    // 255 - i alone makes every entry a different colour, so a swapped index cannot pass the
    // colour comparisons.
    for (int i = 0; i < colours; ++i)
        source.d.palette[i] = Rgb{uint8_t(i * 97), uint8_t(255 - i), uint8_t(i * 13)};
    for (int y = 0; y < 23; ++y) {
        uint8_t* row = source.d.pixels + y * source.d.stride;
        for (int x = 0; x < 37; ++x) {
            // The steps 7 and 3 make neighbours differ both along a row and between rows, so a
            // shifted row or column is noticed.
            const int v = (x * 7 + y * 3) % colours;
            // Packed pixels go from the high bits to the low ones. At 4 bits the first row has v =
            // 14 at x = 2 and v = 5 at x = 3, which together make byte 1 equal to 0xE5. The packed
            // depths OR their bits in, so they count on allocimage giving zeroed rows.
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
    // Index 1 is passed in every mode, and the check below expects -1 for mode 0, so that mode has
    // to ignore the argument.
    ASSERT_EQ(savegifex(name.constData(), &source.d, c.mode, 1), kOk);

    Image loaded;
    InfoRecordGif info{};
    ASSERT_EQ(Load(path, loaded, info), kOk);
    EXPECT_EQ(info.bitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(info.transparentIndex, c.mode == 0 ? -1 : 1);
    EXPECT_EQ(info.interlaced, c.mode == 3 ? 1 : 0);
    // The byte comparison that follows runs over whole rows with their padding, which makes sense
    // only if both strides are equal.
    ASSERT_EQ(loaded.d.stride, source.d.stride);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(loaded.d.pixels), 23 * loaded.d.stride),
              QByteArray(reinterpret_cast<char*>(source.d.pixels), 23 * source.d.stride));
    EXPECT_TRUE(SameRgb(ImageRgb(source.d), ImageRgb(loaded.d), 37));

    // A mistake made alike by our writer and our reader would cancel out above; the peer's decode
    // is what uncovers it.
    const auto peer = PeerRgb(path);
    ASSERT_TRUE(peer);
    EXPECT_TRUE(SameRgb(ImageRgb(source.d), *peer, 37));
}

INSTANTIATE_TEST_SUITE_P(DepthsAndModes, GifSave,
                         ::testing::Values(SaveCase{1, 0}, SaveCase{4, 0}, SaveCase{8, 0},
                                           SaveCase{8, 2}, SaveCase{4, 3}, SaveCase{8, 3}),
                         [](const auto& info) {
                             // SaveCase{4, 3} becomes bits4_mode3; no two cases share a pair, so
                             // the names stay unique.
                             return "bits" + std::to_string(info.param.bitsPerPixel) + "_mode" +
                                    std::to_string(info.param.mode);
                         });

// Checks the code for each refusal. The wrong arguments all use the same file name, so one look at
// the disk afterwards covers them together.
TEST_F(GifTest, SaveRefusesWhatAGifCannotHold) {
    const QByteArray name = Path("x.gif").toLocal8Bit();
    Image rgb;
    ASSERT_EQ(allocimage(&rgb.d, 8, 8, 24), kOk);
    EXPECT_EQ(savegif(name.constData(), &rgb.d), kBadBitsPerPixel);
    Image paletted;
    ASSERT_EQ(allocimage(&paletted.d, 8, 8, 4), kOk);
    EXPECT_EQ(savegifex(name.constData(), &paletted.d, 1, 0), kBadImage); // no such mode
    // Four bits hold the indices 0 to 15, so 16 is the first one out of range. The next line does
    // the same below 0.
    EXPECT_EQ(savegifex(name.constData(), &paletted.d, 2, 16), kBadTransparentIndex);
    EXPECT_EQ(savegifex(name.constData(), &paletted.d, 3, -1), kBadTransparentIndex);
    // A side past the 16 bits of a GIF's sizes.
    for (const auto& [width, height] : {std::pair{65536, 1}, std::pair{1, 65536}}) {
        // Declared inside the loop so that each picture is freed before the next is made. 65535 is
        // the largest side 16 bits hold, and 65536 in either direction has to be refused.
        Image large;
        ASSERT_EQ(allocimage(&large.d, width, height, 8), kOk);
        EXPECT_EQ(savegif(name.constData(), &large.d), kTooLarge) << width << "x" << height;
    }
    // A refused save must not leave a file behind, not even an empty one.
    EXPECT_FALSE(QFile::exists(Path("x.gif")));
    ImageDescriptor empty{};
    EXPECT_EQ(savegif(name.constData(), &empty), kBadImage);
    // This descriptor has a depth a GIF can hold, so the missing folder is the only thing left to
    // refuse.
    EXPECT_EQ(savegif(Path("no/folder/x.gif").toLocal8Bit().constData(), &paletted.d), kCantCreate);
}

// The peer's built-in rose picture is 70 x 46 and loads at 8 bits. Each descriptor is wrong in one
// respect only: the first in its depth, the second by a single extra row.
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
    // Gets the bytes of a well-formed file and returns the damaged ones; a case that needs no good
    // file ignores the argument.
    std::function<QByteArray(const QByteArray& good)> make;
    // What gifinfo has to return. With any code but kOk the test ends there and loadCode is not
    // looked at.
    int32_t infoCode;
    int32_t loadCode; // when infoCode is kOk
};

class GifBadInput : public GifTest, public ::testing::WithParamInterface<BadCase> {};

// Damages a good file and checks at which of the two steps it is refused: when its sizes are read,
// or when its pixels are decoded.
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
    // The image is made from what gifinfo reported, because loadgif answers another size or depth
    // with kBadImage, which would hide the code the case is about.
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
    // The low byte goes first: 300 is 0x012C and is stored as 2C 01. The array is taken by value
    // and returned, so calls can be nested to set several fields.
    bytes[at] = char(value & 0xFF);
    bytes[at + 1] = char(value >> 8);
    return bytes;
}

// The numbers of bytes kept decide which part is cut: 6 end behind the signature, 10 lie inside
// the 13-byte header, and 300 lie inside a table of 256 colours, which runs from byte 13 to byte
// 780.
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
                    // The semicolon is 0x3B, the GIF trailer: the file ends properly, it just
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
                    // The + 1 keeps the code size byte, so the noise starts at the length of the
                    // first sub-block and the header still reads as valid.
                    const qsizetype data = FindParts(g)->imageData + 1;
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
                    // From the 0x2C byte on, the left edge is at 1, the top at 3, the width at 5
                    // and the height at 7. This case declares 600 million pixels, which gifinfo
                    // already has to refuse.
                    const qsizetype d = FindParts(g)->imageDescriptor;
                    return With16(With16(g, d + 5, 30000), d + 7, 20000);
                },
                kBadGif, 0},
        BadCase{"image_larger_than_its_data",
                [](const QByteArray& g) {
                    // 300 x 200 are 60,000 pixels against the 3,220 the data was written for. That
                    // is modest enough to pass gifinfo, so the refusal has to come from the
                    // decoder when the codes run out.
                    const qsizetype d = FindParts(g)->imageDescriptor;
                    return With16(With16(g, d + 5, 300), d + 7, 200);
                },
                kOk, kBadGif}),
    [](const auto& info) { return std::string(info.param.name); });

// A 1 x 1 two-colour file of a few dozen bytes, its screen or first image moved or grown so
// that it declares billions of pixels (512 MiB at 1 bit).
TEST_F(GifTest, TinyFileDeclaringAHugeScreenIsInvalid) {
    // Each case must be refused by gifinfo itself, before a caller would allocate anything from
    // the sizes it reports.
    const QString source = Path("dot.gif");
    ASSERT_TRUE(MakeWithConvert({"-size", "1x1", "xc:red", "-colors", "2", source}));
    const QByteArray dot = *ReadFileBytes(source);
    const qsizetype d = FindParts(dot)->imageDescriptor;
    // With its corner at 65535, 65535 the 1 x 1 image ends at 65536 in both directions: 65536 x
    // 65536 pixels at 8 a byte are the 512 MiB named above.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"image_far_outside_the_screen", With16(With16(dot, d + 1, 65535), d + 3, 65535)},
        {"huge_screen", With16(With16(dot, 6, 65535), 8, 65535)},
    };
    // Guards the premise of the test: should the peer write a larger file, the cases would no
    // longer show a tiny one.
    ASSERT_LT(dot.size(), 100);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path(QString(c.name) + ".gif");
        ASSERT_TRUE(WriteFileBytes(path, c.bytes));
        InfoRecordGif info{};
        EXPECT_EQ(gifinfo(path.toLocal8Bit().constData(), &info), kBadGif);
    }
}

// However flat, files that ImageMagick and Pillow write load: an LZW stream gives at most
// some 2730 pixels a byte, these about 1450.
TEST_F(GifTest, FlatLargeFilesStillLoad) {
    // The counterpart to the refusals above: a limit on pixels per byte must leave room for real
    // files. A code of 12 bits, 1.5 bytes, stands for at most some 4096 pixels, and 4096 / 1.5
    // gives the 2730; at 1450 a byte these 16 million pixels take about 11 KB.
    const QString magick = Path("magick.gif");
    ASSERT_TRUE(MakeWithConvert({"-size", "4000x4000", "xc:#808080", magick}));
    QStringList paths{magick};
    const QString pillow = Path("pillow.gif");
    // Pillow is optional here. Without it, or if it fails to write the file, the test goes on with
    // ImageMagick's file alone.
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
        // The picture has one colour, so a last pixel equal to the first shows that decoding got
        // to the end with the right index.
        EXPECT_EQ(rgb.right(3), rgb.left(3));
    }
}

TEST_F(GifTest, BmpNamedGifIsInvalid) {
    const QString path = Path("picture.gif");
    // The BMP3: prefix sets the format whatever the file's ending says, so the contents contradict
    // the name.
    ASSERT_TRUE(MakeWithConvert({"rose:", "BMP3:" + path}));
    const QByteArray name = path.toLocal8Bit();
    InfoRecordGif info{};
    EXPECT_EQ(gifinfo(name.constData(), &info), kBadGif);
    Image image;
    // The size is that of the picture in the BMP, and the expected code still blames the file and
    // not the descriptor.
    ASSERT_EQ(allocimage(&image.d, 70, 46, 24), kOk);
    EXPECT_EQ(loadgif(name.constData(), &image.d), kBadGif);
}

} // namespace

namespace {

// A 3 x 1 GIF of four colours whose pixel data is two bytes: 3-bit codes, first in the low
// bits (clear is 4, end 5, the first code defined 6).
QByteArray ThreePixelGif(std::initializer_list<int> codes) {
    // Codes are stacked from bit 0 upwards: 4, 0, 6, 5 give 4 + 0 + 6 * 64 + 5 * 512 = 2948 =
    // 0x0B84, written as 84 0B. Two bytes have room for five codes at most.
    uint32_t bits = 0;
    int shift = 0;
    for (const int code : codes) {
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
    // A block of length 0 ends the pixel data, and 3B ends the file.
    gif += QByteArray::fromHex("003b");
    return gif;
}

// Codes giflib would turn into made-up pixels are refused; the well-formed stream loads.
TEST(GifLzw, CodesThatNameNoStringAreRefused) {
    // In the good stream 0 gives one pixel, and 6, the entry just being defined, means the last
    // string plus its own first pixel, 0 0, which makes three. 7 is one past that entry; 6
    // straight after the clear has no last string to build on; and 0 alone leaves two pixels
    // missing.
    const struct {
        const char* name;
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
    // Counted from the end: trailer, block end, two data bytes, block length, and then, sixth, the
    // code size.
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
        // Pixels 0 and 1 share the first byte, and pixel 2 is the high half of the second. The low
        // half lies past the width of 3, so it is masked out of the check.
        const uint8_t* row = image.image.pixels;
        EXPECT_EQ(image.image.bitsPerPixel, 4); // four colours: 4 bits, two pixels a byte
        EXPECT_EQ(row[0], 0x00);
        EXPECT_EQ(row[1] & 0xF0, 0x00);
    }
}

} // namespace

namespace {

// A hand-made GIF of one image: where it lies on its screen and how its lines are stored.
struct Placement {
    const char* name;
    int screenWidth;
    int screenHeight;
    // The image has to lie inside the screen, because HoldsPlaced expects the loaded picture to
    // have exactly the screen's size.
    int left;
    int top;
    int width;
    int height;
    bool interlaced;
    int background;  // the screen's background index: the fill around the image
    int extraPixels; // pixels coded past the image's last one
};

// LZW codes of code size 2 (pixels 0 to 3), first bit lowest, as a GIF holds them: a clear
// first, the end code last. Each code has the width the decoder reads it with (its table
// grows one code behind ours). When the table is full, a clear starts a new one, or, without
// clearWhenFull, the codes go on over the full table.
QByteArray EncodeLzw(const std::vector<uint8_t>& pixels, bool clearWhenFull) {
    QByteArray out;
    uint32_t buffer = 0;
    int count = 0;
    // These follow the reader and not the encoder: codes start one bit wider than the code size of
    // 2, and 4 and 5 are taken by clear and end, so the first free entry is 6.
    int readBits = 3; // the decoder's state
    int readNext = 6;
    bool readAny = false;
    // Appends a code at the width the reader has at that moment and only then updates the reader's
    // state. The other order would write a code one bit too wide whenever the width grows.
    const auto put = [&](int code) {
        buffer |= uint32_t(code) << count;
        count += readBits;
        while (count >= 8) {
            out += char(buffer & 0xFF);
            buffer >>= 8;
            count -= 8;
        }
        if (code == 4) {
            readBits = 3;
            readNext = 6;
            readAny = false;
            return;
        }
        // The first code after a clear defines no entry, each later one does. The third code takes
        // readNext to 8, which needs 4 bits, so the fourth is the first one written with 4. At
        // 4096 entries counting stops and the width stays at 12.
        if (readAny && readNext < 4096 && ++readNext == (1 << readBits) && readBits < 12)
            ++readBits;
        readAny = true;
    };
    // Maps a known string, given by its code, and the pixel after it to the code of the longer
    // string.
    std::map<std::pair<int, int>, int> table;
    int next = 6;
    put(4);
    // The code of the string matched so far. It starts at -1 because 0 is a valid code.
    int prefix = -1;
    for (const uint8_t pixel : pixels) {
        if (prefix < 0) {
            prefix = pixel;
            continue;
        }
        const auto found = table.find({prefix, pixel});
        if (found != table.end()) {
            prefix = found->second;
            continue;
        }
        // The known string ends here: its code goes out, and the string with the new pixel becomes
        // an entry. Three pixels 0 0 0 first put 0 and define 6, then match 6, so the stream is 4,
        // 0, 6, 5.
        put(prefix);
        if (next < 4096) {
            table[{prefix, pixel}] = next++;
        } else if (clearWhenFull) {
            // The clear goes out at the old width, and the reader's state starts over inside put;
            // the encoder's table has to be emptied with it or the two would disagree. The pending
            // pixel survives, since a single pixel is its own code in any table.
            put(4);
            table.clear();
            next = 6;
        }
        prefix = pixel;
    }
    // Sends the string still pending; with no pixels at all there is none, and the stream is just
    // clear and end.
    if (prefix >= 0)
        put(prefix);
    put(5);
    // Up to 7 bits can be left; they go out as a last byte whose unused high bits are 0.
    if (count > 0)
        out += char(buffer & 0xFF);
    return out;
}

// The file: a global table of `colours` entries (4 load at 4 bits, 256 at 8), the image
// without a table of its own, code size 2 and `codes` in sub-blocks.
QByteArray MakeGif(const Placement& p, int colours, const QByteArray& codes) {
    const auto le16 = [](int v) {
        const char bytes[] = {char(v & 0xFF), char(v >> 8)};
        return QByteArray(bytes, 2);
    };
    // The size field n means 2 << n entries, so 1 stands for 4 and 7 for 256. `colours` has to be
    // one of these two, or the header and the table written below would not agree.
    const int sizeBits = colours == 4 ? 1 : 7;
    QByteArray gif("GIF89a");
    gif += le16(p.screenWidth) + le16(p.screenHeight);
    // Gives 0x91 for 4 colours and 0xF7 for 256: the table flag, the colour resolution and the
    // table size.
    gif += char(0x80 | (sizeBits << 4) | sizeBits);
    gif += char(p.background);
    gif += char(0);
    for (int i = 0; i < colours; ++i) {
        const char colour[] = {char(i), char(255 - i), char((i * 37) & 0xFF)};
        gif += QByteArray(colour, 3);
    }
    gif += char(0x2C) + le16(p.left) + le16(p.top) + le16(p.width) + le16(p.height);
    gif += char(p.interlaced ? 0x40 : 0);
    // Stays 2 for 256 colours as well: the pixels only run from 0 to 3, so one code stream serves
    // both depths and only the table differs.
    gif += char(2);
    // The length of a sub-block is a single byte, so a block holds 255 bytes at most: 600 bytes of
    // codes become blocks of 255, 255 and 90.
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        gif += char(block.size()) + block;
    }
    gif += char(0);
    gif += char(0x3B);
    return gif;
}

// The image's pixels, row by row: rows of long runs (strings longer than 16 pixels) between
// rows of noise (a table that fills up).
std::vector<uint8_t> MakePixels(const Placement& p, uint32_t seed) {
    // A fixed seed gives the same picture in every run, so a failure can be repeated. All values
    // stay below 4, the limit of code size 2.
    std::mt19937 random(seed);
    std::vector<uint8_t> pixels(size_t(p.width) * p.height);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            pixels[size_t(y) * p.width + x] =
                y % 3 == 1 ? uint8_t((x / 23 + y) % 4) : uint8_t(random() % 4);
    return pixels;
}

// The rows in the order the file stores them, and the pixels past the image.
std::vector<uint8_t> StoredOrder(const Placement& p, const std::vector<uint8_t>& pixels) {
    std::vector<int> rows;
    if (p.interlaced) {
        // The four passes of a GIF's interlacing. Five rows are stored as 0, 4, 2, 1, 3; with
        // three rows the second pass is empty and the order is 0, 2, 1.
        for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
            for (int y = start; y < p.height; y += step)
                rows.push_back(y);
    } else {
        for (int y = 0; y < p.height; ++y)
            rows.push_back(y);
    }
    std::vector<uint8_t> stored;
    for (const int y : rows)
        stored.insert(stored.end(), pixels.begin() + qsizetype(y) * p.width,
                      pixels.begin() + qsizetype(y + 1) * p.width);
    // These are coded like any other pixel, ahead of the end code, so the decoder really meets
    // them and has to drop them.
    for (int i = 0; i < p.extraPixels; ++i)
        stored.push_back(uint8_t(i % 4));
    return stored;
}

int32_t LoadGifBytes(const QByteArray& bytes, OwnedImage& image) {
    QTemporaryDir dir;
    const QString path = dir.filePath("hand.gif");
    // The tests expect kOk or kBadGif, so this code makes them fail when the file could not be
    // written, and does not pass as a refusal.
    if (!WriteFileBytes(path, bytes))
        return kBadImage;
    return LoadLikeEngine(gifinfo, loadgif, path, image);
}

// The screen's indices as `pixels` placed on the filled screen give them.
::testing::AssertionResult HoldsPlaced(const ImageDescriptor& image, const Placement& p,
                                       const std::vector<uint8_t>& pixels) {
    // Compared first, because the loops take their bounds from the image while the expected values
    // come from the placement.
    if (image.width != p.screenWidth || image.height != p.screenHeight)
        return ::testing::AssertionFailure() << "size " << image.width << "x" << image.height;
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* row = px::Row(image, y);
        for (int x = 0; x < image.width; ++x) {
            const bool inside =
                x >= p.left && x < p.left + p.width && y >= p.top && y < p.top + p.height;
            // Inside the image the position is counted from its own corner; everywhere else the
            // background index has to show.
            const int wanted =
                inside ? pixels[size_t(y - p.top) * p.width + (x - p.left)] : p.background;
            const int index = px::GetIndex(row, x, image.bitsPerPixel);
            if (index != wanted)
                return ::testing::AssertionFailure()
                       << image.bitsPerPixel << " bits: " << index << " at " << x << "," << y
                       << ", not " << wanted;
        }
        // The row's padding stays 0 at 8 bits, as allocimage gave it.
        for (int x = image.width; image.bitsPerPixel == 8 && x < image.stride; ++x)
            if (row[x] != 0)
                return ::testing::AssertionFailure()
                       << "padding " << int(row[x]) << " in row " << y;
    }
    return ::testing::AssertionSuccess();
}

// GifDepthsDamaged picks entries 2, 6 and 9 by position, so new ones belong at the end. Background
// indices have to stay below 4 to exist in the smaller table too. The odd widths leave the last
// byte of a 4-bit row half used.
const Placement kPlacements[] = {
    {"whole_screen", 64, 40, 0, 0, 64, 40, false, 0, 0},
    {"odd_width", 67, 23, 0, 0, 67, 23, false, 0, 0},
    {"interlaced", 67, 37, 0, 0, 67, 37, true, 0, 0},
    {"interlaced_three_rows", 9, 3, 0, 0, 9, 3, true, 0, 0},
    {"interlaced_five_rows", 8, 5, 0, 0, 8, 5, true, 0, 0},
    {"on_a_larger_screen", 90, 60, 7, 5, 61, 33, false, 3, 0},
    {"interlaced_on_a_larger_screen", 90, 60, 13, 11, 50, 41, true, 2, 0},
    {"below_a_band_of_fill", 64, 50, 0, 9, 64, 41, false, 1, 0},
    {"one_column", 1, 50, 0, 0, 1, 50, false, 0, 0},
    {"fills_the_table", 300, 200, 0, 0, 300, 200, false, 0, 0},
    {"pixels_past_the_last_are_dropped", 31, 7, 0, 0, 31, 7, false, 0, 45},
};

class GifDepths : public ::testing::TestWithParam<Placement> {};

// 8-bit images are decoded whole into their memory, fewer bits row by row: the same code
// stream gives the same picture either way, with both ways of going on past a full table.
TEST_P(GifDepths, EightBitImagesDecodeAsFewerBitsDo) {
    const Placement& p = GetParam();
    const std::vector<uint8_t> pixels = MakePixels(p, 3);
    for (const bool clearWhenFull : {true, false}) {
        SCOPED_TRACE(clearWhenFull ? "clear when full" : "full table kept");
        // Encoded once for both depths, so a difference between the two pictures can only come
        // from the decoding.
        const QByteArray codes = EncodeLzw(StoredOrder(p, pixels), clearWhenFull);
        for (const int colours : {4, 256}) {
            OwnedImage image;
            ASSERT_EQ(LoadGifBytes(MakeGif(p, colours, codes), image), kOk) << colours;
            EXPECT_EQ(image.image.bitsPerPixel, colours == 4 ? 4 : 8);
            EXPECT_TRUE(HoldsPlaced(image.image, p, pixels));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Placements, GifDepths, ::testing::ValuesIn(kPlacements),
                         [](const auto& info) { return std::string(info.param.name); });

// Damaged code streams (bytes changed, bits flipped, the data cut short) are refused or
// loaded alike at both depths, and what loads is the same picture.
TEST(GifDepthsDamaged, BothDecodersRefuseTheSameStreams) {
    int refused = 0;
    int loaded = 0;
    // An interlaced image, an interlaced one on a larger screen and one that fills the table. Only
    // the last, 300 wide, is encoded with a clear when the table is full.
    for (const Placement& p : {kPlacements[2], kPlacements[6], kPlacements[9]}) {
        SCOPED_TRACE(p.name);
        const QByteArray good = EncodeLzw(StoredOrder(p, MakePixels(p, 5)), p.width > 100);
        std::mt19937 random(17);
        for (int round = 0; round < 120; ++round) {
            QByteArray codes = good;
            switch (round % 3) {
            case 0:
                // Between one and four bytes are replaced: one in round 0, four in round 3.
                for (int n = 0; n < 1 + round % 4; ++n)
                    codes[random() % codes.size()] = char(random() & 0xFF);
                break;
            case 1:
                codes[random() % codes.size()] ^= char(1 << (random() % 8));
                break;
            default:
                // The new length is always below the old one and may be 0, so at least the last
                // byte is lost.
                codes.truncate(qsizetype(random() % codes.size()));
            }
            OwnedImage rows;
            OwnedImage whole;
            // MakeGif wraps the damaged codes in intact blocks with a proper end, so what is
            // tested is the code stream and not the file around it.
            const int32_t rowsCode = LoadGifBytes(MakeGif(p, 4, codes), rows);
            const int32_t wholeCode = LoadGifBytes(MakeGif(p, 256, codes), whole);
            ASSERT_EQ(rowsCode, wholeCode) << "round " << round;
            if (rowsCode != kOk) {
                EXPECT_EQ(rowsCode, kBadGif);
                ++refused;
                continue;
            }
            ++loaded;
            // The two pictures are compared with each other and not with the original, because
            // damage that still loads may well change pixels.
            for (int y = 0; y < p.screenHeight; ++y)
                for (int x = 0; x < p.screenWidth; ++x)
                    ASSERT_EQ(px::GetIndex(px::Row(rows.image, y), x, 4),
                              px::GetIndex(px::Row(whole.image, y), x, 8))
                        << "round " << round << " at " << x << "," << y;
        }
    }
    // Without both outcomes the test would prove little: had every stream been refused, no pixels
    // would have been compared at all.
    EXPECT_GT(refused, 0);
    EXPECT_GT(loaded, 0);
}

// The hand-made code streams of GifLzw, refused or loaded alike by the 8-bit decoder.
TEST(GifDepthsDamaged, EightBitImagesRefuseCodesThatNameNoString) {
    // The picture of ThreePixelGif, built through MakeGif so that a table of 256 colours takes it
    // to the 8-bit decoder.
    const Placement p{"three", 3, 1, 0, 0, 3, 1, false, 0, 0};
    // The last case is not among those of GifLzw: the second clear forgets the pixel before it, so
    // 6 again has no string to build on.
    const struct {
        const char* name;
        std::vector<int> codes; // 3 bits each
        int32_t code;
    } cases[] = {
        {"pixel then the code being defined", {4, 0, 6, 5}, kOk},
        {"a code past the table", {4, 0, 7, 5}, kBadGif},
        {"a string code before any pixel", {4, 6, 5}, kBadGif},
        {"the end before the last pixel", {4, 0, 5}, kBadGif},
        {"a clear, then the code being defined", {4, 0, 4, 6, 5}, kBadGif},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t bits = 0;
        int shift = 0;
        for (const int code : c.codes) {
            bits |= uint32_t(code) << shift;
            shift += 3;
        }
        QByteArray codes;
        // Rounds up to whole bytes: the 9, 12 or 15 bits of these cases all take two.
        for (int at = 0; at < shift; at += 8)
            codes += char((bits >> at) & 0xFF);
        OwnedImage image;
        ASSERT_EQ(LoadGifBytes(MakeGif(p, 256, codes), image), c.code);
        if (c.code == kOk) {
            EXPECT_TRUE(HoldsPlaced(image.image, p, {0, 0, 0}));
        }
    }
}

} // namespace
