// PNG reading and writing against Pillow and ImageMagick.

#include "image/lib/imglib.h"
#include "tests/image/reference.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <functional>

using namespace vimo::testing;
using namespace imglib;

namespace {

// Pictures every Pillow fixture starts from: colour, its luminance, and an alpha ramp.
const char* const kPillowPrelude = "size = (37, 23)\n"
                                   "r = Image.linear_gradient('L').resize(size)\n"
                                   "g = Image.radial_gradient('L').resize(size)\n"
                                   "b = Image.linear_gradient('L').rotate(90).resize(size)\n"
                                   "rgb = Image.merge('RGB', (r, g, b))\n"
                                   "lum = rgb.convert('L')\n"
                                   "alpha = b\n";

// An image with alpha as ImageMagick makes it (arguments before the output).
const QStringList kMagickAlpha = {"-size",
                                  "37x23",
                                  "gradient:red-blue",
                                  "(",
                                  "-size",
                                  "23x37",
                                  "gradient:white-none",
                                  "-rotate",
                                  "90",
                                  ")",
                                  "-compose",
                                  "copy_opacity",
                                  "-composite"};

// Shared base of the PNG tests. Each test gets its own temporary folder, removed when the test
// object is destroyed, so fixed names such as saved.png or bad.png can't collide between tests.
class PngTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here also keeps the test body from running, so the tests can use both tools
        // unchecked. It applies to the whole fixture, including tests that make no picture with
        // either tool.
        if (!HavePeer("pillow") || !HavePeer("convert"))
            GTEST_SKIP() << "Pillow or ImageMagick is not installed";
        ASSERT_TRUE(dir.isValid());
    }
    QString Path(const QString& name) const { return dir.filePath(name); }
    // Runs the prelude first, then sets `out`, then the snippet, so a snippet can use r, g, b,
    // rgb, lum, alpha and out. The path lands inside a single-quoted Python string and must hold
    // no quote or backslash.
    bool Pillow(const QString& snippet, const QString& path) const {
        return MakeWithPillow(QString(kPillowPrelude) + "out = '" + path + "'\n" + snippet);
    }
    QTemporaryDir dir;
};

// A fixture: a Pillow snippet (writing `out`) or ImageMagick arguments (the output appended).
struct DecodeCase {
    // Serves as test name and file name, so it must be unique and keep to letters, digits and
    // underscores. A leading 'g' also turns on the gray palette check in MatchesPillowOverWhite.
    const char* name;
    QString pillow;
    QStringList magick;
    // Depth of the decoded image, which can be wider than the file's: palette2 holds 2-bit samples
    // but decodes to 8 bits per pixel, and the gray cases from 1 to 16 bits all decode to 8.
    int bitsPerPixel;
    // Bits per sample as stored in the file, so an RGB picture with 16-bit channels has 16 here
    // and 24 in bitsPerPixel.
    int channelBits;
    int hasAlpha;
    int tolerance; // alpha laid over white and 16 bits cut to 8 may round differently
};

