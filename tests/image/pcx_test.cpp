// PCX: our decode of files written by ImageMagick and Pillow (and planar files made here)
// against a peer's decode; our files decoded by the peer; damaged files give kBadImage.
//
// ImageMagick shows bit 1 of a one-plane 1-bit PCX as black; Pillow, like the format's
// convention, as white. We follow the convention, so 1-bit files are checked with Pillow.

#include "image/lib/imglib.h"
#include "tests/image/reference.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace imglib;
using namespace vimo::testing;

namespace {

// Takes ints so that values above 127 can be listed without a narrowing error; the cast keeps the
// bit pattern, so 200 becomes the byte 0xC8. Zero bytes are kept, as nothing here treats the list
// as a C string.
QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray bytes;
    for (int v : values)
        bytes.append(static_cast<char>(v));
    return bytes;
}

// Low byte first, as PCX stores its 16-bit fields. It overwrites in place, so both bytes must
// already exist: the value 4 becomes 04 00.
void Put16(QByteArray& bytes, int at, int value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// PCX encoding of a whole image's lines; runs may go from one plane into the next.
QByteArray EncodeLines(const QByteArray& lines, int lineBytes) {
    QByteArray out;
    for (int start = 0; start < lines.size(); start += lineBytes) {
        // Each step takes all planes of one scan line, so a run can cross planes but ends with the
        // line. The test of a run carried into the next line therefore writes its data by hand.
        const QByteArray line = lines.mid(start, lineBytes);
        for (int at = 0; at < line.size();) {
            int run = 1;
            // A count has only six bits beside the two marker bits, hence the limit of 63; a
            // longer stretch is split into several runs.
            while (at + run < line.size() && run < 63 && line[at + run] == line[at])
                ++run;
            if (run > 1 || (static_cast<uint8_t>(line[at]) & 0xC0) == 0xC0)
                out.append(static_cast<char>(0xC0 | run));
            out.append(line[at]);
            at += run;
        }
    }
    return out;
}

// Makes the 128-byte header. bytesPerLine counts one plane, not the whole scan line, and encoding
// 1 means run-length coded while 0 means raw data. The damage cases patch these same offsets.
QByteArray Header(int width, int height, int bitsPerPlane, int planes, int bytesPerLine,
                  int version = 5, int encoding = 1) {
    QByteArray header(128, '\0');
    header[0] = 0x0A;
    header[1] = static_cast<char>(version);
    header[2] = static_cast<char>(encoding);
    header[3] = static_cast<char>(bitsPerPlane);
    // The file stores the last column and row, counted inclusively, and the first ones stay 0 at
    // offsets 4 and 6. A width of 5 is thus stored as 4.
    Put16(header, 8, width - 1);
    Put16(header, 10, height - 1);
    Put16(header, 12, 72);
    Put16(header, 14, 72);
    // Sixteen different palette entries, so a wrong index shows up as a wrong colour. Entry 15,
    // for example, is 240, 60, 41.
    for (int i = 0; i < 16; ++i) {
        header[16 + i * 3] = static_cast<char>(i * 16);
        header[17 + i * 3] = static_cast<char>(255 - i * 13);
        header[18 + i * 3] = static_cast<char>(i * 71 % 256);
    }
    header[65] = static_cast<char>(planes);
    Put16(header, 66, bytesPerLine);
    Put16(header, 68, 1);
    return header;
}

// 13 x 5, 4 planes of 1 bit, 16-colour header palette.
QByteArray Planar4File() {
    const int width = 13;
    const int height = 5;
    const int bpl = 2;
    // Each scan line holds its four planes one after the other, 2 bytes each, because 13 one-bit
    // pixels need 2 bytes.
    QByteArray lines(height * 4 * bpl, '\0');
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Bit p of the colour index goes into plane p. At x = 1, y = 1 the index is 8, so only
            // plane 3 gets a bit: 0x40 in byte (4 + 3) * 2 + 0 = 14.
            const int index = (x * 3 + y * 5) % 16;
            for (int p = 0; p < 4; ++p)
                if ((index >> p) & 1)
                    lines[(y * 4 + p) * bpl + x / 8] =
                        static_cast<char>(lines[(y * 4 + p) * bpl + x / 8] | (0x80 >> (x % 8)));
        }
    return Header(width, height, 1, 4, bpl) + EncodeLines(lines, 4 * bpl);
}

