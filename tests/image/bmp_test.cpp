// BMP: our decode of files written by ImageMagick and Pillow (and a few made here) against
// ImageMagick's decode; our files decoded by ImageMagick; damaged files give kBadBmp.

#include "image/lib/imglib.h"
#include "tests/image/reference.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <functional>

using namespace imglib;
using namespace vimo::testing;

namespace {

// Stores the low byte first, as BMP fields are laid out: 0x1234 becomes 34 12. It overwrites in
// place, so the array must already reach past at + 1.
void Put16(QByteArray& bytes, int at, uint32_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}
// Two little-endian halves, low half first, give a little-endian 32-bit field.
void Put32(QByteArray& bytes, int at, uint32_t value) {
    Put16(bytes, at, value & 0xFFFF);
    Put16(bytes, at + 2, value >> 16);
}
// Starts at the highest byte and shifts it up. The cast to uint8_t stops a byte of 0x80 or more
// from being sign-extended and setting the bits above it. Signed fields come back as raw bits, so
// callers cast them to int32_t.
uint32_t Get32(const QByteArray& bytes, int at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

// A BMP with a 40-byte header, `paletteEntries` distinct colours and the given pixel data.
QByteArray BuildBmp(int32_t width, int32_t height, int bits, uint32_t compression,
                    int paletteEntries, uint32_t colorsUsed, const QByteArray& data) {
    // 54 is the 14-byte file header plus the 40-byte info header. Fields not written below, such
    // as the resolution, stay zero.
    QByteArray file(54, '\0');
    file[0] = 'B';
    file[1] = 'M';
    // Pixel data starts right behind the palette, at four bytes an entry: 256 entries put it at 54
    // + 1024 = 1078.
    const uint32_t offset = 54 + 4 * paletteEntries;
    Put32(file, 2, offset + data.size());
    Put32(file, 10, offset);
    Put32(file, 14, 40);
    // The cast keeps the bit pattern, so a negative size would be stored in two's complement,
    // which is how a BMP height marks top-down rows.
    Put32(file, 18, static_cast<uint32_t>(width));
    Put32(file, 22, static_cast<uint32_t>(height));
    Put16(file, 26, 1);
    Put16(file, 28, bits);
    Put32(file, 30, compression);
    Put32(file, 34, data.size());
    // Zero stands for the full palette of the depth, 256 entries at 8 bits. A caller with a
    // shorter palette has to pass its real length, as Rle8DeltaFile does with 12.
    Put32(file, 46, colorsUsed);
    // Blue falls by one with each entry, which alone keeps up to 256 entries distinct. A wrongly
    // decoded index therefore shows up as a wrong colour.
    for (int i = 0; i < paletteEntries; ++i) {
        file.append(static_cast<char>(255 - i));      // blue
        file.append(static_cast<char>(i * 91 % 256)); // green
        file.append(static_cast<char>(i * 37 % 256)); // red
        file.append('\0');
    }
    return file + data;
}

// Takes ints so that values such as 0xFF can be listed without a narrowing error; each is cut to
// its low byte.
QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray bytes;
    for (int v : values)
        bytes.append(static_cast<char>(v));
    return bytes;
}

// RLE4 with runs, a literal, a line end and a delta that skips a row.
QByteArray Rle4File() {
    // Row 0 is a literal of three pixels, 3 4 5, padded to two bytes, then a run of four
    // alternating 1 2 1 2, which makes up the width of 7. Row 1 is a run of seven alternating A
    // and B. The delta then moves from column 0 of row 2 by two columns and one row, so three
    // pixels of C land in columns 2 to 4 of row 3.
    const QByteArray data = Bytes({0x00, 0x03, 0x34, 0x50, 0x04, 0x12, 0x00, 0x00, // row 0
                                   0x07, 0xAB, 0x00, 0x00,                         // row 1
                                   0x00, 0x02, 0x02, 0x01,                         // to row 3
                                   0x03, 0xCC, 0x00, 0x00, 0x00, 0x01});
    return BuildBmp(7, 4, 4, 2, 16, 0, data);
}

// RLE8 with an odd literal (padded) and a delta that leaves a row and a pixel unwritten.
QByteArray Rle8DeltaFile() {
    // Row 0 is two pixels of 7 and a literal 1 2 3, with a zero byte that brings the literal to an
    // even length. The delta 01 01 moves from the start of row 1 to column 1 of row 2, where a run
    // of three 9s fills columns 1 to 3.
    const QByteArray data = Bytes({0x02, 0x07, 0x00, 0x03, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00,
                                   0x00, 0x02, 0x01, 0x01, 0x03, 0x09, 0x00, 0x00, 0x00, 0x01});
    return BuildBmp(5, 3, 8, 1, 12, 12, data);
}

// Turns an uncompressed bottom-up file into the same picture stored top-down.
bool MakeTopDown(const QString& path) {
    // Works on the file in place and returns false if it cannot be read or has another layout. The
    // field offsets used here hold for the 40-byte header; the 12-byte one keeps its sizes
    // elsewhere.
    auto bytes = ReadFileBytes(path);
    if (!bytes || Get32(*bytes, 14) != 40)
        return false;
    const uint32_t offset = Get32(*bytes, 10);
    const auto width = static_cast<int32_t>(Get32(*bytes, 18));
    const auto height = static_cast<int32_t>(Get32(*bytes, 22));
    const int bits = static_cast<uint8_t>((*bytes)[28]);
    // Rows are padded to whole 32-bit words. At 37 pixels and 24 bits, (888 + 31) / 32 = 28 words,
    // so 112 bytes for 111 bytes of pixels.
    const int rowBytes = ((width * bits + 31) / 32) * 4;
    // Compressed rows have no fixed length and cannot be moved by row number, and a height that is
    // already negative must not be flipped back.
    if (height <= 0 || Get32(*bytes, 30) != 0)
        return false;
    QByteArray flipped = bytes->left(offset);
    // Copies whole rows, padding included, from the last stored to the first. The negated height
    // written afterwards tells readers that the first stored row is now the top; without it the
    // picture would appear upside down.
    for (int row = height - 1; row >= 0; --row)
        flipped += bytes->mid(offset + row * rowBytes, rowBytes);
    Put32(flipped, 22, static_cast<uint32_t>(-height));
    return WriteFileBytes(path, flipped);
}

const QString kPlasma = "plasma:fractal";

// make writes the fixture to the given path and returns false if it fails. The other fields are
// what bmpinfo must report for that file, so a peer that writes another variant than expected
// fails the case instead of silently testing something else.
struct DecodeCase {
    const char* name;
    int bits;             // bmpinfo's bits per pixel
    uint32_t compression; // bmpinfo's compression
    uint32_t headerSize;
    bool topDown;
    std::function<bool(const QString&)> make;
};

// Returns a function that runs convert later, inside the test, so the arguments are captured by
// copy. The size and seed come before the plasma source because they act on how it is generated,
// and the options follow because they act on the finished image. The format prefix on the output
// path picks the BMP variant, whatever the file extension. For top-down cases the written file is
// then rearranged by MakeTopDown.
std::function<bool(const QString&)> Convert(QString size, QStringList options, QString format,
                                            bool topDown = false) {
    return [=](const QString& path) {
        return MakeWithConvert(QStringList{"-size", size, "-seed", "3", kPlasma} + options +
                               QStringList{format + ":" + path}) &&
               (!topDown || MakeTopDown(path));
    };
}

// The snippet holds %1 where the output path goes; it is filled in when the test runs, as the
// temporary folder does not exist before that.
std::function<bool(const QString&)> Pillow(QString snippet) {
    return [=](const QString& path) { return MakeWithPillow(snippet.arg(path)); };
}

// Keeps a pointer to the builder instead of its bytes, so the file is built when the case runs.
std::function<bool(const QString&)> Handmade(QByteArray (*build)()) {
    return [=](const QString& path) { return WriteFileBytes(path, build()); };
}

// Has to stay above kDecodeCases. Both are initialised at start-up in order of definition, and the
// table appends this list to its options.
const QStringList kUncompressed = {"-compress", "None"};

// The sizes exercise row ends: 37 pixels use 5 bits of the fifth byte at 1 bit and half of the
// nineteenth byte at 4 bits. The 67-pixel rows need 9 bytes and are padded to 12. Header sizes 12,
// 40 and 124 belong to the BMP2, BMP3 and BMP prefixes. Each name becomes part of a test name, so
// it must be unique and use letters and digits.
const DecodeCase kDecodeCases[] = {
    {"Im1", 1, 0, 40, false, Convert("37x23", QStringList{"-monochrome"} + kUncompressed, "BMP3")},
    {"Im1Wide", 1, 0, 40, false,
     Convert("67x3", QStringList{"-monochrome"} + kUncompressed, "BMP3")},
    {"Im4", 4, 0, 40, false,
     Convert("37x23", QStringList{"-colors", "12", "-type", "Palette"} + kUncompressed, "BMP3")},
    {"Im8", 8, 0, 40, false,
     Convert("37x23", QStringList{"-colors", "200", "-type", "Palette"} + kUncompressed, "BMP3")},
    {"Im8Rle", 8, 1, 40, false,
     Convert("37x23", {"-colors", "200", "-type", "Palette", "-compress", "RLE"}, "BMP3")},
    {"Im24", 24, 0, 40, false,
     Convert("37x23", QStringList{"-type", "TrueColor"} + kUncompressed, "BMP3")},
    {"Im24OnePixel", 24, 0, 40, false,
     Convert("1x1", QStringList{"-type", "TrueColor"} + kUncompressed, "BMP3")},
    {"V5Header8", 8, 0, 124, false,
     Convert("37x23", QStringList{"-colors", "200", "-type", "Palette"} + kUncompressed, "BMP")},
    {"V5Header24", 24, 0, 124, false, Convert("37x23", {"-type", "TrueColor"}, "BMP")},
    {"Os2Core8", 8, 0, 12, false, Convert("37x23", {"-colors", "200", "-type", "Palette"}, "BMP2")},
    {"Os2Core24", 24, 0, 12, false, Convert("37x23", {"-type", "TrueColor"}, "BMP2")},
    {"TopDown1", 1, 0, 40, true,
     Convert("37x23", QStringList{"-monochrome"} + kUncompressed, "BMP3", true)},
    {"TopDown8", 8, 0, 40, true,
     Convert("37x23", QStringList{"-colors", "200", "-type", "Palette"} + kUncompressed, "BMP3",
             true)},
    {"TopDown24", 24, 0, 40, true,
     Convert("37x23", QStringList{"-type", "TrueColor"} + kUncompressed, "BMP3", true)},
    {"PillowShortPalette8", 8, 0, 40, false,
     Pillow("im = Image.new('P', (13, 7))\n"
            "im.putpalette([255, 0, 0, 0, 255, 0, 0, 0, 255])\n"
            "im.putpixel((3, 2), 1)\nim.putpixel((12, 6), 2)\nim.save('%1')")},
    {"Pillow1", 1, 0, 40, false,
     Pillow("im = Image.linear_gradient('L').resize((29, 11)).convert('1')\nim.save('%1')")},
    {"PillowGray8", 8, 0, 40, false,
     Pillow("Image.linear_gradient('L').resize((29, 11)).save('%1')")},
    {"Rle4Handmade", 4, 2, 40, false, Handmade(Rle4File)},
    {"Rle8DeltaHandmade", 8, 1, 40, false, Handmade(Rle8DeltaFile)},
};

class BmpDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(BmpDecode, MatchesPeerAndRoundTripsThroughPeer) {
    const DecodeCase& c = GetParam();
    if (!HavePeer("convert") || !HavePeer("pillow"))
        GTEST_SKIP() << "ImageMagick's convert or Python's PIL is not installed";
    QTemporaryDir dir;
    const QString path = dir.filePath("in.bmp");
    // A fixture that cannot be made fails the test; the skip above covers just the case where a
    // peer is not installed.
    ASSERT_TRUE(c.make(path)) << "could not make the fixture";

