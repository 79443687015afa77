// TGA: our decode of files written by ImageMagick and Pillow (and 15/16-bit files made here)
// against ImageMagick's decode; our files decoded by ImageMagick; damaged files give kBadTga.

#include "image/lib/imglib.h"
#include "tests/image/reference.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace imglib;
using namespace vimo::testing;

namespace {

// Taking ints lets byte values above 127, such as 0x83, be listed without a narrowing error; each
// is then cut to one byte.
QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray bytes;
    for (int v : values)
        bytes.append(static_cast<char>(v));
    return bytes;
}

// Low byte first, as TGA stores its numbers: 4000 = 0x0FA0 becomes A0 0F. It overwrites, so both
// bytes must already be in the array.
void Put16(QByteArray& bytes, int at, int value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// Builds the 18-byte TGA header. Fields without a parameter stay zero: no image ID, colour map
// starting at entry 0, and the picture's origin at 0, 0. Colour map and pixels must be appended
// right after it in that order.
QByteArray Header(int type, int mapType, int mapLength, int mapBits, int width, int height,
                  int depth, int descriptor = 0) {
    QByteArray header(18, '\0');
    header[1] = static_cast<char>(mapType);
    header[2] = static_cast<char>(type);
    Put16(header, 5, mapLength);
    header[7] = static_cast<char>(mapBits);
    Put16(header, 12, width);
    Put16(header, 14, height);
    header[16] = static_cast<char>(depth);
    header[17] = static_cast<char>(descriptor);
    return header;
}

// 16-bit pixel of 5-bit channels (attribute bit set, so nobody reads it as transparent).
void Append555(QByteArray& bytes, int red, int green, int blue) {
    // Channels must be within 0..31, since nothing is masked: a green of 32 would set the lowest
    // bit of red. Red 0, green 0, blue 31 gives 0x801F, stored as 1F 80.
    const int v = 0x8000 | (red << 10) | (green << 5) | blue;
    bytes += Bytes({v & 0xFF, v >> 8});
}

QByteArray TrueColor16File() {
    // Over 7 x 3 pixels red runs 0..24, green takes 0, 15 and 30, and blue falls from 31 to 13, so
    // every channel stays within its 5 bits.
    QByteArray file = Header(2, 0, 0, 0, 7, 3, 16);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x)
            Append555(file, x * 4, y * 15, 31 - x * 3);
    return file;
}

QByteArray Mapped15File() {
    // A 15-bit map entry still takes two bytes, so 40 bytes of map come before the 9 x 2 index
    // bytes.
    QByteArray file = Header(1, 1, 20, 15, 9, 2, 8);
    for (int i = 0; i < 20; ++i)
        Append555(file, i, 31 - i, (i * 7) % 32);
    // The remainder keeps each index inside the 20-entry map, and as 3 and 20 share no factor, the
    // 18 pixels use 18 different entries.
    for (int i = 0; i < 18; ++i)
        file.append(static_cast<char>((i * 3) % 20));
    return file;
}

// One fixture with what tgainfo must report about it. The bits are those of the decoded image, not
// of the stored pixel: 16 and 32-bit files count as 24, and a map of 15-bit entries counts as 8.
struct DecodeCase {
    const char* name;
    int type; // tgainfo's image type
    int bits; // tgainfo's bits per pixel
    bool topDown;
    // Writes the fixture to the given path and tells whether that worked. It runs inside the test,
    // not when the table is built, so a missing tool can lead to a skip first.
    std::function<bool(const QString&)> make;
    int tolerance = 0; // 5-bit channels: ImageMagick rounds down where we replicate bits
};

// The fixed seed makes the random plasma repeatable. The "TGA:" prefix chooses the format whatever
// the file is called.
std::function<bool(const QString&)> Convert(QString size, QStringList options) {
    // Capturing by value is needed: the lambda is stored in the case table and called long after
    // this function has returned.
    return [=](const QString& path) {
        return MakeWithConvert(QStringList{"-size", size, "-seed", "3", "plasma:fractal"} +
                               options + QStringList{"TGA:" + path});
    };
}