// The marker 0x0C and 256 colour triples, 769 bytes in all, which go at the very end of an 8-bit
// file. Entry 9 is 9, 246, 63, the values the carried run test expects.
QByteArray VgaPalette() {
    QByteArray palette(1, 0x0C);
    for (int i = 0; i < 256; ++i)
        palette += Bytes({i, 255 - i, i * 7 % 256});
    return palette;
}

// 5 x 3, 8 bits, RLE, VGA palette: the start of the damage cases.
QByteArray Base8() {
    // Five pixels and one padding byte a row, which keeps the line length even. The first pixel is
    // the row number, and 200 needs a count when encoded. Each row packs to 5 bytes, so the file
    // has 128 + 15 + 769 = 912.
    QByteArray lines;
    for (int y = 0; y < 3; ++y)
        lines += Bytes({y, 200, 200, 200, 7, 0});
    return Header(5, 3, 8, 1, 6) + EncodeLines(lines, 6) + VgaPalette();
}

enum class Peer { Magick, Pillow };

// The expected bits are those of the whole pixel, not the header's bits per plane: four planes of
// 1 bit count as 4, three of 8 as 24. A fourth 8-bit plane raises planes but leaves the depth at
// 24.
struct DecodeCase {
    const char* name;
    int bits;   // pcxinfo's bits per pixel
    int planes; // pcxinfo's planes
    Peer peer;
    // Writes the fixture to the given path and tells whether that worked. The table holds only the
    // callable, so no peer program runs until the test has checked that the peers are there.
    std::function<bool(const QString&)> make;
};

// The arguments are captured by value because the closure runs long after this call has returned.
// The fixed seed comes before the plasma picture so that it takes effect, and the "PCX:" prefix
// sets the output format whatever the file's extension.
std::function<bool(const QString&)> Convert(QString size, QStringList options) {
    return [=](const QString& path) {
        return MakeWithConvert(QStringList{"-size", size, "-seed", "3", "plasma:fractal"} +
                               options + QStringList{"PCX:" + path});
    };
}

// The snippet must contain %1, which is replaced by the output path when the fixture is made.
std::function<bool(const QString&)> Pillow(QString snippet) {
    return [=](const QString& path) { return MakeWithPillow(snippet.arg(path)); };
}

const DecodeCase kDecodeCases[] = {
    {"Im8", 8, 1, Peer::Magick, Convert("37x23", {"-colors", "200", "-type", "Palette"})},
    {"PillowGray8", 8, 1, Peer::Magick,
     Pillow("Image.linear_gradient('L').resize((29, 11)).rotate(30).save('%1')")},
    {"Im24", 24, 3, Peer::Magick, Convert("37x23", {"-type", "TrueColor"})},
    {"Im24OnePixel", 24, 3, Peer::Magick, Convert("1x1", {"-type", "TrueColor"})},
    {"Im24AlphaPlane", 24, 4, Peer::Magick,
     Convert("37x23", {"-alpha", "on", "-channel", "A", "-evaluate", "set", "50%", "+channel"})},
    {"Pillow1", 1, 1, Peer::Pillow,
     Pillow("Image.linear_gradient('L').resize((29, 11)).rotate(30).convert('1').save('%1')")},
    {"Pillow8Palette", 8, 1, Peer::Pillow,
     Pillow("Image.linear_gradient('L').resize((29, 11)).convert('RGB').rotate(30)"
            ".convert('P', palette=Image.ADAPTIVE, colors=40).save('%1')")},
    {"PillowRgb", 24, 3, Peer::Pillow,
     Pillow("im = Image.merge('RGB', [Image.linear_gradient('L').resize((31, 9)).rotate(a)"
            " for a in (0, 90, 45)])\nim.save('%1')")},
    {"Planar4Handmade", 4, 4, Peer::Magick,
     [](const QString& path) { return WriteFileBytes(path, Planar4File()); }},
    {"Planar4HandmadePillow", 4, 4, Peer::Pillow,
     [](const QString& path) { return WriteFileBytes(path, Planar4File()); }},
};