class PngDecode : public PngTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(PngDecode, MatchesPillowOverWhite) {
    const DecodeCase& c = GetParam();
    const QString path = Path(QString(c.name) + ".png");
    // A case fills in either the Pillow snippet or the ImageMagick arguments; an empty snippet
    // selects ImageMagick, which takes the output path as its last argument.
    if (!c.pillow.isEmpty())
        ASSERT_TRUE(Pillow(c.pillow, path));
    else
        ASSERT_TRUE(MakeWithConvert(c.magick + QStringList{path}));
    OwnedImage image;
    InfoRecordPicture info{};
    ASSERT_EQ(LoadLikeEngine(pnginfo, loadpng, path, image, &info), kOk);
    EXPECT_EQ(info.bitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(info.channelBits, c.channelBits);
    EXPECT_EQ(info.hasAlpha, c.hasAlpha);
    EXPECT_EQ(info.frameCount, 1);
    // With entry i holding i, a pixel's index is its gray level. The name test keeps out palette2
    // and palette8, which also decode to 8 bits but carry real colours; interlaced_gray1 starts
    // with 'i' and so skips this check too.
    if (c.bitsPerPixel == 8 && c.name[0] == 'g') { // gray: the identity ramp
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(image.image.palette[i].red, i);
    }
    const auto expected = PillowOverWhite(path);
    ASSERT_TRUE(expected);
    // These stop the test on a mismatch because the pixel comparison below takes a single width
    // and would line up the wrong pixels if the sizes differed.
    ASSERT_EQ(expected->width, info.width);
    ASSERT_EQ(expected->height, info.height);
    EXPECT_TRUE(SameRgb(expected->rgb, ImageRgb(image.image), info.width, c.tolerance));
}

// Grayscale arguments with the output path left off, so that a case can append more options, as
// interlaced_gray1 does. Colour type 0 is PNG's plain gray; the define forces the sample depth
// instead of leaving it to ImageMagick.
QStringList MagickGray(int depth) {
    return {"-size",
            "37x23",
            "gradient:black-white",
            "-define",
            "png:color-type=0",
            "-define",
            QString("png:bit-depth=%1").arg(depth)};
}

// Tolerance is 1 where an alpha ramp is blended or 16 bits are reduced to 8, and 0 elsewhere. The
// gray8_trns and rgb8_trns cases stay exact because one colour is fully transparent and simply
// becomes white. interlaced_rgb16 sets no bit depth, so its expected 16 rests on the depth
// ImageMagick picks.
INSTANTIATE_TEST_SUITE_P(
    ColourTypesAndDepths, PngDecode,
    ::testing::Values(
        DecodeCase{"gray1", "lum.convert('1').save(out)", {}, 8, 1, 0, 0},
        DecodeCase{"gray2", {}, MagickGray(2), 8, 2, 0, 0},
        DecodeCase{"gray4", {}, MagickGray(4), 8, 4, 0, 0},
        DecodeCase{"gray8", "lum.save(out)", {}, 8, 8, 0, 0},
        DecodeCase{"gray16", {}, MagickGray(16), 8, 16, 0, 1},
        DecodeCase{
            "gray8_trns", "lum.save(out, transparency=lum.getpixel((20, 11)))", {}, 8, 8, 1, 0},
        DecodeCase{"gray_alpha8", "Image.merge('LA', (lum, alpha)).save(out)", {}, 8, 8, 1, 1},
        DecodeCase{"gray_alpha16",
                   {},
                   kMagickAlpha + QStringList{"-colorspace", "gray", "-define", "png:color-type=4",
                                              "-define", "png:bit-depth=16"},
                   8,
                   16,
                   1,
                   1},
        DecodeCase{"rgb8", "rgb.save(out)", {}, 24, 8, 0, 0},
        DecodeCase{
            "rgb8_trns", "rgb.save(out, transparency=rgb.getpixel((20, 11)))", {}, 24, 8, 1, 0},
        DecodeCase{"rgb16",
                   {},
                   {"-size", "37x23", "plasma:fractal", "-seed", "3", "-define", "png:color-type=2",
                    "-define", "png:bit-depth=16"},
                   24,
                   16,
                   0,
                   1},
        DecodeCase{"rgba8", "Image.merge('RGBA', (r, g, b, alpha)).save(out)", {}, 24, 8, 1, 1},
        DecodeCase{"rgba16",
                   {},
                   kMagickAlpha +
                       QStringList{"-define", "png:color-type=6", "-define", "png:bit-depth=16"},
                   24,
                   16,
                   1,
                   1},
        DecodeCase{"palette1", "rgb.quantize(2).save(out, bits=1)", {}, 1, 1, 0, 0},
        DecodeCase{"palette2", "rgb.quantize(4).save(out, bits=2)", {}, 8, 2, 0, 0},
        DecodeCase{"palette4", "rgb.quantize(16).save(out, bits=4)", {}, 4, 4, 0, 0},
        DecodeCase{"palette8", "rgb.quantize(200).save(out)", {}, 8, 8, 0, 0},
        DecodeCase{"palette8_trns",
                   "rgb.quantize(200).save(out, transparency=bytes(range(0, 200)))",
                   {},
                   8,
                   8,
                   1,
                   1},
        DecodeCase{"interlaced_rgb16",
                   {},
                   {"-size", "37x23", "plasma:fractal", "-seed", "3", "-interlace", "PNG",
                    "-define", "png:color-type=2"},
                   24,
                   16,
                   0,
                   1},
        DecodeCase{"interlaced_rgba",
                   {},
                   kMagickAlpha + QStringList{"-interlace", "PNG", "-define", "png:color-type=6",
                                              "-define", "png:bit-depth=8"},
                   24,
                   8,
                   1,
                   1},
        DecodeCase{
            "interlaced_gray1", {}, MagickGray(1) + QStringList{"-interlace", "PNG"}, 8, 1, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The file's own depth, checked so that the table above tests what it names.
TEST_F(PngTest, FixturesHaveTheDepthTheyName) {
    const QString path = Path("p2.png");
    ASSERT_TRUE(Pillow("rgb.quantize(4).save(out, bits=2)", path));
    const QByteArray bytes = *ReadFileBytes(path);
    // The signature takes 8 bytes, the chunk length and type 4 each, then width and height 4 each,
    // which puts the depth at 8 + 8 + 8 = 24 and the colour type right after it.
    EXPECT_EQ(int(bytes[24]), 2); // IHDR bit depth
    EXPECT_EQ(int(bytes[25]), 3); // palette
}

// Builds an image of the given depth with a palette that is not gray.
void FillSample(ImageDescriptor& image) {
    // Depends only on the position and the image's depth, so a reader's output can be compared
    // with the source. Packed pixels are ORed in, which needs the pixel bytes to be zero
    // beforehand.
    for (int y = 0; y < image.height; ++y) {
        uint8_t* row = image.pixels + y * image.stride;
        for (int x = 0; x < image.width; ++x) {
            if (image.bitsPerPixel == 24) {
                row[3 * x] = uint8_t(x * 255 / image.width);
                row[3 * x + 1] = uint8_t(y * 255 / image.height);
                row[3 * x + 2] = uint8_t((x * y) & 255);
            } else {
                const int mask = (1 << image.bitsPerPixel) - 1;
                const int bits = image.bitsPerPixel;
                const int v = (x * 7 + y * 3) & mask;
                // The leftmost pixel goes into the highest bits. At 4 bits and y = 0, x = 2 gives
                // v = 14 in byte 1 shifted by 4, and x = 3 gives v = 21 & 15 = 5 in the same byte
                // shifted by 0, making 0xE5.
                row[x * bits / 8] |= uint8_t(v << (8 - bits - (x * bits) % 8));
            }
        }
    }
    // The values wrap modulo 256; entry 1 is (53, 238, 91). As the multipliers are odd, no two of
    // up to 256 entries share a value in any channel, so a misplaced entry shows up even when one
    // channel is compared.
    for (int i = 0; i < image.paletteSize; ++i)
        image.palette[i] = Rgb{uint8_t(i * 53), uint8_t(255 - i * 17), uint8_t(i * 91)};
}

// The parameter is the bits per pixel of the image to save.
class PngSave : public PngTest, public ::testing::WithParamInterface<int> {};

// What we write reads back the same, with the same depth and palette, and Pillow agrees.
TEST_P(PngSave, RoundTripKeepsDepthPaletteAndPixels) {
    OwnedImage source;
    // A width of 45 leaves the last byte of a row partly used at 1 bit (45 bits) and at 4 bits
    // (22.5 bytes), so the row ends are exercised as well.
    ASSERT_EQ(allocimage(&source.image, 45, 29, GetParam()), kOk);
    FillSample(source.image);
    const QString path = Path("saved.png");
    ASSERT_EQ(savepng(path.toLocal8Bit().constData(), &source.image), kOk);
    const QByteArray bytes = *ReadFileBytes(path);
    // PNG counts bits per sample, so a 24-bit image is stored with depth 8 and colour type 2,
    // while paletted images keep their own depth with colour type 3.
    EXPECT_EQ(int(bytes[24]), GetParam() == 24 ? 8 : GetParam());
    EXPECT_EQ(int(bytes[25]), GetParam() == 24 ? 2 : 3);
    OwnedImage back;
    InfoRecordPicture info{};
    ASSERT_EQ(LoadLikeEngine(pnginfo, loadpng, path, back, &info), kOk);
    ASSERT_EQ(info.bitsPerPixel, GetParam());
    EXPECT_TRUE(SameRgb(ImageRgb(source.image), ImageRgb(back.image), 45));
    if (GetParam() != 24) {
        // Equal colours alone would let through a palette stored in another order with the indices
        // changed to match. This pins each entry to its place.
        for (int i = 0; i < source.image.paletteSize; ++i)
            EXPECT_EQ(back.image.palette[i].green, source.image.palette[i].green) << i;
    }
    // A second reader is needed here: a mistake shared by savepng and loadpng would cancel out in
    // the round trip above.
    const auto pillow = PillowOverWhite(path);
    ASSERT_TRUE(pillow);
    EXPECT_TRUE(SameRgb(pillow->rgb, ImageRgb(source.image), 45));
}

INSTANTIATE_TEST_SUITE_P(Depths, PngSave, ::testing::Values(1, 4, 8, 24));

TEST_F(PngTest, TheDescriptorFormWritesWhereItPointsAndLeavesItOpen) {
    OwnedImage source;
    ASSERT_EQ(allocimage(&source.image, 20, 10, 24), kOk);
    FillSample(source.image);
    const QString path = Path("fd.png");
    const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(savepngfd(fd, &source.image), kOk);
    // A zero-length write adds nothing to the file but fails with -1 on a closed descriptor, so a
    // result of 0 shows that savepngfd left closing to its caller.
    EXPECT_EQ(::write(fd, "", 0), 0); // still open
    ::close(fd);
    OwnedImage back;
    ASSERT_EQ(LoadLikeEngine(pnginfo, loadpng, path, back), kOk);
    EXPECT_TRUE(SameRgb(ImageRgb(source.image), ImageRgb(back.image), 20));
    EXPECT_EQ(savepngfd(-1, &source.image), kCantCreate);
}

TEST_F(PngTest, SaveRefusesAnEmptyImageAndAnUncreatableFile) {
    ImageDescriptor empty{};
    // The folder exists, so the expected code can only come from the image. The second call
    // reverses this: a good image and a path whose parent folder is missing.
    EXPECT_EQ(savepng(Path("x.png").toLocal8Bit().constData(), &empty), kBadImage);
    OwnedImage source;
    ASSERT_EQ(allocimage(&source.image, 8, 8, 24), kOk);
    EXPECT_EQ(savepng(Path("no/such/x.png").toLocal8Bit().constData(), &source.image), kCantCreate);
}

TEST_F(PngTest, LoadRefusesAnImageOfAnotherSizeOrDepth) {
    const QString path = Path("a.png");
    ASSERT_TRUE(Pillow("rgb.save(out)", path));
    const QByteArray name = path.toLocal8Bit();
    OwnedImage wrong;
    // Width and height match the fixture and only the depth differs, 8 against the file's 24, so
    // this covers a depth mismatch alone. The zeroed descriptor below covers a mismatch in size.
    ASSERT_EQ(allocimage(&wrong.image, 37, 23, 8), kOk);
    EXPECT_EQ(loadpng(name.constData(), &wrong.image), kBadImage);
    ImageDescriptor unallocated{};
    EXPECT_EQ(loadpng(name.constData(), &unallocated), kBadImage);
}

TEST_F(PngTest, AMissingFileOrAFolderCannotBeOpened) {
    InfoRecordPicture info{};
    EXPECT_EQ(pnginfo(Path("missing.png").toLocal8Bit().constData(), &info), kCantOpen);
    // On Linux a folder can be opened for reading and only fails at the first read, so a check of
    // the open call alone would not yield this code.
    EXPECT_EQ(pnginfo(dir.path().toLocal8Bit().constData(), &info), kCantOpen);
    EXPECT_EQ(pnginfo(nullptr, &info), kCantOpen);
}

// Big-endian 32-bit value.
QByteArray Be32(uint32_t v) {
    // Starting from a QByteArray makes each + append a byte; adding two plain chars would be
    // integer arithmetic. The value 37 becomes 00 00 00 25 in hex.
    return QByteArray(1, char(v >> 24)) + char(v >> 16) + char(v >> 8) + char(v);
}

// A chunk with its CRC computed as a PNG writer does.
QByteArray Chunk(const QByteArray& type, const QByteArray& data) {
    uint32_t crc = 0xFFFFFFFFu;
    // The CRC covers the type and the data but not the length field. It starts as all ones and is
    // inverted at the end.
    for (const char ch : type + data) {
        crc ^= uint8_t(ch);
        // Shifts out one bit per step; 0u - (crc & 1) is all ones when the low bit is set and zero
        // otherwise, so the polynomial is applied only for a set bit.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return Be32(uint32_t(data.size())) + type + data + Be32(crc ^ 0xFFFFFFFFu);
}

// The IHDR chunk's data offset and that of the first IDAT.
constexpr int kIhdrData = 16;
// Gives the position of the 4-byte length, so the type is at +4 and the data at +8. It is a plain
// byte search and needs a picture where those letters don't occur before the chunk itself.
qsizetype FirstIdat(const QByteArray& png) {
    return png.indexOf("IDAT") - 4;
}

// A valid header declaring width x height (RGB, 8 bits), a little IDAT, IEND.
QByteArray Declaring(uint32_t width, uint32_t height, int totalBytes) {
    // The five bytes are depth 8, colour type 2, then compression, filter and interlace, all 0.
    // The explicit size is needed because the zero bytes would otherwise end the string.
    QByteArray ihdr = Be32(width) + Be32(height) + QByteArray("\x08\x02\x00\x00\x00", 5);
    QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", ihdr);
    // Makes the file exactly totalBytes long. For 100: the signature and IHDR take 8 + 25 = 33,
    // the framing of IDAT and IEND 12 each, leaving 43 data bytes. A total below 59 would leave no
    // room for the 2-byte zlib header.
    const int rest = totalBytes - int(png.size()) - 12 - 12;
    png += Chunk("IDAT", QByteArray("\x78\x9c", 2) + RandomBytes(rest - 2, 5));
    return png + Chunk("IEND", {});
}

struct BadCase {
    const char* name;
    // Receives the bytes of an intact 64x48 RGB file and returns the damaged one; some cases
    // ignore the input and build their own.
    std::function<QByteArray(const QByteArray& good)> make;
    int32_t infoCode;
    int32_t loadCode; // only when infoCode is kOk
};

class PngBadInput : public PngTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(PngBadInput, IsInvalid) {
    const BadCase& c = GetParam();
    const QString good = Path("good.png");
    ASSERT_TRUE(MakeWithConvert({"-size", "64x48", "plasma:fractal", "-seed", "3", "-define",
                                 "png:color-type=2", "-define", "png:bit-depth=8", good}));
    const QString path = Path("bad.png");
    ASSERT_TRUE(WriteFileBytes(path, c.make(*ReadFileBytes(good))));
    const QByteArray name = path.toLocal8Bit();
    InfoRecordPicture info{};
    ASSERT_EQ(pnginfo(name.constData(), &info), c.infoCode);
    // A refused header gives no dimensions to allocate for, so loadpng is tried only on files that
    // pnginfo accepts.
    if (c.infoCode != kOk)
        return;
    OwnedImage image;
    ASSERT_EQ(allocimage(&image.image, info.width, info.height, info.bitsPerPixel), kOk);
    EXPECT_EQ(loadpng(name.constData(), &image.image), c.loadCode);
}

// pnginfo is expected to catch damage to the file's structure: cuts at any point, even a missing
// IEND, a wrong header CRC or impossible dimensions. Damage confined to the contents of IDAT
// passes pnginfo and must be caught by loadpng.
INSTANTIATE_TEST_SUITE_P(
    Cases, PngBadInput,
    ::testing::Values(
        BadCase{"empty", [](const QByteArray&) { return QByteArray(); }, kBadPng, 0},
        BadCase{"random", [](const QByteArray&) { return RandomBytes(3000, 7); }, kBadPng, 0},
        BadCase{"signature_only", [](const QByteArray& g) { return g.left(8); }, kBadPng, 0},
        BadCase{"cut_in_header", [](const QByteArray& g) { return g.left(20); }, kBadPng, 0},
        BadCase{"cut_in_data", [](const QByteArray& g) { return g.left(g.size() / 2); }, kBadPng,
                0},
        BadCase{"no_iend", [](const QByteArray& g) { return g.left(g.size() - 12); }, kBadPng, 0},
        // The chunks are whole but the data inside them is cut or broken.
        BadCase{"idat_cut_short",
                [](const QByteArray& g) {
                    const qsizetype at = FirstIdat(g);
                    // The uint8_t casts matter: where char is signed, a byte of 0x80 or more would
                    // be sign-extended and overwrite the higher bytes of the length.
                    const uint32_t length = (uint8_t(g[at]) << 24) | (uint8_t(g[at + 1]) << 16) |
                                            (uint8_t(g[at + 2]) << 8) | uint8_t(g[at + 3]);
                    // Chunk writes a new length and CRC for the halved data, so the container is
                    // well formed and only the zlib stream inside ends early.
                    return g.left(at) + Chunk("IDAT", g.mid(at + 8, length / 2)) +
                           Chunk("IEND", {});
                },
                kOk, kBadPng},
        BadCase{"idat_garbled",
                [](const QByteArray& g) {
                    const qsizetype at = FirstIdat(g);
                    const uint32_t length = (uint8_t(g[at]) << 24) | (uint8_t(g[at + 1]) << 16) |
                                            (uint8_t(g[at + 2]) << 8) | uint8_t(g[at + 3]);
                    // Keeps the 2-byte zlib header and the chunk length but replaces the rest,
                    // again with a matching CRC, so the fault appears only while inflating.
                    return g.left(at) +
                           Chunk("IDAT", g.mid(at + 8, 2) + RandomBytes(int(length) - 2, 3)) +
                           Chunk("IEND", {});
                },
                kOk, kBadPng},
        BadCase{"idat_crc_wrong",
                [](const QByteArray& g) {
                    QByteArray bad = g;
                    // Offset 20 is 8 bytes of length and type plus 12 into the data. The stored
                    // CRC stays as it was, so it no longer matches.
                    bad[FirstIdat(g) + 20] = char(bad[FirstIdat(g) + 20] ^ 0x40);
                    return bad;
                },
                kOk, kBadPng},
        BadCase{"header_crc_wrong",
                [](const QByteArray& g) {
                    QByteArray bad = g;
                    // The last IHDR byte is the interlace method, where 0 and 1 are both legal.
                    // The header still reads as plausible and only its CRC gives the change away.
                    bad[kIhdrData + 12] = char(bad[kIhdrData + 12] ^ 1);
                    return bad;
                },
                kBadPng, 0},
        // More pixels than the data could inflate to.
        BadCase{"far_larger_than_its_data",
                [](const QByteArray&) { return Declaring(60000, 60000, 100); }, kBadPng, 0},
        BadCase{"zero_width", [](const QByteArray&) { return Declaring(0, 10, 100); }, kBadPng, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A 100-byte file declaring 60000 x 60000 is refused at once, within little memory: a child
// process under an address-space cap of its current use plus 64 MB.
TEST_F(PngTest, ASmallFileDeclaringAHugePictureIsRefusedWithLittleMemory) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
    const QString path = Path("huge.png");
    // The declared picture needs 60000 * 60000 * 3 = 10.8 billion bytes, while deflate expands at
    // most about 1032 to 1, so the 43 bytes of IDAT could yield some 44 KB.
    const QByteArray bytes = Declaring(60000, 60000, 100);
    ASSERT_EQ(bytes.size(), 100);
    ASSERT_TRUE(WriteFileBytes(path, bytes));
    const QByteArray name = path.toLocal8Bit();
    // The limit is set in a child because it would otherwise stay in force for the remaining tests
    // in this process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit code and avoids the gtest assertions, which would return
    // into the test runner: 0 when both calls refuse the file, 1 for another result, 255 when the
    // limit could not be set up. _exit skips the parent's exit handlers and buffered output.
    if (child == 0) {
        rlimit limit{};
        ::getrlimit(RLIMIT_AS, &limit);
        const rlim_t cap = rlim_t{64} << 20;
        // Room for what is mapped already plus 64 MB.
        FILE* status = std::fopen("/proc/self/statm", "r");
        // The first field of statm is the total mapped size in pages, the same quantity RLIMIT_AS
        // limits. A fixed cap could already be exceeded by the libraries loaded.
        unsigned long pages = 0;
        if (status == nullptr || std::fscanf(status, "%lu", &pages) != 1)
            ::_exit(255);
        std::fclose(status);
        const rlim_t inUse = rlim_t{pages} * rlim_t(::sysconf(_SC_PAGESIZE));
        const rlimit capped{inUse + cap, inUse + cap};
        if (::setrlimit(RLIMIT_AS, &capped) != 0)
            ::_exit(255);
        InfoRecordPicture info{};
        const int32_t infoCode = pnginfo(name.constData(), &info);
        ImageDescriptor image{};
        // An empty descriptor with a good file gives kBadImage in
        // LoadRefusesAnImageOfAnotherSizeOrDepth. Expecting kBadPng here means the file must be
        // judged before the descriptor.
        const int32_t loadCode = loadpng(name.constData(), &image);
        ::_exit(infoCode == kBadPng && loadCode == kBadPng ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal, for instance aborting after a failed allocation, is caught here,
    // before its exit code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The bound on the data leaves real files alone, however flat.
TEST_F(PngTest, AFlatLargePictureStillLoads) {
    const QString path = Path("flat.png");
    // One colour over 3000 x 2000 pixels is about 18 MB raw and compresses close to deflate's
    // limit, so a size bound stricter than that limit would wrongly refuse this file.
    ASSERT_TRUE(
        Pillow("Image.new('RGB', (3000, 2000), (96, 128, 160)).save(out, optimize=True)", path));
    OwnedImage image;
    ASSERT_EQ(LoadLikeEngine(pnginfo, loadpng, path, image), kOk);
    // Reads the red byte of the bottom right pixel, so the rows must have been decoded to the very
    // end.
    EXPECT_EQ(image.image.pixels[3 * 2999 + 1999 * image.image.stride], 96);
}

} // namespace
