// TIFF reading and writing against ImageMagick and Pillow.

#include "image/lib/imglib.h"
#include "tests/image/reference.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

using namespace vimo::testing;
using namespace imglib;

namespace {

// Frees the pixels in its destructor, so a test that leaves early through a failed ASSERT releases
// them too.
struct Image {
    ImageDescriptor d;
    ~Image() { freeimage(&d); }
};

// A Pillow picture with three different channels, for Pillow-made fixtures.
const char* const kPillowPicture =
    "g = Image.linear_gradient('L').resize((37, 23))\n"
    "r = Image.radial_gradient('L').resize((37, 23))\n"
    "im = Image.merge('RGB', (g, r, g.transpose(Image.Transpose.FLIP_LEFT_RIGHT)))\n";

// Base of the suites that need ImageMagick. Googletest builds a new fixture object for each test,
// so each one has its own folder, removed with the object, and tests may reuse file names.
class TiffTest : public ::testing::Test {
protected:
    // A skip or a failed ASSERT in SetUp keeps the test body from running, so the tests of every
    // derived suite can count on convert and on a usable folder.
    void SetUp() override {
        if (!HavePeer("convert"))
            GTEST_SKIP() << "ImageMagick's convert is not installed";
        ASSERT_TRUE(dir.isValid());
    }
    // Only joins the names and creates nothing, so it also serves for files that are meant to be
    // absent.
    QString Path(const QString& name) const { return dir.filePath(name); }

    static int32_t Load(const QString& path, Image& image, InfoRecordTif& info) {
        return LoadLikeEngine(tiffinfo, loadtif, path, image.d, &info);
    }

    // Loads the file and compares it with ImageMagick's decode turned upright by its
    // Orientation tag.
    static void ExpectUpright(const QString& path, int tolerance) {
        Image image;
        InfoRecordTif info{};
        // A failed ASSERT leaves only this helper, not the test that called it. The loop over
        // layouts below therefore goes on to its next layout.
        ASSERT_EQ(Load(path, image, info), kOk);
        const auto expected = PeerDecode(path, {"-auto-orient"});
        ASSERT_TRUE(expected);
        // Both sizes come before the pixels: a turned picture of 46 x 70 has as many bytes as one
        // of 70 x 46, and the pixel comparison is told only the width. The info must give the size
        // after turning.
        ASSERT_EQ(info.width, expected->width);
        ASSERT_EQ(info.height, expected->height);
        EXPECT_TRUE(SameRgb(expected->rgb, ImageRgb(image.d), info.width, tolerance));
    }

    // Makes a fixture with convert (arguments, then the path), with a Pillow snippet in
    // which {path} stands for the path, or with vips (which writes JPEG-compressed TIFFs as
    // YCbCr, as cameras and scanners do) from what convert makes.
    bool Make(const QString& path, const QStringList& convertArguments, const QString& pillow,
              bool viaVips = false) {
        // This way needs two steps, since vips takes an existing picture: convert makes a PNG
        // beside the target, then vips turns it into the TIFF. It goes before the other two, so a
        // snippet would be ignored.
        if (viaVips) {
            const QString png = path + ".png";
            return MakeWithConvert(convertArguments + QStringList{png}) &&
                   RunPeer("vips", {"tiffsave", png, path, "--compression", "jpeg"});
        }
        // The shared picture code runs first and defines `im`, which the snippets change and save.
        // An empty snippet means that convert makes the file.
        if (!pillow.isEmpty())
            return MakeWithPillow(QString(kPillowPicture) +
                                  QString(pillow).replace("{path}", path));
        return MakeWithConvert(convertArguments + QStringList{path});
    }