    OwnedImage loaded;
    InfoRecordBmp info{};
    ASSERT_EQ(LoadLikeEngine(bmpinfo, loadbmp, path, loaded, &info), kOk);
    EXPECT_EQ(info.bitsPerPixel, c.bits);
    EXPECT_EQ(info.compression, c.compression);
    EXPECT_EQ(info.headerSize, c.headerSize);
    // The reported height keeps its sign, and the sign is what tells top-down files apart.
    EXPECT_EQ(info.height < 0, c.topDown);
    EXPECT_EQ(info.planes, 1);

    const auto expected = PeerRgb(path);
    ASSERT_TRUE(expected.has_value()) << "ImageMagick cannot read the fixture";
    // Compared as RGB values instead of indices, so the two decoders may order or size their
    // palettes differently.
    EXPECT_TRUE(SameRgb(*expected, ImageRgb(loaded.image), loaded.image.width));

    // Saved at the same depth, uncompressed and bottom-up; ImageMagick sees the same pixels.
    const QString saved = dir.filePath("out.bmp");
    ASSERT_EQ(savebmp(saved.toLocal8Bit().constData(), &loaded.image, 0), kOk);
    InfoRecordBmp savedInfo{};
    ASSERT_EQ(bmpinfo(saved.toLocal8Bit().constData(), &savedInfo), kOk);
    EXPECT_EQ(savedInfo.bitsPerPixel, c.bits);
    EXPECT_EQ(savedInfo.compression, 0u);
    // The height must be positive even when the input was top-down, because the saver writes
    // bottom-up.
    EXPECT_EQ(savedInfo.height, loaded.image.height);
    // The saved file is read by the peer, not by loadbmp: a mistake shared by our reader and
    // writer would cancel out in a round trip through our own code.
    const auto peerOfSaved = PeerRgb(saved);
    ASSERT_TRUE(peerOfSaved.has_value()) << "ImageMagick cannot read our file";
    EXPECT_TRUE(SameRgb(ImageRgb(loaded.image), *peerOfSaved, loaded.image.width));
}

INSTANTIATE_TEST_SUITE_P(Files, BmpDecode, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A valid 5 x 3 8-bit file that the damage cases start from.
QByteArray Base8() {
    // Each row is five pixels and three bytes of padding, eight in total. The first pixel is the
    // row number, so the rows differ. The file comes to 1078 + 24 = 1102 bytes.
    QByteArray data;
    for (int row = 0; row < 3; ++row)
        data += Bytes({row, 1, 2, 3, 4, 0, 0, 0});
    return BuildBmp(5, 3, 8, 0, 256, 0, data);
}

// Changes one 32-bit field of a fresh Base8, so a refusal can be traced to that field. The offsets
// used below are 10 for the data offset, 14 header size, 18 width, 22 height, 30 compression and
// 46 colours used.
QByteArray With32(int at, uint32_t value) {
    QByteArray bytes = Base8();
    Put32(bytes, at, value);
    return bytes;
}
// The same for 16-bit fields: 0 is the signature, 26 the planes and 28 the bits per pixel.
QByteArray With16(int at, uint32_t value) {
    QByteArray bytes = Base8();
    Put16(bytes, at, value);
    return bytes;
}

// One damaged or borderline file, held in memory, with the code that loading it has to give.
struct DamageCase {
    const char* name;
    QByteArray bytes;
    int32_t code; // first non-zero code of info, allocimage, load; 0 when it loads
};

// The cuts follow from Base8's layout. Keeping 600 bytes ends inside the palette, which runs from
// 54 to 1078. Dropping 9 leaves 15 of 24 pixel bytes, so the last row is gone. Dropping 3 removes
// nothing but the last row's padding, so it must still load. A data offset of 300 points into the
// palette. For RLE, two bytes give at most 255 pixels: six bytes allow 3 x 255 = 765, so a width
// of 765 loads and 766 is refused.
const DamageCase kDamageCases[] = {
    {"Empty", QByteArray(), kBadBmp},
    {"CutInFileHeader", Base8().left(10), kBadBmp},
    {"CutInInfoHeader", Base8().left(30), kBadBmp},
    {"CutInPalette", Base8().left(600), kBadBmp},
    {"CutInPixels", Base8().chopped(9), kBadBmp},
    {"LastRowWithoutPadding", Base8().chopped(3), kOk},
    {"NotBm", With16(0, 'B' | ('A' << 8)), kBadBmp},
    {"WidthZero", With32(18, 0), kBadBmp},
    {"HeightZero", With32(22, 0), kBadBmp},
    {"WidthNegative", With32(18, 0xFFFFFFFB), kBadBmp},
    {"HeightMostNegative", With32(22, 0x80000000), kBadBmp},
    {"WidthHuge", With32(18, 0x7FFFFFFF), kBadBmp},
    {"HeightHuge", With32(22, 0x7FFFFFFF), kBadBmp},
    {"HeightHugeTopDown", With32(22, 0x80000001), kBadBmp},
    {"PlanesZero", With16(26, 0), kBadBmp},
    {"BitsThree", With16(28, 3), kBadBmp},
    {"CompressionUnknown", With32(30, 7), kBadBmp},
    {"Rle4On8Bits", With32(30, 2), kBadBmp},
    {"BitfieldsOn8Bits", With32(30, 3), kBadBmp},
    {"Rle8On24Bits", BuildBmp(2, 2, 24, 1, 0, 0, QByteArray(16, '\0')), kBadBmp},
    {"DataOffsetPastEnd", With32(10, 5000), kBadBmp},
    {"DataOffsetInHeader", With32(10, 20), kBadBmp},
    {"DataOffsetInPalette", With32(10, 300), kBadBmp},
    {"ColorsUsed257", With32(46, 257), kBadBmp},
    {"ColorsUsedHuge", With32(46, 0xFFFFFFFF), kBadBmp},
    {"HeaderSizeOdd", With32(14, 41), kBadBmp},
    {"HeaderSizeHuge", With32(14, 0x7FFFFFF0), kBadBmp},
    {"RandomBytes", RandomBytes(4096, 1234), kBadBmp},
    {"RandomBytesAfterBm", RandomBytes(4096, 1234, "BM"), kBadBmp},
    {"JpegSignature",
     Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00,
            0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0xFF, 0xD9}) +
         QByteArray(60, '\0'),
     kBadBmp},
    // Described so that the engine names the depth, never decoded.
    {"Bits16", BuildBmp(5, 3, 16, 0, 0, 0, QByteArray(36, '\0')), kBadBitsPerPixel},
    {"Bits32Bitfields", BuildBmp(5, 3, 32, 3, 0, 0, QByteArray(72, '\0')), kBadBitsPerPixel},
    // RLE streams.
    {"RleCutBeforeEnd", Rle8DeltaFile().chopped(8), kBadBmp},
    {"RleLiteralPastData", BuildBmp(5, 3, 8, 1, 4, 4, Bytes({0x00, 0xFF, 0x01, 0x02})), kBadBmp},
    {"RleDeltaCut", BuildBmp(5, 3, 8, 1, 4, 4, Bytes({0x00, 0x02, 0x01})), kBadBmp},
    {"RleDeltaPastLastRow",
     BuildBmp(5, 3, 8, 1, 4, 4, Bytes({0x00, 0x02, 0xFF, 0xFF, 0x05, 0x01, 0x00, 0x01})), kOk},
    {"RleRowsPastLastRowWithoutEnd",
     BuildBmp(2, 1, 8, 1, 4, 4, Bytes({0x02, 0x01, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00})), kOk},
    {"RleEndsBeforeLastRow", BuildBmp(2, 3, 8, 1, 4, 4, Bytes({0x02, 0x01, 0x00, 0x00})), kBadBmp},
    {"Rle4HugeRun", BuildBmp(3, 2, 4, 2, 16, 0, Bytes({0xFF, 0x12, 0x00, 0xFF, 0x11, 0x22})),
     kBadBmp},
    // More pixels than 255 for every two bytes of data: refused before anything is allocated.
    {"Rle8HugeFromTinyData", BuildBmp(46340, 46340, 8, 1, 2, 2, Bytes({0x00, 0x01})), kBadBmp},
    {"Rle4HugeFromTinyData",
     BuildBmp(46340, 46340, 4, 2, 2, 2, Bytes({0xFF, 0x11, 0x00, 0x00, 0x00, 0x01})), kBadBmp},
    {"Rle8JustWithinTheBound",
     BuildBmp(765, 1, 8, 1, 2, 2, Bytes({0xFF, 0x01, 0xFF, 0x01, 0x00, 0x01})), kOk},
    {"Rle8JustPastTheBound",
     BuildBmp(766, 1, 8, 1, 2, 2, Bytes({0xFF, 0x01, 0xFF, 0x01, 0x00, 0x01})), kBadBmp},
};