// The three channels are the same gradient at different angles, so swapped channels or a flipped
// picture change the result. The snippet works on `im` and gets the path where it says %1.
std::function<bool(const QString&)> Pillow(QString snippet) {
    return [=](const QString& path) {
        return MakeWithPillow("im = Image.merge('RGB', [Image.linear_gradient('L')"
                              ".resize((31, 9)).rotate(a) for a in (0, 90, 45)])\n" +
                              snippet.arg(path));
    };
}

std::function<bool(const QString&)> Handmade(QByteArray (*build)()) {
    return [=](const QString& path) { return WriteFileBytes(path, build()); };
}

// ImageMagick keeps a TGA's origin as an orientation tag: apply it before comparing.
const QStringList kOrient = {"-auto-orient"};
// These lists are read while the case table below is initialised. Objects in one source file are
// initialised from top to bottom, so they have to stay above it.
const QStringList kPalette = {"-colors", "200", "-type", "Palette"};
const QStringList kRle = {"-compress", "RLE"};

// Types 1, 2 and 3 are colour-mapped, true-colour and gray; adding 8 gives the run-length form, so
// 9, 10 and 11 are the same pictures packed. Files with alpha are expected as 24 bits, as their
// alpha is dropped. Only the handmade 5-bit files need a tolerance.
const DecodeCase kDecodeCases[] = {
    {"ImMapped", 1, 8, false, Convert("37x23", kPalette)},
    {"ImMappedRle", 9, 8, false, Convert("37x23", kPalette + kRle)},
    {"ImGray", 3, 8, false, Convert("37x23", {"-colorspace", "Gray", "-type", "Grayscale"})},
    {"ImGrayRle", 11, 8, false,
     Convert("37x23", QStringList{"-colorspace", "Gray", "-type", "Grayscale"} + kRle)},
    {"ImTrue24", 2, 24, false, Convert("37x23", {"-type", "TrueColor"})},
    {"ImTrue24Rle", 10, 24, false, Convert("37x23", QStringList{"-type", "TrueColor"} + kRle)},
    {"ImTrue24OnePixel", 2, 24, false, Convert("1x1", {"-type", "TrueColor"})},
    {"ImTrue32Alpha", 2, 24, false,
     Convert("37x23", {"-alpha", "on", "-channel", "A", "-evaluate", "set", "50%", "+channel"})},
    {"PillowTopLeftRle", 10, 24, true,
     Pillow("im.save('%1', orientation=1, compression='tga_rle')")},
    {"PillowTopLeftMapped", 1, 8, true,
     Pillow("im.convert('P', palette=Image.ADAPTIVE, colors=50).save('%1', orientation=1)")},
    {"PillowImageId", 2, 24, false, Pillow("im.save('%1', id_section=b'made by a test')")},
    {"PillowAlphaRle", 10, 24, false,
     Pillow("im.putalpha(128)\nim.save('%1', compression='tga_rle')")},
    {"HandmadeTrue16", 2, 24, false, Handmade(TrueColor16File), 1},
    {"HandmadeMapped15", 1, 8, false, Handmade(Mapped15File), 1},
};

class TgaDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(TgaDecode, MatchesPeerAndRoundTripsThroughPeer) {
    const DecodeCase& c = GetParam();
    // ImageMagick judges every case, so it is needed even where another tool makes the file.
    // Asking for both here skips the handmade cases too when one is absent.
    if (!HavePeer("convert") || !HavePeer("pillow"))
        GTEST_SKIP() << "ImageMagick's convert or Python's PIL is not installed";
    QTemporaryDir dir;
    const QString path = dir.filePath("in.tga");
    ASSERT_TRUE(c.make(path)) << "could not make the fixture";

    OwnedImage loaded;
    InfoRecordTga info{};
    // ASSERT is needed here: everything below reads the loaded image.
    ASSERT_EQ(LoadLikeEngine(tgainfo, loadtga, path, loaded, &info), kOk);
    EXPECT_EQ(info.imageType, c.type);
    EXPECT_EQ(info.bitsPerPixel, c.bits);
    EXPECT_EQ(info.topDown != 0, c.topDown);