std::optional<PeerImage> Decode(Peer peer, const QString& path) {
    return peer == Peer::Magick ? PeerDecode(path) : PillowDecode(path);
}

class PcxDecode : public ::testing::TestWithParam<DecodeCase> {};

// Checks both directions with one fixture: our load must equal the peer's decode, then the peer's
// decode of our save must equal what we loaded. The second check leans on the first, since it
// compares with our own pixels.
TEST_P(PcxDecode, MatchesPeerAndRoundTripsThroughPeer) {
    const DecodeCase& c = GetParam();
    // Both tools are needed whichever peer a case names, because one may write a fixture that the
    // other decodes: PillowGray8 is made by Pillow and checked with ImageMagick.
    if (!HavePeer("convert") || !HavePeer("pillow"))
        GTEST_SKIP() << "ImageMagick's convert or Python's PIL is not installed";
    QTemporaryDir dir;
    const QString path = dir.filePath("in.pcx");
    ASSERT_TRUE(c.make(path)) << "could not make the fixture";

    OwnedImage loaded;
    InfoRecordPcx info{};
    ASSERT_EQ(LoadLikeEngine(pcxinfo, loadpcx, path, loaded, &info), kOk);
    EXPECT_EQ(info.bitsPerPixel, c.bits);
    EXPECT_EQ(info.planes, c.planes);
    EXPECT_EQ(info.compressed, 1);

    const auto expected = Decode(c.peer, path);
    ASSERT_TRUE(expected.has_value()) << "the peer cannot read the fixture";
    EXPECT_TRUE(SameRgb(expected->rgb, ImageRgb(loaded.image), loaded.image.width));

    const QString saved = dir.filePath("out.pcx");
    ASSERT_EQ(savepcx(saved.toLocal8Bit().constData(), &loaded.image), kOk);
    InfoRecordPcx savedInfo{};
    ASSERT_EQ(pcxinfo(saved.toLocal8Bit().constData(), &savedInfo), kOk);
    // Depth must survive the save, but the plane count is not compared, so a different plane
    // layout passes as long as the pixels agree.
    EXPECT_EQ(savedInfo.bitsPerPixel, c.bits);
    // PCX wants an even line length. The odd widths put this to the test: 37 pixels of 8 bits need
    // 37 bytes and have to be padded to 38.
    EXPECT_EQ(savedInfo.bytesPerLine % 2, 0);
    const auto peerOfSaved = Decode(c.peer, saved);
    ASSERT_TRUE(peerOfSaved.has_value()) << "the peer cannot read our file";
    EXPECT_TRUE(SameRgb(ImageRgb(loaded.image), peerOfSaved->rgb, loaded.image.width));
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, PcxDecode, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Changes one byte in a fresh copy of the valid file, so a refusal can come only from that field.
// Offsets below 128 fall in the header.
QByteArray WithByte(int at, int value) {
    QByteArray bytes = Base8();
    bytes[at] = static_cast<char>(value);
    return bytes;
}
QByteArray With16(int at, int value) {
    QByteArray bytes = Base8();
    Put16(bytes, at, value);
    return bytes;
}

// One code stands for the info and load routines together, so a case does not tell which of the
// two refused the file.
struct DamageCase {
    const char* name;
    QByteArray bytes;
    int32_t code;
};

// The 4 x 2 files with 3 planes of 4 bytes need 4 * 3 * 2 = 24 decoded bytes. A run of 12 gives
// half of that and 23 raw bytes are one short. The 5 x 3 file needs 18, of which its single run
// gives 6. The kOk cases are the same files with exactly enough data, which shows that the missing
// byte alone causes the refusal.
const DamageCase kDamageCases[] = {
    {"Empty", QByteArray(), kBadImage},
    {"CutInHeader", Base8().left(60), kBadImage},
    {"CutInPalette", Base8().chopped(100), kBadImage},
    {"PaletteMarkerMissing", Base8().chopped(769) + QByteArray(769, '\0'), kBadImage},
    {"DataShortBeforePalette", Header(5, 3, 8, 1, 6) + Bytes({0xC6, 0x01}) + VgaPalette(),
     kBadImage},
    {"Planes24DataShort", Header(4, 2, 8, 3, 4) + Bytes({0xCC, 0x05}), kBadImage},
    {"Uncompressed24DataShort", Header(4, 2, 8, 3, 4, 5, 0) + QByteArray(23, '\1'), kBadImage},
    {"Uncompressed24Complete", Header(4, 2, 8, 3, 4, 5, 0) + QByteArray(24, '\1'), kOk},
    // RLE data of literal bytes: one short, whole, a run's count without its value, and whole
    // with a run to finish.
    {"LiteralsShort", Header(4, 2, 8, 3, 4) + QByteArray(23, '\1'), kBadImage},
    {"LiteralsComplete", Header(4, 2, 8, 3, 4) + QByteArray(24, '\1'), kOk},
    {"RunCountLast", Header(4, 2, 8, 3, 4) + QByteArray(23, '\1') + Bytes({0xC1}), kBadImage},
    {"RunLast", Header(4, 2, 8, 3, 4) + QByteArray(23, '\1') + Bytes({0xC1, 0x05}), kOk},
    {"Manufacturer", WithByte(0, 0x0B), kBadImage},
    {"VersionOne", WithByte(1, 1), kBadImage},
    {"VersionNine", WithByte(1, 9), kBadImage},
    {"EncodingTwo", WithByte(2, 2), kBadImage},
    {"BitsPerPlaneThree", WithByte(3, 3), kBadImage},
    {"PlanesZero", WithByte(65, 0), kBadImage},
    {"PlanesTwoOfEightBits", WithByte(65, 2), kBadImage},
    {"XMaxBelowXMin", With16(4, 9), kBadImage},
    {"BytesPerLineZero", With16(66, 0), kBadImage},
    {"BytesPerLineBelowWidth", With16(66, 4), kBadImage},
    {"HugeSize",
     [] {
         QByteArray bytes = Base8();
         // Inclusive maxima of 0xFFFF with minima of 0 claim 65536 x 65536 pixels, while the data
         // still holds only three short rows. The lambda is called on the spot because three
         // fields change at once.
         Put16(bytes, 8, 0xFFFF);
         Put16(bytes, 10, 0xFFFF);
         Put16(bytes, 66, 0xFFFF);
         return bytes;
     }(),
     kBadImage},
    {"RandomBytes", RandomBytes(2048, 99), kBadImage},
    {"RandomBytesAfterMarker", RandomBytes(2048, 99, QByteArray(1, 0x0A)), kBadImage},
    {"JpegSignature",
     Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'}) + QByteArray(200, '\0'),
     kBadImage},
};

class PcxDamage : public ::testing::TestWithParam<DamageCase> {};

// There is no skip here: the bytes are built in memory and no peer's decode is compared.
TEST_P(PcxDamage, GivesDocumentedCode) {
    EXPECT_EQ(LoadBytesLikeEngine(pcxinfo, loadpcx, "damaged.pcx", GetParam().bytes),
              GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Files, PcxDamage, ::testing::ValuesIn(kDamageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PcxLoad, RunCarriedIntoNextLineAndPalette) {
    QTemporaryDir dir;
    const QString path = dir.filePath("carry.pcx");
    // One run of 12 fills both 6-byte lines.
    ASSERT_TRUE(WriteFileBytes(path, Header(5, 2, 8, 1, 6) + Bytes({0xCC, 0x09}) + VgaPalette()));
    OwnedImage image;
    ASSERT_EQ(LoadLikeEngine(pcxinfo, loadpcx, path, image), kOk);
    EXPECT_EQ(image.image.pixels[0], 9);
    // The last visible pixel of the second row; the sixth byte of the line is padding. A decoder
    // that dropped the rest of a run at the end of a line would fail here.
    EXPECT_EQ(image.image.pixels[image.image.stride + 4], 9);
    // Entry 9 of the palette at the end of the file, so this also shows that the palette is still
    // found after a run that spans lines.
    EXPECT_EQ(image.image.palette[9].red, 9);
    EXPECT_EQ(image.image.palette[9].green, 246);
    EXPECT_EQ(image.image.palette[9].blue, 63);
}

TEST(PcxLoad, CannotOpenAndMismatchedDescriptor) {
    QTemporaryDir dir;
    InfoRecordPcx info{};
    EXPECT_EQ(pcxinfo(dir.filePath("none.pcx").toLocal8Bit().constData(), &info), kCantOpen);
    const QString path = dir.filePath("base.pcx");
    ASSERT_TRUE(WriteFileBytes(path, Base8()));
    OwnedImage image;
    // The size matches the file and only the depth differs, 24 bits against 8, so the refusal
    // below is due to the depth alone.
    ASSERT_EQ(allocimage(&image.image, 5, 3, 24), kOk);
    EXPECT_EQ(loadpcx(path.toLocal8Bit().constData(), &image.image), kBadImage);
    EXPECT_EQ(loadpcx(path.toLocal8Bit().constData(), nullptr), kBadImage);
}

TEST(PcxSave, ReportsUnusableImageAndFileFailures) {
    QTemporaryDir dir;
    OwnedImage image;
    // A usable image, so the failures to create and to write below come from the path and not from
    // the pixels.
    ASSERT_EQ(allocimage(&image.image, 9, 4, 4), kOk);
    ImageDescriptor empty{};
    EXPECT_EQ(savepcx(dir.filePath("x.pcx").toLocal8Bit().constData(), &empty), kBadImage);
    EXPECT_EQ(savepcx(dir.filePath("missing/x.pcx").toLocal8Bit().constData(), &image.image),
              kCantCreate);
    // On Linux this device can be opened, but every write to it fails for lack of space. The image
    // is tiny, so with buffered output the error may appear only at the flush or close, and the
    // save must report it even then. Elsewhere the device may not exist.
    if (QFile::exists("/dev/full")) {
        EXPECT_EQ(savepcx("/dev/full", &image.image), kDiskFull);
        // A failed save must not take the device node away, as deleting a partly written output
        // file by its path could.
        EXPECT_TRUE(QFile::exists("/dev/full"));
    }
}

// 16 x 2 pixels, pixel x of index x, in 4 planes of 1 bit or packed 4 bits in one plane, with
// a zeroed header palette.
QByteArray SixteenColours(int version, bool packed) {
    // Bytes per line of one plane: 16 pixels take 8 bytes at 4 bits each, or 2 bytes at 1 bit
    // each.
    const int bpl = packed ? 8 : 2;
    const int planes = packed ? 1 : 4;
    QByteArray lines(2 * planes * bpl, '\0');
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 16; ++x) {
            if (packed) {
                // The left pixel of a pair goes into the high half of the byte, so a packed row
                // reads 01 23 45 67 89 AB CD EF.
                lines[y * bpl + x / 2] =
                    static_cast<char>(lines[y * bpl + x / 2] | (x << ((x % 2) ? 0 : 4)));
                continue;
            }
            // The same row split by bits: plane 0 holds 55 55 and plane 3 holds 00 FF.
            for (int p = 0; p < 4; ++p)
                if ((x >> p) & 1)
                    lines[(y * 4 + p) * bpl + x / 8] =
                        static_cast<char>(lines[(y * 4 + p) * bpl + x / 8] | (0x80 >> (x % 8)));
        }
    QByteArray header = Header(16, 2, packed ? 4 : 1, planes, bpl, version);
    // Replaces 48 bytes by 48, so the fields behind the palette keep their offsets. With all
    // entries black, no colour in the loaded picture can come from the header.
    header.replace(16, 48, QByteArray(48, '\0'));
    return header + EncodeLines(lines, planes * bpl);
}

TEST(PcxLoad, VersionThreeSixteenColoursTakeTheStandardPalette) {
    const int standard[16][3] = {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                                 {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                                 {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                                 {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
    QByteArray expected;
    // Pixel x has index x, so each expected row is the palette itself in order.
    for (int y = 0; y < 2; ++y)
        for (const auto& colour : standard)
            expected += Bytes({colour[0], colour[1], colour[2]});
    QTemporaryDir dir;
    for (bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "packed" : "planes");
        const QString path = dir.filePath("v3.pcx");
        ASSERT_TRUE(WriteFileBytes(path, SixteenColours(3, packed)));
        OwnedImage image;
        InfoRecordPcx info{};
        ASSERT_EQ(LoadLikeEngine(pcxinfo, loadpcx, path, image, &info), kOk);
        EXPECT_EQ(info.bitsPerPixel, 4);
        EXPECT_TRUE(SameRgb(expected, ImageRgb(image.image), 16));
        // Version 5 keeps its header palette, zeroed here.
        ASSERT_TRUE(WriteFileBytes(path, SixteenColours(5, packed)));
        ASSERT_EQ(LoadLikeEngine(pcxinfo, loadpcx, path, image), kOk);
        // All black, although only the version byte differs: the standard palette is chosen by
        // version and not because the header's palette is zero.
        EXPECT_TRUE(SameRgb(QByteArray(expected.size(), '\0'), ImageRgb(image.image), 16));
    }
}

// A 1-bit image keeps its two colours through a save in every reader; black and white stays
// one plane of 1 bit.
struct TwoColourCase {
    const char* name;
    Rgb colour0;
    Rgb colour1;
    // Depth expected in the saved file. One plane of 1 bit suits only black at index 0 and white
    // at index 1, since readers may apply fixed colours to it; the reverse order and other pairs
    // need 4 bits with a palette.
    int savedBits;
};

class PcxSaveTwoColours : public ::testing::TestWithParam<TwoColourCase> {};

TEST_P(PcxSaveTwoColours, ReadersShowTheColours) {
    if (!HavePeer("convert") || !HavePeer("pillow"))
        GTEST_SKIP() << "ImageMagick's convert or Python's PIL is not installed";
    const TwoColourCase& c = GetParam();
    OwnedImage source;
    ASSERT_EQ(allocimage(&source.image, 21, 5, 1), kOk);
    source.image.palette[0] = c.colour0;
    source.image.palette[1] = c.colour1;
    // Diagonal stripes, which differ from their own inverse and from a copy shifted by one pixel.
    // The first byte of row 0 has pixels 0, 3 and 6 set, which is 0x92.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 21; ++x)
            if ((x + y) % 3 == 0)
                source.image.pixels[y * source.image.stride + x / 8] |= uint8_t(0x80 >> (x % 8));
    QTemporaryDir dir;
    const QString path = dir.filePath("two.pcx");
    ASSERT_EQ(savepcx(path.toLocal8Bit().constData(), &source.image), kOk);
    const QByteArray expected = ImageRgb(source.image);

    OwnedImage loaded;
    InfoRecordPcx info{};
    // Our own reader comes first, then the peers, so a fault shared by our save and load would
    // still show up in Pillow's decode.
    ASSERT_EQ(LoadLikeEngine(pcxinfo, loadpcx, path, loaded, &info), kOk);
    EXPECT_EQ(info.bitsPerPixel, c.savedBits);
    EXPECT_TRUE(SameRgb(expected, ImageRgb(loaded.image), 21));
    const auto pillow = PillowDecode(path);
    ASSERT_TRUE(pillow.has_value());
    EXPECT_TRUE(SameRgb(expected, pillow->rgb, 21));
    if (c.savedBits == 1)
        return; // ImageMagick shows one-plane 1-bit files the other way round
    const auto magick = PeerDecode(path);
    ASSERT_TRUE(magick.has_value());
    EXPECT_TRUE(SameRgb(expected, magick->rgb, 21));
}

INSTANTIATE_TEST_SUITE_P(
    Palettes, PcxSaveTwoColours,
    ::testing::Values(TwoColourCase{"RedAndBlue", Rgb{200, 10, 10}, Rgb{10, 10, 200}, 4},
                      TwoColourCase{"WhiteAndBlack", Rgb{255, 255, 255}, Rgb{0, 0, 0}, 4},
                      TwoColourCase{"BlackAndWhite", Rgb{0, 0, 0}, Rgb{255, 255, 255}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
