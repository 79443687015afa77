// JPEG reading and writing against libjpeg-turbo's own djpeg and ImageMagick.

#include "image/lib/imglib.h"
#include "image/lib/jpeg.h"
#include "tests/image/reference.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace vimo::testing;
using namespace imglib;

namespace {

// An image that frees itself.
struct Image {
    ImageDescriptor d;
    ~Image() { freeimage(&d); }
};

// djpeg's decode, always as R, G, B ("-rgb" turns gray into three equal channels).
std::optional<PeerImage> Djpeg(const QString& path, int scaleDenom = 1) {
    QByteArray out;
    if (!RunPeer("djpeg", {"-rgb", "-scale", QString("1/%1").arg(scaleDenom), "-ppm", path}, &out))
        return std::nullopt;
    return ParsePpm(out);
}

// Mean of |a - b| over every channel: JPEG loss spreads out, so a mean tells a broken encode
// (large everywhere) from ringing at edges (large in few places).
double MeanDifference(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size() || a.isEmpty())
        return 1e9;
    double sum = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        sum += std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i])));
    return sum / double(a.size());
}

class JpegTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HavePeer("convert"))
            GTEST_SKIP() << "ImageMagick's convert is not installed";
        ASSERT_TRUE(dir.isValid());
    }
    QString Path(const QString& name) const { return dir.filePath(name); }

    // jpeginfo, allocimage at what it says, loadjpgscaled; the load's code, or the first
    // failing code.
    int32_t Load(const QString& path, Image& image, InfoRecordJpg& info, int scaleDenom = 1) {
        const QByteArray name = path.toLocal8Bit();
        int32_t code = jpeginfoscaled(name.constData(), &info, scaleDenom);
        if (code != kOk)
            return code;
        code = allocimage(&image.d, info.width, info.height, info.bitsPerPixel);
        if (code != kOk)
            return code;
        return loadjpgscaled(name.constData(), &image.d, scaleDenom);
    }

    QTemporaryDir dir;
};

// A fixture made by ImageMagick from one of its built-in pictures.
struct DecodeCase {
    const char* name;
    QStringList convertArguments; // the output file is appended
    int bitsPerPixel;
    int components;
    int progressive;
    bool djpegCanDecode; // djpeg -rgb does not turn CMYK into RGB
};