    const auto expected = PeerRgb(path, kOrient);
    ASSERT_TRUE(expected.has_value()) << "ImageMagick cannot read the fixture";
    EXPECT_TRUE(SameRgb(*expected, ImageRgb(loaded.image), loaded.image.width, c.tolerance));

    const QString saved = dir.filePath("out.tga");
    ASSERT_EQ(savetga(saved.toLocal8Bit().constData(), &loaded.image, 0), kOk);
    InfoRecordTga savedInfo{};
    ASSERT_EQ(tgainfo(saved.toLocal8Bit().constData(), &savedInfo), kOk);
    // Saving does not keep the source's type. Any 8-bit image, gray or run-length packed ones
    // included, comes out as type 1, and 24 bits come out as type 2, both uncompressed.
    EXPECT_EQ(savedInfo.imageType, c.bits == 8 ? 1 : 2);
    EXPECT_EQ(savedInfo.bitsPerPixel, c.bits);
    const auto peerOfSaved = PeerRgb(saved, kOrient);
    ASSERT_TRUE(peerOfSaved.has_value()) << "ImageMagick cannot read our file";
    // No tolerance here, even for the 5-bit fixtures: the saved file holds channels already
    // widened to 8 bits, so nothing is left to round differently.
    EXPECT_TRUE(SameRgb(ImageRgb(loaded.image), *peerOfSaved, loaded.image.width));
}