    QTemporaryDir dir;
};

// One readable variant. bitsPerPixel is the depth we decode to, not the stored one: 2-bit gray
// becomes 4, 16-bit gray becomes 8, and 16-bit RGB becomes 24.
struct DecodeCase {
    const char* name;
    QStringList convertArguments;
    const char* pillow; // used instead of convert when not null
    int bitsPerPixel;
    // 0 but where the peer and we convert differently: 16-bit values (sample or colour map)
    // keep their high byte here, the peer takes floor(v / 257), so the two differ by 1.
    int tolerance;
    // Number of directories in the file, though only the first one is decoded.
    int imageCount;
    bool viaVips = false;
};

// TiffTest already derives from ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in Test a second time.
class TiffDecode : public TiffTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(TiffDecode, MatchesPeerDecodeOfTheFirstDirectory) {
    const DecodeCase& c = GetParam();
    // Each tool is asked for only by the cases that use it, so without Pillow or vips the cases
    // made by convert still run.
    if (c.pillow != nullptr && !HavePeer("pillow"))
        GTEST_SKIP() << "Pillow is not installed";
    if (c.viaVips && !HavePeer("vips"))
        GTEST_SKIP() << "vips is not installed";
    const QString path = Path(QString(c.name) + ".tif");
    ASSERT_TRUE(Make(path, c.convertArguments, c.pillow ? c.pillow : "", c.viaVips));
    // Photometric 6 is YCbCr. If vips stored RGB instead, the case would pass without converting
    // anything, so this is settled before loading.
    if (c.viaVips) {
        InfoRecordTif made{};
        ASSERT_EQ(tiffinfo(path.toLocal8Bit().constData(), &made), kOk);
        ASSERT_EQ(made.photometric, 6) << "vips no longer writes YCbCr: the case shows nothing";
    }
    Image image;
    InfoRecordTif info{};
    ASSERT_EQ(Load(path, image, info), kOk);
    EXPECT_EQ(info.bitsPerPixel, c.bitsPerPixel);
    // In the two-page file the second page is the negative of the first, so the count must be 2
    // while the pixels below still have to be those of page one.
    EXPECT_EQ(info.imageCount, c.imageCount);
    const auto expected = PeerDecode(path);
    ASSERT_TRUE(expected);
    ASSERT_EQ(expected->width, info.width);
    ASSERT_EQ(expected->height, info.height);
    EXPECT_TRUE(SameRgb(expected->rgb, ImageRgb(image.d), info.width, c.tolerance));
}

// The built-in rose picture is 70 x 46. Tiles of 16 x 16 make 5 x 3 of them, the last column using
// only 6 pixels and the last row only 14, so the tile cases also cover cutting at the edges. The
// 16-bit RGB case needs no tolerance: an 8-bit sample v is stored as 257 * v, and both its high
// byte and its division by 257 give v back.
INSTANTIATE_TEST_SUITE_P(
    Variants, TiffDecode,
    ::testing::Values(
        DecodeCase{"bilevel_g4",
                   {"-size", "37x23", "pattern:checkerboard", "-monochrome", "-compress", "Group4"},
                   nullptr,
                   1,
                   0,
                   1},
        DecodeCase{"bilevel_min_is_black", {}, "im.convert('1').save('{path}')", 1, 0, 1},
        DecodeCase{"bilevel_packbits",
                   {},
                   "im.convert('1').save('{path}', compression='packbits')",
                   1,
                   0,
                   1},
        DecodeCase{"palette8_lzw",
                   {"rose:", "-colors", "200", "-type", "Palette", "-compress", "LZW"},
                   nullptr,
                   8,
                   1,
                   1},
        DecodeCase{"palette4", {"rose:", "-colors", "16", "-type", "Palette"}, nullptr, 4, 1, 1},
        DecodeCase{"gray8", {"rose:", "-colorspace", "Gray", "-depth", "8"}, nullptr, 8, 0, 1},
        DecodeCase{"gray2", {"rose:", "-colorspace", "Gray", "-depth", "2"}, nullptr, 4, 0, 1},
        DecodeCase{"gray16_big_endian",
                   {"rose:", "-colorspace", "Gray", "-depth", "16", "-endian", "MSB"},
                   nullptr,
                   8,
                   1,
                   1},
        DecodeCase{"rgb_contig", {"rose:", "-compress", "None"}, nullptr, 24, 0, 1},
        DecodeCase{"rgb_separate_planes",
                   {"rose:", "-interlace", "Plane", "-compress", "LZW"},
                   nullptr,
                   24,
                   0,
                   1},
        DecodeCase{"rgb_deflate", {"rose:", "-compress", "Zip"}, nullptr, 24, 0, 1},
        DecodeCase{"rgb16", {"rose:", "-depth", "16"}, nullptr, 24, 0, 1},
        DecodeCase{"rgb_jpeg", {"rose:", "-compress", "JPEG"}, nullptr, 24, 1, 1},
        DecodeCase{"ycbcr_jpeg", {"rose:"}, nullptr, 24, 2, 1, true},
        DecodeCase{"rgba_drops_alpha",
                   {},
                   "im.putalpha(128)\nim.save('{path}', compression='tiff_lzw')",
                   24,
                   0,
                   1},
        DecodeCase{
            "tiled_rgb", {"rose:", "-define", "tiff:tile-geometry=16x16"}, nullptr, 24, 0, 1},
        // Tiled palette files keep their depth and palette, as striped ones do.
        DecodeCase{"tiled_palette8",
                   {"rose:", "-colors", "200", "-type", "Palette", "-compress", "LZW", "-define",
                    "tiff:tile-geometry=32x16"},
                   nullptr,
                   8,
                   1,
                   1},
        DecodeCase{
            "tiled_palette4",
            {"rose:", "-colors", "16", "-type", "Palette", "-define", "tiff:tile-geometry=16x16"},
            nullptr,
            4,
            1,
            1},
        DecodeCase{
            "tiled_palette1",
            {"rose:", "-colors", "2", "-type", "Palette", "-define", "tiff:tile-geometry=16x16"},
            nullptr,
            1,
            1,
            1},
        DecodeCase{"tiled_gray8_planes",
                   {"rose:", "-colorspace", "Gray", "-define", "tiff:tile-geometry=48x32"},
                   nullptr,
                   8,
                   0,
                   1},
        DecodeCase{"tiled_rgb_separate_planes",
                   {"rose:", "-interlace", "Plane", "-compress", "Zip", "-define",
                    "tiff:tile-geometry=16x16"},
                   nullptr,
                   24,
                   0,
                   1},
        DecodeCase{"cmyk_through_rgba", {"rose:", "-colorspace", "CMYK"}, nullptr, 24, 1, 1},
        DecodeCase{
            "first_of_two_pages", {"rose:", "(", "rose:", "-negate", ")"}, nullptr, 24, 0, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Our files read back by us (same depth, pixels and palette) and by ImageMagick.
struct SaveCase {
    // The two black and white cases differ only in the order of the palette, so a writer that
    // assumes either order fails one of them. At 24 bits the two colours are not used.
    const char* name;
    int bitsPerPixel;
    Rgb colour0; // palette entries 0 and 1 (the rest are made up)
    Rgb colour1;
};

class TiffSave : public TiffTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(TiffSave, PeerAndWeReadBackWhatWeWrote) {
    const SaveCase& c = GetParam();
    Image source;
    ASSERT_EQ(allocimage(&source.d, 37, 23, c.bitsPerPixel), kOk);
    // At 24 bits there is no palette to fill.
    if (c.bitsPerPixel <= 8) {
        // The products pass 255 and wrap in the cast. As 31 and 256 share no factor, red still
        // differs between all 256 entries, so a wrong index shows as a wrong colour.
        for (int i = 0; i < source.d.paletteSize; ++i)
            source.d.palette[i] = Rgb{uint8_t(i * 31), uint8_t(i * 7), uint8_t(200 - i)};
        // These have to follow the loop, which writes entries 0 and 1 as well.
        source.d.palette[0] = c.colour0;
        source.d.palette[1] = c.colour1;
    }
    // The fixed seed repeats the same noise on every run with the same C library, so a failure can
    // be reproduced.
    std::srand(5);
    for (int y = 0; y < 23; ++y) {
        for (int x = 0; x < source.d.stride; ++x)
            source.d.pixels[y * source.d.stride + x] = uint8_t(std::rand());
        // Padding past the last pixel is not image data: keep it zero for the comparison.
        const int used = (37 * c.bitsPerPixel + 7) / 8;
        // The bytes used are 5 at 1 bit, 19 at 4 bits, 37 at 8 and 111 at 24. What follows up to
        // the stride was filled with noise above and is cleared, since the raw comparison below
        // takes in whole rows.
        for (int x = used; x < source.d.stride; ++x)
            source.d.pixels[y * source.d.stride + x] = 0;
        // The leftmost pixel is the highest bit, so the mask keeps the upper five bits of the last
        // byte used and clears the three behind the picture.
        if (c.bitsPerPixel == 1)
            source.d.pixels[y * source.d.stride + 4] &= 0xF8; // 37 = 4 * 8 + 5
        // 37 pixels are 18 full bytes and one half; the last pixel lies in the upper half of byte
        // 18.
        if (c.bitsPerPixel == 4)
            source.d.pixels[y * source.d.stride + 18] &= 0xF0;
    }
    const QString path = Path(QString(c.name) + ".tif");
    ASSERT_EQ(savetif(path.toLocal8Bit().constData(), &source.d, 0), kOk);

    Image loaded;
    InfoRecordTif info{};
    ASSERT_EQ(Load(path, loaded, info), kOk);
    EXPECT_EQ(info.bitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(info.compression, 5); // LZW
    // The comparison below reads 23 rows of each image's own stride, so equal strides come first.
    // Then byte n means the same pixel in both.
    ASSERT_EQ(loaded.d.stride, source.d.stride);
    // This compares the stored indices. The colour comparison after it would not notice indices
    // and palette being reordered together.
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(loaded.d.pixels), 23 * loaded.d.stride),
              QByteArray(reinterpret_cast<char*>(source.d.pixels), 23 * source.d.stride));
    EXPECT_TRUE(SameRgb(ImageRgb(source.d), ImageRgb(loaded.d), 37));

    // Reading back with our own loader could hide a mistake made the same way in writing and
    // reading; the second decoder rules that out.
    const auto peer = PeerRgb(path);
    ASSERT_TRUE(peer);
    EXPECT_TRUE(SameRgb(ImageRgb(source.d), *peer, 37));
}

INSTANTIATE_TEST_SUITE_P(
    Depths, TiffSave,
    ::testing::Values(SaveCase{"black_and_white1", 1, Rgb{0, 0, 0}, Rgb{255, 255, 255}},
                      SaveCase{"white_and_black1", 1, Rgb{255, 255, 255}, Rgb{0, 0, 0}},
                      SaveCase{"two_colours1", 1, Rgb{200, 10, 10}, Rgb{10, 10, 200}},
                      SaveCase{"palette4", 4, Rgb{1, 2, 3}, Rgb{4, 5, 6}},
                      SaveCase{"palette8", 8, Rgb{1, 2, 3}, Rgb{4, 5, 6}},
                      SaveCase{"rgb24", 24, Rgb{}, Rgb{}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TiffTest, SaveRefusesAnEmptyImageAndAnUncreatableFile) {
    ImageDescriptor empty{};
    EXPECT_EQ(savetif(Path("x.tif").toLocal8Bit().constData(), &empty, 0), kBadImage);
    // A valid image, so only the missing folder can be the cause of the code.
    Image image;
    ASSERT_EQ(allocimage(&image.d, 8, 8, 24), kOk);
    EXPECT_EQ(savetif(Path("no/folder/x.tif").toLocal8Bit().constData(), &image.d, 0), kCantCreate);
}

TEST_F(TiffTest, LoadRefusesAnImageOfAnotherSizeOrDepth) {
    const QString path = Path("a.tif");
    ASSERT_TRUE(MakeWithConvert({"rose:", path}));
    const QByteArray name = path.toLocal8Bit();
    // Right size, wrong depth; the next one has the right depth and is one column too wide. The
    // loader has to compare both with the file.
    Image wrongDepth;
    ASSERT_EQ(allocimage(&wrongDepth.d, 70, 46, 8), kOk);
    EXPECT_EQ(loadtif(name.constData(), &wrongDepth.d), kBadImage);
    Image wrongSize;
    ASSERT_EQ(allocimage(&wrongSize.d, 71, 46, 24), kOk);
    EXPECT_EQ(loadtif(name.constData(), &wrongSize.d), kBadImage);
    // The image would not fit any file of the size above, yet the answer is kCantOpen: the file is
    // opened before the image is compared with it.
    EXPECT_EQ(loadtif(Path("missing.tif").toLocal8Bit().constData(), &wrongSize.d), kCantOpen);
    InfoRecordTif info{};
    EXPECT_EQ(tiffinfo(Path("missing.tif").toLocal8Bit().constData(), &info), kCantOpen);
}

// Little-endian TIFF helpers for patching the first directory of our fixtures.
uint32_t Get32(const QByteArray& b, qsizetype at) {
    // The top byte is widened before its shift, because from 0x80 on it would not fit a signed
    // int. Four bytes must be present from `at`.
    return uint8_t(b[at]) | uint8_t(b[at + 1]) << 8 | uint8_t(b[at + 2]) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

// Sets the value of a SHORT or LONG tag of the first directory (a single value).
QByteArray WithTag(QByteArray tiff, int tag, uint32_t value) {
    // Bytes 4 to 7 of the header hold the offset of the first directory, which starts with a
    // 2-byte count of its entries.
    const uint32_t ifd = Get32(tiff, 4);
    const int count = uint8_t(tiff[ifd]) | uint8_t(tiff[ifd + 1]) << 8;
    for (int i = 0; i < count; ++i) {
        // Entries are 12 bytes each after the count: tag (2), type (2), number of values (4) and
        // the value itself (4). Entry 1 of a directory at 8 thus starts at 8 + 2 + 12 = 22.
        const qsizetype entry = ifd + 2 + 12 * i;
        if ((uint8_t(tiff[entry]) | uint8_t(tiff[entry + 1]) << 8) != tag)
            continue;
        const int type = uint8_t(tiff[entry + 2]);
        if (Get32(tiff, entry + 4) != 1)
            return {}; // the value is stored elsewhere
        // Type 3 is SHORT, whose value takes the first two bytes of the field, so only the low 16
        // bits of `value` are written; a larger number needs a LONG tag.
        for (int k = 0; k < (type == 3 ? 2 : 4); ++k)
            tiff[entry + 8 + k] = char(value >> (8 * k));
        return tiff;
    }
    // A tag that is not found gives an empty file. That is answered with kBadTifHeader, as the
    // "empty" case shows, so a patch that did not happen cannot pass for the expected kBadTif.
    return {};
}

// One damaged file, derived from a good one or made from nothing. loadCode counts only if tiffinfo
// accepts the file.
struct BadCase {
    const char* name;
    std::function<QByteArray(const QByteArray& good)> make;
    int32_t infoCode;
    int32_t loadCode; // when infoCode is kOk
};

class TiffBadInput : public TiffTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(TiffBadInput, GivesTheDocumentedCode) {
    const BadCase& c = GetParam();
    if (!HavePeer("pillow"))
        GTEST_SKIP() << "Pillow is not installed";
    // Pillow writes an uncompressed file in one strip with its directory first, so a cut file
    // keeps its tags and loses pixel data.
    const QString good = Path("good.tif");
    ASSERT_TRUE(MakeWithPillow(QString(kPillowPicture) + "im.save('" + good + "')"));
    const QString path = Path("bad.tif");
    // The good file is read back before damaging, so each case gets the bytes as Pillow wrote
    // them, with the offsets the patches rely on.
    const QByteArray bad = c.make(*ReadFileBytes(good));
    ASSERT_TRUE(WriteFileBytes(path, bad));
    const QByteArray name = path.toLocal8Bit();
    InfoRecordTif info{};
    ASSERT_EQ(tiffinfo(name.constData(), &info), c.infoCode);
    // A refused file gives no sizes to allocate an image for, so loading is not tried.
    if (c.infoCode != kOk)
        return;
    Image image;
    ASSERT_EQ(allocimage(&image.d, info.width, info.height, info.bitsPerPixel), kOk);
    EXPECT_EQ(loadtif(name.constData(), &image.d), c.loadCode);
}

// The two codes divide the cases: kBadTifHeader where the first bytes are not a TIFF signature,
// kBadTif where they are and something later fails. A file cut to 6 bytes keeps the signature and
// loses half of the directory offset, so it belongs to the second kind. The signature ends in a
// zero byte, which is why its length is given.
INSTANTIATE_TEST_SUITE_P(
    Cases, TiffBadInput,
    ::testing::Values(
        BadCase{"empty", [](const QByteArray&) { return QByteArray(); }, kBadTifHeader, 0},
        BadCase{"random_bytes", [](const QByteArray&) { return RandomBytes(2000, 13); },
                kBadTifHeader, 0},
        BadCase{"header_then_random",
                [](const QByteArray&) { return QByteArray("II*\0", 4) + RandomBytes(2000, 13); },
                kBadTif, 0},
        BadCase{"cut_in_header", [](const QByteArray& g) { return g.left(6); }, kBadTif, 0},
        BadCase{"cut_in_directory", [](const QByteArray& g) { return g.left(40); }, kBadTif, 0},
        BadCase{"cut_in_pixel_data", [](const QByteArray& g) { return g.left(g.size() - 100); },
                kBadTif, 0},
        BadCase{"directory_offset_past_end",
                [](const QByteArray& g) {
                    // Overwriting the three low bytes makes the offset at least 0x7F7F7F, over 8
                    // million, while the picture is 37 x 23 x 3 = 2553 bytes plus its tags.
                    QByteArray b = g;
                    b[4] = b[5] = b[6] = '\x7F';
                    return b;
                },
                kBadTif, 0},
        BadCase{"strip_offset_past_end",
                [](const QByteArray& g) { return WithTag(g, 273, 0x7FFFFF00); }, kBadTif, 0},
        BadCase{"zero_width", [](const QByteArray& g) { return WithTag(g, 256, 0); }, kBadTif, 0},
        BadCase{"zero_height", [](const QByteArray& g) { return WithTag(g, 257, 0); }, kBadTif, 0},
        BadCase{"unknown_photometric", [](const QByteArray& g) { return WithTag(g, 262, 99); },
                kBadTif, 0},
        BadCase{"unknown_compression", [](const QByteArray& g) { return WithTag(g, 259, 60000); },
                kBadTif, 0},
        // A size libtiff takes but the strip cannot hold.
        BadCase{"huge_size",
                [](const QByteArray& g) { return WithTag(WithTag(g, 256, 100000), 257, 100000); },
                kBadTif, 0},
        BadCase{"width_past_32_bits_signed",
                [](const QByteArray& g) { return WithTag(g, 256, 0x80000000u); }, kBadTif, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The "BMP3:" prefix overrides the extension, so a real BMP gets a TIFF's name. Both calls must
// judge by the content.
TEST_F(TiffTest, BmpNamedTifIsInvalid) {
    const QString path = Path("picture.tif");
    ASSERT_TRUE(MakeWithConvert({"rose:", "BMP3:" + path}));
    const QByteArray name = path.toLocal8Bit();
    InfoRecordTif info{};
    EXPECT_EQ(tiffinfo(name.constData(), &info), kBadTifHeader);
    Image image;
    // The image has the size and depth of the picture, so loadtif has only the file to object to.
    ASSERT_EQ(allocimage(&image.d, 70, 46, 24), kOk);
    EXPECT_EQ(loadtif(name.constData(), &image.d), kBadTifHeader);
}

// A little-endian TIFF made here: the header, one directory of single-value SHORT (type 3) or
// LONG (type 4) tags given in rising tag order, then `data`, which ends the file. A tag whose
// value is kDataOffset gets the offset of `data`.
struct Tag {
    // A single directory entry; `type` decides whether the value is written as two or four bytes.
    uint16_t tag;
    uint16_t type;
    uint32_t value;
};

// A marker rather than a number, because the offset depends on how many tags there are. This one
// value can therefore not be given to a tag literally.
constexpr uint32_t kDataOffset = 0xFFFFFFFF;

// The tags are written as given, without sorting and without comparing the declared byte count
// with `data`; that is what lets the cases below describe more picture than they hold.
QByteArray MakeTiff(const std::vector<Tag>& tags, const QByteArray& data) {
    QByteArray bytes("II*\0", 4);
    // Appends the lowest `size` bytes of a value, low byte first, to match the "II" byte order of
    // the header.
    auto put = [&bytes](uint32_t value, int size) {
        for (int k = 0; k < size; ++k)
            bytes.append(char(value >> (8 * k)));
    };
    // The directory follows the 8-byte header at once.
    put(8, 4);
    put(uint32_t(tags.size()), 2);
    // Header, entry count, the entries, and the offset of the next directory. Ten tags give 8 + 2
    // + 120 + 4 = 134, so with 5 bytes of data the file has 139.
    const auto dataOffset = uint32_t(8 + 2 + 12 * tags.size() + 4);
    for (const Tag& t : tags) {
        put(t.tag, 2);
        put(t.type, 2);
        put(1, 4);
        // A SHORT sits in the first half of the 4-byte value field; the two zero bytes after it
        // keep every entry at 12 bytes, on which the offset above depends.
        put(t.value == kDataOffset ? dataOffset : t.value, t.type == 3 ? 2 : 4);
        if (t.type == 3)
            put(0, 2);
    }
    // A next offset of zero ends the chain, so the file has one picture.
    put(0, 4);
    return bytes + data;
}

constexpr uint16_t kShort = 3;
constexpr uint16_t kLong = 4;

// One strip of `bytes` bytes.
std::vector<Tag> StripTags(uint32_t width, uint32_t height, uint16_t bits, uint16_t samples,
                           uint16_t photometric, uint16_t compression, uint32_t bytes) {
    // Rows per strip (278) equals the height, which puts the whole picture into one strip. `bytes`
    // is only what the file declares, so the caller has to keep it equal to the data it passes.
    return {{256, kLong, width},        {257, kLong, height},
            {258, kShort, bits},        {259, kShort, compression},
            {262, kShort, photometric}, {273, kLong, kDataOffset},
            {277, kShort, samples},     {278, kLong, height},
            {279, kLong, bytes},        {284, kShort, 1}};
}

// One tile of `bytes` bytes.
std::vector<Tag> TileTags(uint32_t width, uint32_t height, uint32_t tile, uint16_t compression,
                          uint32_t bytes) {
    // 8-bit gray with black as zero. One offset and one byte count are written whatever the size:
    // at 4000 x 4000 with tiles of 16, a whole file would need 250 x 250 = 62500 of each.
    return {{256, kLong, width},        {257, kLong, height}, {258, kShort, 8},
            {259, kShort, compression}, {262, kShort, 1},     {277, kShort, 1},
            {284, kShort, 1},           {322, kLong, tile},   {323, kLong, tile},
            {324, kLong, kDataOffset},  {325, kLong, bytes}};
}

// A complete file in memory and the code that tiffinfo must give for it.
struct DataBoundCase {
    const char* name;
    QByteArray bytes;
    int32_t infoCode;
};

// 8 x 4 gray pixels need 32 bytes, so 31 and 32 mark both sides of the limit. For packed data the
// most that could come out still falls short: PackBits 16 x 64 = 1024 of 1000000 bytes, LZW 64 x
// 3641 = 233024 of 900 million, Deflate 64 x 1032 = 66048 of 1.2 billion. Group 4 has 128 bits for
// 100000 rows.
const DataBoundCase kDataBoundCases[] = {
    // 139 bytes declaring 262265 x 81 pixels of 2649 samples: refused before any line buffer.
    {"uncompressed_strip_of_2649_samples",
     MakeTiff(StripTags(262265, 81, 8, 2649, 2, 1, 5), QByteArray(5, '\x11')), kBadTif},
    {"uncompressed_gray_one_byte_short",
     MakeTiff(StripTags(8, 4, 8, 1, 1, 1, 31), QByteArray(31, '\x11')), kBadTif},
    {"uncompressed_gray_whole", MakeTiff(StripTags(8, 4, 8, 1, 1, 1, 32), QByteArray(32, '\x11')),
     kOk},
    {"uncompressed_tile_short", MakeTiff(TileTags(4000, 4000, 16, 1, 256), QByteArray(256, '\x11')),
     kBadTif},
    // Compressed data bound by the codec's best ratio: PackBits 64, LZW about 3641,
    // Deflate 1032, and a bit per row for CCITT Group 4.
    {"packbits_beyond_its_ratio",
     MakeTiff(StripTags(1000, 1000, 8, 1, 1, 32773, 16), QByteArray(16, '\xFF')), kBadTif},
    {"lzw_beyond_its_ratio",
     MakeTiff(StripTags(30000, 30000, 8, 1, 1, 5, 64), QByteArray(64, '\x11')), kBadTif},
    {"deflate_beyond_its_ratio",
     MakeTiff(StripTags(20000, 20000, 8, 3, 2, 8, 64), QByteArray(64, '\x11')), kBadTif},
    {"group4_more_rows_than_bits",
     MakeTiff(StripTags(64, 100000, 1, 1, 0, 4, 16), QByteArray(16, '\0')), kBadTif},
};

// Does not build on TiffTest, as the files are made here and the suite can run without
// ImageMagick.
class TiffDataBound : public ::testing::TestWithParam<DataBoundCase> {};

TEST_P(TiffDataBound, InfoRefusesMorePixelsThanTheDataCanGive) {
    QTemporaryDir dir;
    const QString path = dir.filePath("bound.tif");
    ASSERT_TRUE(WriteFileBytes(path, GetParam().bytes));
    InfoRecordTif info{};
    // Only tiffinfo is called: the refusal has to come at this stage, before a caller allocates an
    // image from the declared size.
    EXPECT_EQ(tiffinfo(path.toLocal8Bit().constData(), &info), GetParam().infoCode);
}

INSTANTIATE_TEST_SUITE_P(Files, TiffDataBound, ::testing::ValuesIn(kDataBoundCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The Orientation tag (as ImageMagick writes it with -orient) is applied on every path:
// native strips at 1, 4 and 24 bits, planar RGB, tiles, and the RGBA reader.
struct OrientationLayout {
    // One way of storing the picture; its arguments are combined with each of the eight
    // orientations.
    const char* name;
    QStringList convertArguments;
    int tolerance;
};

// The width of 70 is 8 bytes and 6 bits at one bit per pixel, so mirroring the bilevel rows has to
// move single bits; swapping whole bytes would leave the picture shifted. The tiles do not divide
// the picture evenly either.
const OrientationLayout kOrientationLayouts[] = {
    {"rgb", {"rose:"}, 0},
    {"rgb_planar", {"rose:", "-interlace", "Plane"}, 0},
    {"palette4", {"rose:", "-colors", "16", "-type", "Palette"}, 1},
    {"bilevel", {"rose:", "-monochrome"}, 0},
    {"tiled_palette8",
     {"rose:", "-colors", "200", "-type", "Palette", "-define", "tiff:tile-geometry=16x16"},
     1},
    {"cmyk_through_rgba", {"rose:", "-colorspace", "CMYK"}, 1},
};

// In the order of the tag's values 1 to 8, so the name for a value is at value - 1. The last four
// swap width and height.
const char* const kOrientationNames[] = {"TopLeft", "TopRight", "BottomRight", "BottomLeft",
                                         "LeftTop", "RightTop", "RightBottom", "LeftBottom"};

class TiffOrientation : public TiffTest, public ::testing::WithParamInterface<int> {};

TEST_P(TiffOrientation, ShowsUprightOnEveryPath) {
    const int orientation = GetParam();
    for (const OrientationLayout& layout : kOrientationLayouts) {
        // ExpectUpright reports failures from its own lines, so the trace is what tells which
        // layout was being read.
        SCOPED_TRACE(layout.name);
        const QString path = Path(QString(layout.name) + ".tif");
        // The option only writes the tag and leaves the stored pixels alone, so the picture comes
        // out turned unless the reader applies the tag.
        ASSERT_TRUE(
            MakeWithConvert(layout.convertArguments +
                            QStringList{"-orient", kOrientationNames[orientation - 1], path}));
        ExpectUpright(path, layout.tolerance);
    }
}

// The end of Range is not included, so this runs 1 to 8.
INSTANTIATE_TEST_SUITE_P(Tags, TiffOrientation, ::testing::Range(1, 9), [](const auto& info) {
    return std::string(kOrientationNames[info.param - 1]);
});

TEST_F(TiffTest, BottomOriginReadInBandsIsUpright) {
    // Wide enough that the RGBA reader takes several bands of rows.
    const QString path = Path("bands.tif");
    // At four bytes per RGBA pixel the picture takes 16000 x 300 x 4 = 19.2 million bytes. The
    // first stored row belongs at the bottom, so each band has to be placed from the bottom up.
    // The gradient changes from top to bottom, so bands in the wrong order or flipped within
    // themselves give wrong colours.
    ASSERT_TRUE(
        MakeWithConvert({"-size", "16000x300", "gradient:red-blue", "-depth", "8", "-colorspace",
                         "CMYK", "-compress", "LZW", "-orient", "BottomLeft", path}));
    // The tolerance is the one the other CMYK cases use, for the conversion to RGB.
    ExpectUpright(path, 1);
}

} // namespace