class JpegDecode : public JpegTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(JpegDecode, MatchesPeerDecode) {
    const DecodeCase& c = GetParam();
    const QString path = Path(QString(c.name) + ".jpg");
    ASSERT_TRUE(MakeWithConvert(c.convertArguments + QStringList{path}));
    Image image;
    InfoRecordJpg info{};
    ASSERT_EQ(Load(path, image, info), kOk);
    EXPECT_EQ(info.bitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(info.components, c.components);
    EXPECT_EQ(info.progressive, c.progressive);
    EXPECT_EQ(info.fileSize, QFileInfo(path).size());
    if (c.djpegCanDecode && HavePeer("djpeg")) {
        const auto expected = Djpeg(path);
        ASSERT_TRUE(expected);
        ASSERT_EQ(expected->width, info.width);
        ASSERT_EQ(expected->height, info.height);
        EXPECT_TRUE(SameRgb(expected->rgb, ImageRgb(image.d), info.width));
    } else {
        const auto expected = PeerDecode(path);
        ASSERT_TRUE(expected);
        ASSERT_EQ(expected->width, info.width);
        EXPECT_TRUE(SameRgb(expected->rgb, ImageRgb(image.d), info.width, 2));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Variants, JpegDecode,
    ::testing::Values(DecodeCase{"colour_420_odd_width", {"rose:"}, 24, 3, 0, true},
                      DecodeCase{
                          "colour_444", {"rose:", "-sampling-factor", "1x1"}, 24, 3, 0, true},
                      DecodeCase{"gray", {"rose:", "-colorspace", "Gray"}, 8, 1, 0, true},
                      DecodeCase{"progressive",
                                 {"-size", "61x37", "gradient:yellow-navy", "-interlace", "JPEG"},
                                 24,
                                 3,
                                 1,
                                 true},
                      DecodeCase{"cmyk_adobe", {"rose:", "-colorspace", "CMYK"}, 24, 4, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

class JpegScaled : public JpegTest, public ::testing::WithParamInterface<int> {};

TEST_P(JpegScaled, MatchesDjpegAtTheSameScale) {
    if (!HavePeer("djpeg"))
        GTEST_SKIP() << "djpeg is not installed";
    const QString path = Path("big.jpg");
    ASSERT_TRUE(MakeWithConvert({"-size", "203x117", "plasma:fractal", "-seed", "3", path}));
    Image image;
    InfoRecordJpg info{};
    ASSERT_EQ(Load(path, image, info, GetParam()), kOk);
    EXPECT_EQ(info.width, (203 + GetParam() - 1) / GetParam());
    EXPECT_EQ(info.height, (117 + GetParam() - 1) / GetParam());
    const auto expected = Djpeg(path, GetParam());
    ASSERT_TRUE(expected);
    EXPECT_TRUE(SameRgb(expected->rgb, ImageRgb(image.d), info.width));
}

INSTANTIATE_TEST_SUITE_P(Scales, JpegScaled, ::testing::Values(1, 2, 4, 8));

// A picture stored with an EXIF orientation tag: the size and pixels of every load are those
// of the picture turned upright, as Pillow's exif_transpose turns it.
struct OrientCase {
    int orientation;
    bool gray;
    int scaleDenom;
};

class JpegOrientation : public JpegTest, public ::testing::WithParamInterface<OrientCase> {};

TEST_P(JpegOrientation, LoadsTurnedUpright) {
    if (!HavePeer("pillow"))
        GTEST_SKIP() << "Pillow is not installed";
    const OrientCase& c = GetParam();
    const QString path = Path("turned.jpg");
    const QString expectedPath = Path("expected.png");
    // 48 x 32 in flat 8 x 8 blocks of distinct colours, which JPEG keeps nearly exact; the
    // expected picture is Pillow's decode at the same scale, then turned by the tag.
    ASSERT_TRUE(MakeWithPillow(QString(R"(
from PIL import ImageOps
im = Image.new('RGB', (48, 32))
for by in range(4):
    for bx in range(6):
        im.paste((bx * 50, by * 80, 255 - bx * 20 - by * 30), (bx * 8, by * 8, bx * 8 + 8, by * 8 + 8))
if %2:
    im = im.convert('L')
exif = Image.Exif()
exif[0x0112] = %1
im.save('%3', quality=100, subsampling=0, exif=exif)
back = Image.open('%3')
back.draft(back.mode, (48 // %5, 32 // %5))
ImageOps.exif_transpose(back).convert('RGB').save('%4')
)")
                                   .arg(c.orientation)
                                   .arg(c.gray ? "True" : "False", path, expectedPath)
                                   .arg(c.scaleDenom)));
    Image image;
    InfoRecordJpg info{};
    ASSERT_EQ(Load(path, image, info, c.scaleDenom), kOk);
    const bool swapped = c.orientation >= 5;
    EXPECT_EQ(info.width, (swapped ? 32 : 48) / c.scaleDenom);
    EXPECT_EQ(info.height, (swapped ? 48 : 32) / c.scaleDenom);
    EXPECT_EQ(info.bitsPerPixel, c.gray ? 8 : 24);
    const auto expected = PillowDecode(expectedPath);
    ASSERT_TRUE(expected);
    ASSERT_EQ(expected->width, info.width);
    ASSERT_EQ(expected->height, info.height);
    EXPECT_TRUE(SameRgb(expected->rgb, ImageRgb(image.d), info.width, 2));

    // The whole-size routines agree with the scaled ones at scale 1.
    if (c.scaleDenom == 1) {
        InfoRecordJpg whole{};
        ASSERT_EQ(jpeginfo(path.toLocal8Bit().constData(), &whole), kOk);
        EXPECT_EQ(whole.width, info.width);
        EXPECT_EQ(whole.height, info.height);
        Image loaded;
        ASSERT_EQ(allocimage(&loaded.d, whole.width, whole.height, whole.bitsPerPixel), kOk);
        ASSERT_EQ(loadjpg(path.toLocal8Bit().constData(), &loaded.d), kOk);
        EXPECT_TRUE(SameRgb(expected->rgb, ImageRgb(loaded.d), info.width, 2));
    }
}

std::vector<OrientCase> OrientCases() {
    std::vector<OrientCase> cases;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        cases.push_back({orientation, false, 1});
        cases.push_back({orientation, true, 1});
        cases.push_back({orientation, false, 2});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EightTags, JpegOrientation, ::testing::ValuesIn(OrientCases()),
                         [](const auto& info) {
                             return "Tag" + std::to_string(info.param.orientation) +
                                    (info.param.gray ? "Gray" : "Colour") + "Scale" +
                                    std::to_string(info.param.scaleDenom);
                         });

// A damaged EXIF block or an orientation out of range leaves the picture as stored.
TEST_F(JpegTest, DamagedOrUnknownOrientationLoadsAsStored) {
    if (!HavePeer("pillow"))
        GTEST_SKIP() << "Pillow is not installed";
    const QString plain = Path("plain.jpg");
    ASSERT_TRUE(MakeWithPillow(QString("Image.new('RGB', (40, 24), (200, 30, 90))"
                                       ".save('%1', quality=100)")
                                   .arg(plain)));
    const auto bytes = ReadFileBytes(plain);
    ASSERT_TRUE(bytes);
    // APP1 segments put right after the start of image marker.
    const auto withApp1 = [&](const QByteArray& payload) {
        QByteArray segment("\xFF\xE1", 2);
        const int length = int(payload.size()) + 2;
        segment.append(char(length >> 8)).append(char(length & 0xFF)).append(payload);
        return bytes->left(2) + segment + bytes->mid(2);
    };
    // Big-endian TIFF with one IFD entry: Orientation (0x0112), SHORT, 1, the value 9.
    const QByteArray nine = QByteArray("Exif\0\0MM\0\x2A\0\0\0\x08\0\x01", 16) +
                            QByteArray("\x01\x12\0\x03\0\0\0\x01\0\x09\0\0\0\0\0\0", 16);
    const QByteArray garbage =
        QByteArray("Exif\0\0MM\0\x2A\x7F\xFF\xFF\xF0", 14) + RandomBytes(200, 7);
    for (const QByteArray& payload : {nine, garbage}) {
        const QString path = Path("odd.jpg");
        ASSERT_TRUE(WriteFileBytes(path, withApp1(payload)));
        Image image;
        InfoRecordJpg info{};
        ASSERT_EQ(Load(path, image, info), kOk);
        EXPECT_EQ(info.width, 40);
        EXPECT_EQ(info.height, 24);
    }
}

TEST_F(JpegTest, ScaleOtherThanAPowerOfTwoUpToEightIsRefused) {
    const QString path = Path("a.jpg");
    ASSERT_TRUE(MakeWithConvert({"rose:", path}));
    InfoRecordJpg info{};
    EXPECT_EQ(jpeginfoscaled(path.toLocal8Bit().constData(), &info, 3), kBadImage);
    EXPECT_EQ(jpeginfoscaled(path.toLocal8Bit().constData(), &info, 16), kBadImage);
}

// Builds an image of the given depth: 24-bit from a gradient, paletted ones from colour
// blocks of 8x8 pixels (flat areas, which JPEG keeps well).
void FillSample(ImageDescriptor& image, bool grayRamp) {
    for (int y = 0; y < image.height; ++y) {
        uint8_t* row = image.pixels + y * image.stride;
        for (int x = 0; x < image.width; ++x) {
            switch (image.bitsPerPixel) {
            case 24:
                row[3 * x] = uint8_t(x * 255 / image.width);
                row[3 * x + 1] = uint8_t(y * 255 / image.height);
                row[3 * x + 2] = uint8_t(128);
                break;
            case 8:
                row[x] = uint8_t(grayRamp ? (x * 4 + y) : ((x / 8 + y / 8) * 37));
                break;
            case 4: {
                const uint8_t v = uint8_t((x / 8 + 2 * (y / 8)) & 15);
                row[x / 2] |= (x % 2 == 0) ? uint8_t(v << 4) : v;
                break;
            }
            case 1:
                if (((x / 8) + (y / 8)) % 2)
                    row[x / 8] |= uint8_t(0x80 >> (x % 8));
                break;
            }
        }
    }
    if (image.bitsPerPixel <= 8 && !grayRamp) {
        for (int i = 0; i < image.paletteSize; ++i)
            image.palette[i] = Rgb{uint8_t(i * 53), uint8_t(255 - i * 17), uint8_t(i * 91)};
    }
}

struct RoundTripCase {
    const char* name;
    int bitsPerPixel;
    bool grayRamp;
    int components; // 1 when written as grayscale
};

class JpegSave : public JpegTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(JpegSave, PeerDecodesWhatWeWrote) {
    const RoundTripCase& c = GetParam();
    Image source;
    ASSERT_EQ(allocimage(&source.d, 45, 29, c.bitsPerPixel), kOk);
    FillSample(source.d, c.grayRamp);
    const QString path = Path("saved.jpg");
    ASSERT_EQ(savejpg(path.toLocal8Bit().constData(), &source.d, 100), kOk);

    InfoRecordJpg info{};
    ASSERT_EQ(jpeginfo(path.toLocal8Bit().constData(), &info), kOk);
    EXPECT_EQ(info.components, c.components);
    EXPECT_EQ(info.width, 45);
    EXPECT_EQ(info.height, 29);
    const auto expected = PeerRgb(path);
    ASSERT_TRUE(expected);
    // Chroma subsampling blurs the edges of the saturated blocks; a wrong palette or depth
    // would be off by tens everywhere.
    EXPECT_LT(MeanDifference(*expected, ImageRgb(source.d)), 12.0);
}

INSTANTIATE_TEST_SUITE_P(Depths, JpegSave,
                         ::testing::Values(RoundTripCase{"rgb24", 24, false, 3},
                                           RoundTripCase{"gray_ramp8", 8, true, 1},
                                           RoundTripCase{"palette8", 8, false, 3},
                                           RoundTripCase{"palette4", 4, false, 3},
                                           RoundTripCase{"palette1", 1, false, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(JpegTest, QualityIsClampedToOneToHundred) {
    Image source;
    ASSERT_EQ(allocimage(&source.d, 40, 30, 24), kOk);
    FillSample(source.d, false);
    auto saved = [&](int quality) {
        const QString path = Path(QString("q%1.jpg").arg(quality + 1000));
        EXPECT_EQ(savejpg(path.toLocal8Bit().constData(), &source.d, quality), kOk);
        return ReadFileBytes(path).value_or(QByteArray());
    };
    EXPECT_EQ(saved(-5), saved(1));
    EXPECT_EQ(saved(1000), saved(100));
    EXPECT_NE(saved(1), saved(100));
}

TEST_F(JpegTest, SaveRefusesAnEmptyImageAndAnUncreatableFile) {
    ImageDescriptor empty{};
    EXPECT_EQ(savejpg(Path("x.jpg").toLocal8Bit().constData(), &empty, 80), kBadImage);
    Image source;
    ASSERT_EQ(allocimage(&source.d, 8, 8, 24), kOk);
    EXPECT_EQ(savejpg(Path("no/such/folder/x.jpg").toLocal8Bit().constData(), &source.d, 80),
              kCantCreate);
}

TEST_F(JpegTest, LoadRefusesAnImageOfAnotherSizeOrDepth) {
    const QString path = Path("rose.jpg");
    ASSERT_TRUE(MakeWithConvert({"rose:", path}));
    const QByteArray name = path.toLocal8Bit();
    InfoRecordJpg info{};
    ASSERT_EQ(jpeginfo(name.constData(), &info), kOk);
    Image wrongDepth;
    ASSERT_EQ(allocimage(&wrongDepth.d, info.width, info.height, 8), kOk);
    EXPECT_EQ(loadjpg(name.constData(), &wrongDepth.d), kBadImage);
    Image wrongSize;
    ASSERT_EQ(allocimage(&wrongSize.d, info.width + 1, info.height, 24), kOk);
    EXPECT_EQ(loadjpg(name.constData(), &wrongSize.d), kBadImage);
    ImageDescriptor unallocated{};
    EXPECT_EQ(loadjpg(name.constData(), &unallocated), kBadImage);
}

// Damaged and foreign files: the code from the info routine, then (when it succeeds) the
// load's code.
struct BadCase {
    const char* name;
    std::function<QByteArray(const QByteArray& good)> make;
    int32_t infoCode;
    int32_t loadCode; // only when infoCode is kOk
};

class JpegBadInput : public JpegTest, public ::testing::WithParamInterface<BadCase> {};

// Offset of the first byte after the SOS segment's header.
qsizetype ScanStart(const QByteArray& jpeg) {
    const qsizetype sos = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
    return sos < 0 ? -1 : sos + 2 + ((uint8_t(jpeg[sos + 2]) << 8) | uint8_t(jpeg[sos + 3]));
}

// Sets the frame's height and width (SOF0) to the given values.
QByteArray WithFrameSize(QByteArray jpeg, int width, int height) {
    const qsizetype sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    if (sof < 0)
        return {};
    jpeg[sof + 5] = char(height >> 8);
    jpeg[sof + 6] = char(height);
    jpeg[sof + 7] = char(width >> 8);
    jpeg[sof + 8] = char(width);
    return jpeg;
}

TEST_P(JpegBadInput, GivesTheDocumentedCode) {
    const BadCase& c = GetParam();
    const QString good = Path("good.jpg");
    ASSERT_TRUE(MakeWithConvert({"-size", "64x48", "gradient:red-blue", good}));
    const QString path = Path("bad.jpg");
    ASSERT_TRUE(WriteFileBytes(path, c.make(*ReadFileBytes(good))));
    Image image;
    InfoRecordJpg info{};
    const QByteArray name = path.toLocal8Bit();
    ASSERT_EQ(jpeginfo(name.constData(), &info), c.infoCode);
    if (c.infoCode != kOk)
        return;
    const int32_t alloc = allocimage(&image.d, info.width, info.height, info.bitsPerPixel);
    if (c.loadCode == kNoMemory) { // refused already by the allocation
        EXPECT_EQ(alloc, kNoMemory);
        return;
    }
    ASSERT_EQ(alloc, kOk);
    EXPECT_EQ(loadjpg(name.constData(), &image.d), c.loadCode);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JpegBadInput,
    ::testing::Values(
        BadCase{"empty", [](const QByteArray&) { return QByteArray(); }, kBadJpg, 0},
        BadCase{"random_bytes", [](const QByteArray&) { return RandomBytes(3000, 7); }, kBadJpg, 0},
        BadCase{"soi_then_random",
                [](const QByteArray&) { return QByteArray("\xFF\xD8", 2) + RandomBytes(3000, 7); },
                kBadJpg, 0},
        BadCase{"cut_after_soi", [](const QByteArray& g) { return g.left(2); }, kBadJpg, 0},
        BadCase{"cut_in_tables", [](const QByteArray& g) { return g.left(60); }, kBadJpg, 0},
        BadCase{"cut_before_scan",
                [](const QByteArray& g) { return g.left(g.indexOf(QByteArray("\xFF\xDA", 2))); },
                kBadJpg, 0},
        // Scan data that ends, breaks or is missing: no picture with a gray rest.
        BadCase{"cut_at_scan_start", [](const QByteArray& g) { return g.left(ScanStart(g)); },
                kBadJpg, 0},
        BadCase{
            "empty_scan",
            [](const QByteArray& g) { return g.left(ScanStart(g)) + QByteArray("\xFF\xD9", 2); },
            kBadJpg, 0},
        BadCase{"cut_mid_scan",
                [](const QByteArray& g) { return g.left((ScanStart(g) + g.size()) / 2); }, kOk,
                kBadJpg},
        BadCase{"cut_mid_scan_with_end_marker",
                [](const QByteArray& g) {
                    return g.left((ScanStart(g) + g.size()) / 2) + QByteArray("\xFF\xD9", 2);
                },
                kOk, kBadJpg},
        BadCase{"garbled_scan",
                [](const QByteArray& g) {
                    return g.left(ScanStart(g)) + RandomBytes(int(g.size() - ScanStart(g)), 9);
                },
                kOk, kBadJpg},
        // Not bad: metadata longer than what the info routine reads first.
        BadCase{"header_longer_than_first_read",
                [](const QByteArray& g) {
                    QByteArray comment("\xFF\xFE\xFF\xFF", 4); // COM of 65535 bytes
                    comment.append(QByteArray(65533, 'c'));
                    return g.left(2) + comment.repeated(6) + g.mid(2);
                },
                kOk, kOk},
        BadCase{"no_end_marker", [](const QByteArray& g) { return g.left(g.size() - 2); }, kOk,
                kBadJpg},
        BadCase{"zero_height", [](const QByteArray& g) { return WithFrameSize(g, 64, 0); }, kBadJpg,
                0},
        BadCase{"zero_width", [](const QByteArray& g) { return WithFrameSize(g, 0, 48); }, kBadJpg,
                0},
        // Sizes whose blocks the data is too short to code are refused before anything is
        // allocated.
        BadCase{"huge_size", [](const QByteArray& g) { return WithFrameSize(g, 65500, 65500); },
                kBadJpg, 0},
        BadCase{"far_larger_than_its_data",
                [](const QByteArray& g) { return WithFrameSize(g, 3000, 2000); }, kBadJpg, 0},
        BadCase{"larger_than_its_data",
                [](const QByteArray& g) { return WithFrameSize(g, 128, 96); }, kOk, kBadJpg}),
    [](const auto& info) { return std::string(info.param.name); });

// A progressive file is read whole before its first row comes out; cut between or inside its
// later scans it is invalid too, at full size and reduced.
TEST_F(JpegTest, ProgressiveFileCutShortIsInvalid) {
    const QString good = Path("good.jpg");
    ASSERT_TRUE(MakeWithConvert(
        {"-size", "64x48", "plasma:fractal", "-seed", "3", "-interlace", "JPEG", good}));
    const QByteArray bytes = *ReadFileBytes(good);
    const QString path = Path("cut.jpg");
    ASSERT_TRUE(WriteFileBytes(path, bytes.left(bytes.size() * 3 / 4)));
    for (const int scale : {1, 4}) {
        SCOPED_TRACE(scale);
        Image image;
        InfoRecordJpg info{};
        EXPECT_EQ(Load(path, image, info, scale), kBadJpg);
        EXPECT_EQ(info.progressive, 1);
    }
}

// The bound on the data leaves real files alone, however flat: a baseline Huffman file spends
// 2 bits on a block at the least (ImageMagick's flat gray one does just that), a progressive
// one 1 bit.
TEST_F(JpegTest, FlatLargeFilesStillLoad) {
    const QString flat = Path("flat.ppm");
    ASSERT_TRUE(MakeWithConvert({"-size", "4000x4000", "xc:#6080a0", flat}));
    const struct {
        const char* name;
        const char* program;
        QStringList arguments; // the output file is appended
    } cases[] = {
        {"magick_gray", "convert", {"-size", "4000x4000", "xc:#808080"}},
        {"magick_gray_progressive",
         "convert",
         {"-size", "4000x4000", "xc:#808080", "-interlace", "JPEG"}},
        {"magick_colour_420", "convert", {flat, "-sampling-factor", "2x2", "-quality", "50"}},
        {"cjpeg_progressive", "cjpeg", {"-progressive", "-outfile"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path(QString(c.name) + ".jpg");
        if (QString(c.program) == "cjpeg") {
            if (!HavePeer("cjpeg"))
                continue;
            ASSERT_TRUE(RunPeer("cjpeg", c.arguments + QStringList{path, flat}));
        } else {
            ASSERT_TRUE(MakeWithConvert(c.arguments + QStringList{path}));
        }
        Image image;
        InfoRecordJpg info{};
        ASSERT_EQ(Load(path, image, info), kOk);
        EXPECT_EQ(info.width, 4000);
        const QByteArray rgb = ImageRgb(image.d);
        EXPECT_EQ(rgb.right(3), rgb.left(3));
    }
}

// Arithmetic coding has no least cost per block: a header with an empty scan decodes to any
// size. Such files are refused, flat or not, sequential or progressive, before anything is
// allocated.
TEST_F(JpegTest, ArithmeticCodedFilesAreInvalid) {
    if (!HavePeer("cjpeg"))
        GTEST_SKIP() << "cjpeg is not installed";
    const QString source = Path("source.ppm");
    ASSERT_TRUE(MakeWithConvert({"-size", "64x48", "plasma:fractal", "-seed", "3", source}));
    for (const QStringList& options :
         {QStringList{"-arithmetic"}, QStringList{"-arithmetic", "-progressive"}}) {
        SCOPED_TRACE(options.join(' ').toStdString());
        const QString path = Path("arithmetic.jpg");
        ASSERT_TRUE(RunPeer("cjpeg", options + QStringList{"-outfile", path, source}));
        InfoRecordJpg info{};
        EXPECT_EQ(jpeginfo(path.toLocal8Bit().constData(), &info), kBadJpg);
    }
}

TEST_F(JpegTest, MissingFileCannotBeOpened) {
    InfoRecordJpg info{};
    EXPECT_EQ(jpeginfo(Path("missing.jpg").toLocal8Bit().constData(), &info), kCantOpen);
    Image image;
    ASSERT_EQ(allocimage(&image.d, 4, 4, 24), kOk);
    EXPECT_EQ(loadjpg(Path("missing.jpg").toLocal8Bit().constData(), &image.d), kCantOpen);
}

TEST_F(JpegTest, BmpNamedJpgIsInvalid) {
    const QString path = Path("picture.jpg");
    ASSERT_TRUE(MakeWithConvert({"rose:", "BMP3:" + path}));
    const QByteArray name = path.toLocal8Bit();
    InfoRecordJpg info{};
    EXPECT_EQ(jpeginfo(name.constData(), &info), kBadJpg);
    Image image;
    ASSERT_EQ(allocimage(&image.d, 70, 46, 24), kOk);
    EXPECT_EQ(loadjpg(name.constData(), &image.d), kBadJpg);
}

} // namespace