class BmpDamage : public ::testing::TestWithParam<DamageCase> {};

// A single code covers the whole sequence of info, allocation and load, so a case passes no matter
// which of the steps refuses the file. The cases that expect kOk keep the checks from becoming too
// strict.
TEST_P(BmpDamage, GivesDocumentedCode) {
    EXPECT_EQ(LoadBytesLikeEngine(bmpinfo, loadbmp, "damaged.bmp", GetParam().bytes),
              GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Files, BmpDamage, ::testing::ValuesIn(kDamageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Valid for 8-bit images, where a pixel is one byte. Rows are stride bytes apart, which may be
// more than the width because of padding.
uint8_t Pixel8(const ImageDescriptor& image, int x, int y) {
    return image.pixels[y * image.stride + x];
}

// The file's first row is the bottom one, so it lands at y = 1 in memory. The run of 6 must fill
// its four pixels and drop the other two, leaving the next row to start at column 0.
TEST(BmpRle, RunPastRowEndIsClippedNotWrapped) {
    QTemporaryDir dir;
    const QString path = dir.filePath("clip.bmp");
    // Bottom row: a run of 6 into a width of 4; top row: 2 pixels, then the end.
    ASSERT_TRUE(
        WriteFileBytes(path, BuildBmp(4, 2, 8, 1, 16, 16,
                                      Bytes({0x06, 0x05, 0x00, 0x00, 0x02, 0x09, 0x00, 0x01}))));
    OwnedImage image;
    ASSERT_EQ(LoadLikeEngine(bmpinfo, loadbmp, path, image), kOk);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(Pixel8(image.image, x, 1), 5) << x;
    EXPECT_EQ(Pixel8(image.image, 0, 0), 9);
    EXPECT_EQ(Pixel8(image.image, 1, 0), 9);
    // The stream ends after two pixels of the top row; the pixels it never reaches must read as
    // index 0.
    EXPECT_EQ(Pixel8(image.image, 2, 0), 0);
    EXPECT_EQ(Pixel8(image.image, 3, 0), 0);
}

// The bound on RLE data leaves real files alone, however flat: ImageMagick's RLE8 of one
// colour spends about 117 pixels per byte, the bound allows 127.5.
TEST(BmpRle, FlatLargeFileStillLoads) {
    if (!HavePeer("convert"))
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    QTemporaryDir dir;
    const QString path = dir.filePath("flat.bmp");
    // 16 million pixels at about 117 per byte take roughly 137,000 bytes of data, for which the
    // bound allows about 17.4 million pixels. The file is therefore near the limit but inside it.
    ASSERT_TRUE(MakeWithConvert({"-size", "4000x4000", "xc:#808080", "-type", "Palette", "-colors",
                                 "2", "-compress", "RLE", "BMP3:" + path}));
    OwnedImage image;
    InfoRecordBmp info{};
    ASSERT_EQ(LoadLikeEngine(bmpinfo, loadbmp, path, image, &info), kOk);
    // Without this the test could pass on an uncompressed file, to which the RLE bound does not
    // apply.
    ASSERT_EQ(info.compression, 1u);
    // The colour is looked up through the palette because ImageMagick decides which index the gray
    // gets.
    const Rgb gray = image.image.palette[image.image.pixels[0]];
    EXPECT_EQ(gray.red, 0x80);
    // The last pixel shows that decoding reached the end of the image. The offset is computed in
    // size_t before it is used as an index.
    EXPECT_EQ(image.image.pixels[3999 * static_cast<size_t>(image.image.stride) + 3999],
              image.image.pixels[0]);
}

TEST(BmpLoad, MissingFileOrFolderCannotBeOpened) {
    QTemporaryDir dir;
    InfoRecordBmp info{};
    EXPECT_EQ(bmpinfo(dir.filePath("none.bmp").toLocal8Bit().constData(), &info), kCantOpen);
    // On Linux a folder can be opened for reading with fopen and fails at the first read, so this
    // case needs its own check to report kCantOpen instead of a damaged file.
    EXPECT_EQ(bmpinfo(dir.path().toLocal8Bit().constData(), &info), kCantOpen);
    OwnedImage image;
    // The image has a valid shape, so the code returned by loadbmp can come from nothing but the
    // missing file.
    ASSERT_EQ(allocimage(&image.image, 5, 3, 8), kOk);
    EXPECT_EQ(loadbmp(dir.filePath("none.bmp").toLocal8Bit().constData(), &image.image), kCantOpen);
}

TEST(BmpLoad, RefusesDescriptorNotAllocatedAsReported) {
    QTemporaryDir dir;
    const QString path = dir.filePath("base.bmp");
    ASSERT_TRUE(WriteFileBytes(path, Base8()));
    const QByteArray name = path.toLocal8Bit();
    // The file is 5 x 3 at 8 bits. Each shape differs from it in one respect: width, height, a
    // greater depth and a smaller depth. Loading into any of them would misplace pixels or run
    // past the buffer, so loadbmp has to compare before it writes.
    const int shapes[][3] = {{4, 3, 8}, {5, 2, 8}, {5, 3, 24}, {5, 3, 4}};
    for (const auto& shape : shapes) {
        OwnedImage image;
        ASSERT_EQ(allocimage(&image.image, shape[0], shape[1], shape[2]), kOk);
        EXPECT_EQ(loadbmp(name.constData(), &image.image), kBadImage)
            << shape[0] << "x" << shape[1];
    }
    // A zeroed descriptor has never been through allocimage and has no pixels to write to.
    ImageDescriptor empty{};
    EXPECT_EQ(loadbmp(name.constData(), &empty), kBadImage);
    EXPECT_EQ(loadbmp(name.constData(), nullptr), kBadImage);
}

TEST(BmpSave, ReportsUnusableImageAndFileFailures) {
    QTemporaryDir dir;
    OwnedImage image;
    ASSERT_EQ(allocimage(&image.image, 9, 4, 24), kOk);
    ImageDescriptor empty{};
    const QByteArray good = dir.filePath("x.bmp").toLocal8Bit();
    EXPECT_EQ(savebmp(good.constData(), &empty, 0), kBadImage);
    EXPECT_EQ(savebmp(good.constData(), nullptr, 0), kBadImage);
    // An unusable image may not leave an empty file behind.
    EXPECT_FALSE(QFile::exists(good));

    const QByteArray noFolder = dir.filePath("missing/x.bmp").toLocal8Bit();
    EXPECT_EQ(savebmp(noFolder.constData(), &image.image, 0), kCantCreate);

    // On Linux this device accepts an open and fails each write with "no space left", which gives
    // a full disk without filling one. Elsewhere it may not exist, hence the check.
    if (QFile::exists("/dev/full")) {
        EXPECT_EQ(savebmp("/dev/full", &image.image, 0), kDiskFull);
        EXPECT_TRUE(QFile::exists("/dev/full")) << "a device is never removed";
    }
}

// A write cut short (here by a file size limit) is a full disk, and leaves no partial file.
TEST(BmpSave, ShortWriteRemovesPartialFile) {
    QTemporaryDir dir;
    OwnedImage image;
    // A row takes 900 bytes, so the file would need 270,054 bytes, far above the limit of 10,000
    // set below.
    ASSERT_EQ(allocimage(&image.image, 300, 300, 24), kOk);
    const QByteArray path = dir.filePath("partial.bmp").toLocal8Bit();

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write fail with an error that savebmp can report.
    auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Just the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again without extra rights.
    rlimit limited = saved;
    limited.rlim_cur = 10000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int32_t code = savebmp(path.constData(), &image.image, 0);
    // The limit and the signal handler apply to the whole process, so both are put back before the
    // expectations run and before other tests write files.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(code, kDiskFull);
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