INSTANTIATE_TEST_SUITE_P(Files, TgaDecode, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// 1 and 4-bit images are written as 8-bit colour-mapped files with their own palette.
class TgaSaveLowDepth : public ::testing::TestWithParam<int> {};

// 13 pixels end inside a byte at both depths: 8 + 5 at 1 bit, and 6 bytes and a half at 4 bits.
// Unpacking to one byte per pixel must stop there.
TEST_P(TgaSaveLowDepth, WritesEightBitIndicesThatPeerReads) {
    if (!HavePeer("convert"))
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    const int bits = GetParam();
    OwnedImage image;
    ASSERT_EQ(allocimage(&image.image, 13, 5, bits), kOk);
    // The whole stride is filled, padding included, so any padding taken for pixels would change
    // the picture. The cast wraps values past 255.
    for (int y = 0; y < 5; ++y)
        for (int i = 0; i < image.image.stride; ++i)
            image.image.pixels[y * image.image.stride + i] = static_cast<uint8_t>(i * 37 + y * 11);
    // Red rises in steps of 16 and reaches 240 at entry 15, so it does not wrap for a 4-bit
    // palette and every entry has its own colour.
    for (int i = 0; i < image.image.paletteSize; ++i)
        image.image.palette[i] = Rgb{static_cast<uint8_t>(i * 16), static_cast<uint8_t>(200 - i),
                                     static_cast<uint8_t>(i * 5)};
    QTemporaryDir dir;
    const QString saved = dir.filePath("low.tga");
    ASSERT_EQ(savetga(saved.toLocal8Bit().constData(), &image.image, 0), kOk);
    InfoRecordTga info{};
    ASSERT_EQ(tgainfo(saved.toLocal8Bit().constData(), &info), kOk);
    EXPECT_EQ(info.imageType, 1);
    EXPECT_EQ(info.pixelDepth, 8);
    // The map has 2 or 16 entries; it is not filled up to the 256 that an 8-bit index could reach.
    EXPECT_EQ(info.colorMapLength, 1 << bits);
    const auto peer = PeerRgb(saved, kOrient);
    ASSERT_TRUE(peer.has_value());
    EXPECT_TRUE(SameRgb(ImageRgb(image.image), *peer, 13));
}

INSTANTIATE_TEST_SUITE_P(Depths, TgaSaveLowDepth, ::testing::Values(1, 4));

// Bit 5 of the descriptor means rows from the top, bit 4 pixels from the right; 0x30 sets both.
// The expected bytes are known by hand, so this runs without any other tool.
TEST(TgaLoad, RightToLeftRowsAreMirrored) {
    QTemporaryDir dir;
    const QString path = dir.filePath("rtl.tga");
    // Top-left origin, right to left: the stored row B0 B1 B2 shows as B2 B1 B0.
    QByteArray file = Header(3, 0, 0, 0, 3, 1, 8, 0x30) + Bytes({10, 20, 30});
    ASSERT_TRUE(WriteFileBytes(path, file));
    OwnedImage image;
    ASSERT_EQ(LoadLikeEngine(tgainfo, loadtga, path, image), kOk);
    EXPECT_EQ(image.image.pixels[0], 30);
    EXPECT_EQ(image.image.pixels[2], 10);
    EXPECT_EQ(image.image.palette[30].red, 30); // gray palette
}

// A valid 4 x 2 picture of 18 + 24 = 42 bytes with a different colour in each pixel. The damage
// cases start from it, and "Complete" shows that it loads untouched, so a refusal comes from the
// byte that was changed.
QByteArray Base24() {
    QByteArray file = Header(2, 0, 0, 0, 4, 2, 24);
    for (int i = 0; i < 8; ++i)
        file += Bytes({i, 2 * i, 3 * i});
    return file;
}

// `at` is a header position: 0 is the length of the image ID, 1 the map type, 2 the image type and
// 16 the pixel depth.
QByteArray WithByte(int at, int value) {
    QByteArray bytes = Base24();
    bytes[at] = static_cast<char>(value);
    return bytes;
}
// For the two-byte header fields: width at 12 and height at 14.
QByteArray With16(int at, int value) {
    QByteArray bytes = Base24();
    Put16(bytes, at, value);
    return bytes;
}

struct DamageCase {
    const char* name;
    QByteArray bytes;
    int32_t code;
};

// A packet byte of 0x80 or more repeats one pixel (low 7 bits + 1) times; below that, as many
// separate pixels follow. 0x83 fills a row of 4, and its second packet lacks two of three colour
// bytes. 0x07 promises 8 pixels, 24 bytes, and has 4. 0x87 fills all 8 pixels with one run over
// the row end, which is accepted. "MappedMapPastEnd" claims 4000 x 3 = 12000 map bytes and has 40
// in all.
const DamageCase kDamageCases[] = {
    {"Empty", QByteArray(), kBadTga},
    {"CutInHeader", Base24().left(10), kBadTga},
    {"CutInPixels", Base24().chopped(1), kBadTga},
    {"Complete", Base24(), kOk},
    {"TypeNone", WithByte(2, 0), kBadTga},
    {"TypeFour", WithByte(2, 4), kBadTga},
    {"TypeHuffman", WithByte(2, 32), kBadTga},
    {"MapTypeTwo", WithByte(1, 2), kBadTga},
    {"WidthZero", With16(12, 0), kBadTga},
    {"HeightZero", With16(14, 0), kBadTga},
    {"HugeSize",
     [] {
         // 65535 x 65535 x 3 is about 12.9 billion bytes, more than 32 bits can count, against 24
         // bytes of pixels. It has to be refused, not wrapped to a small size.
         QByteArray bytes = Base24();
         Put16(bytes, 12, 0xFFFF);
         Put16(bytes, 14, 0xFFFF);
         return bytes;
     }(),
     kBadTga},
    {"HugeSizeRle",
     [] {
         // Packed data may be shorter than the picture, but not by this much: a 4-byte packet
         // gives at most 128 pixels, so 24 bytes give at most 768.
         QByteArray bytes = Base24();
         bytes[2] = 10;
         Put16(bytes, 12, 0xFFFF);
         Put16(bytes, 14, 0xFFFF);
         return bytes;
     }(),
     kBadTga},
    {"DepthTwelve", WithByte(16, 12), kBadTga},
    {"GrayDepthSixteen", Header(3, 0, 0, 0, 2, 2, 16) + QByteArray(8, '\0'), kBadTga},
    {"MappedWithoutMap", Header(1, 0, 0, 0, 2, 2, 8) + QByteArray(4, '\0'), kBadTga},
    {"MappedEntryBitsEight", Header(1, 1, 2, 8, 2, 2, 8) + QByteArray(6, '\0'), kBadTga},
    {"MappedMapPastEnd", Header(1, 1, 4000, 24, 2, 2, 8) + QByteArray(40, '\0'), kBadTga},
    {"ImageIdPastEnd", WithByte(0, 200), kBadTga},
    {"RlePacketCut", Header(10, 0, 0, 0, 4, 2, 24) + Bytes({0x83, 1, 2, 3, 0x83, 1}), kBadTga},
    {"RleRawPacketCut", Header(10, 0, 0, 0, 4, 2, 24) + Bytes({0x07, 1, 2, 3, 4}), kBadTga},
    {"RleRunAcrossRows", Header(10, 0, 0, 0, 4, 2, 24) + Bytes({0x87, 1, 2, 3}), kOk},
    {"RandomBytes", RandomBytes(3000, 7), kBadTga},
    {"JpegSignature",
     Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'}) + QByteArray(300, '\0'),
     kBadTga},
};

class TgaDamage : public ::testing::TestWithParam<DamageCase> {};

// The files are built in memory and the expected codes are fixed, so no other tool is needed.
TEST_P(TgaDamage, GivesDocumentedCode) {
    EXPECT_EQ(LoadBytesLikeEngine(tgainfo, loadtga, "damaged.tga", GetParam().bytes),
              GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Files, TgaDamage, ::testing::ValuesIn(kDamageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TgaLoad, CannotOpenAndMismatchedDescriptor) {
    QTemporaryDir dir;
    InfoRecordTga info{};
    // The folder exists and only the file is absent, so the code stands for the failed open.
    EXPECT_EQ(tgainfo(dir.filePath("none.tga").toLocal8Bit().constData(), &info), kCantOpen);
    const QString path = dir.filePath("base.tga");
    ASSERT_TRUE(WriteFileBytes(path, Base24()));
    OwnedImage image;
    // Size matches the 4 x 2 file but depth is 8 instead of 24, so loadtga must compare the depth
    // with the file before it writes 24-bit rows into the smaller buffer.
    ASSERT_EQ(allocimage(&image.image, 4, 2, 8), kOk);
    EXPECT_EQ(loadtga(path.toLocal8Bit().constData(), &image.image), kBadImage);
    EXPECT_EQ(loadtga(path.toLocal8Bit().constData(), nullptr), kBadImage);
}

TEST(TgaSave, ReportsUnusableImageAndFileFailures) {
    QTemporaryDir dir;
    OwnedImage image;
    ASSERT_EQ(allocimage(&image.image, 9, 4, 24), kOk);
    ImageDescriptor empty{};
    EXPECT_EQ(savetga(dir.filePath("x.tga").toLocal8Bit().constData(), &empty, 0), kBadImage);
    // A side past the 16 bits of a TGA's sizes.
    for (const auto& [width, height] : {std::pair{65536, 1}, std::pair{1, 65536}}) {
        OwnedImage large;
        // 65536 is one more than a 16-bit field can hold and would be stored as 0. The other side
        // is 1, so the image stays small enough to allocate.
        ASSERT_EQ(allocimage(&large.image, width, height, 24), kOk);
        EXPECT_EQ(savetga(dir.filePath("x.tga").toLocal8Bit().constData(), &large.image, 0),
                  kTooLarge)
            << width << "x" << height;
    }
    // All the refused saves above used this name, so its absence shows that the image is checked
    // before a file is created.
    EXPECT_FALSE(QFile::exists(dir.filePath("x.tga")));
    // The image is valid and the folder does not exist; savetga must report this, not create the
    // folder.
    EXPECT_EQ(savetga(dir.filePath("missing/x.tga").toLocal8Bit().constData(), &image.image, 0),
              kCantCreate);
    // On Linux this device opens normally and fails each write as if the disk were full. The check
    // leaves the step out on systems without it.
    if (QFile::exists("/dev/full")) {
        EXPECT_EQ(savetga("/dev/full", &image.image, 0), kDiskFull);
        // Clearing away a half-written file after a failure must not go as far as deleting a
        // device.
        EXPECT_TRUE(QFile::exists("/dev/full"));
    }
}

} // namespace
