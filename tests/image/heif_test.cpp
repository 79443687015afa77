// HEIF, HEIC and AVIF reading against libheif's own heif-convert. Fixtures are drawn by Pillow
// or ImageMagick and encoded by heif-enc (HEIC with x265, AVIF with -A).

#include "image/lib/imglib.h"
#include "tests/image/heif_fixture.h"
#include "tests/image/reference.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sched.h>
#include <tuple>

using namespace vimo::testing;
using namespace imglib;

namespace {

// A 96 x 64 picture of gradients in every channel, alpha included, as Pillow draws it; the
// `mode` (RGB, RGBA, L) is applied before saving.
QString DrawSnippet(const QString& mode, const QString& path) {
    return QString("im = Image.new('RGBA', (96, 64))\n"
                   "p = im.load()\n"
                   "for y in range(64):\n"
                   "    for x in range(96):\n"
                   "        p[x, y] = (x * 255 // 95, y * 255 // 63, (x + 2 * y) % 256,\n"
                   "                   255 if x < 16 else (x * 7 + y) % 256)\n"
                   "im.convert('%1').save('%2')\n")
        .arg(mode, path);
}

class HeifTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HavePeer("heif-enc") || !HavePeer("heif-convert"))
            GTEST_SKIP() << "libheif-examples (heif-enc, heif-convert) is not installed";
        if (!HavePeer("pillow"))
            GTEST_SKIP() << "Pillow is not installed";
        ASSERT_TRUE(dir.isValid());
    }
    QString Path(const QString& name) const { return dir.filePath(name); }

    // Draws the picture in `mode` and encodes it with heif-enc and its `options`.
    bool Encode(const QString& mode, const QStringList& options, const QString& path) {
        const QString png = Path("source.png");
        return MakeWithPillow(DrawSnippet(mode, png)) &&
               RunPeer("heif-enc", options + QStringList{"-o", path, png});
    }

    // heif-convert's decode of the primary image, laid over white by Pillow, as R, G, B.
    std::optional<PeerImage> Reference(const QString& path) {
        const QString png = Path("reference.png");
        const QString raw = Path("reference.rgb");
        const QString size = Path("reference.size");
        if (!RunPeer("heif-convert", {path, png}))
            return std::nullopt;
        if (!MakeWithPillow(QString("im = Image.open('%1').convert('RGBA')\n"
                                    "white = Image.new('RGBA', im.size, (255, 255, 255, 255))\n"
                                    "out = Image.alpha_composite(white, im).convert('RGB')\n"
                                    "open('%2', 'wb').write(out.tobytes())\n"
                                    "open('%3', 'w').write('%d %d' % out.size)\n")
                                .arg(png, raw, size)))
            return std::nullopt;
        const auto rgb = ReadFileBytes(raw);
        const auto dimensions = ReadFileBytes(size);
        if (!rgb || !dimensions)
            return std::nullopt;
        const QList<QByteArray> parts = dimensions->split(' ');
        return PeerImage{parts.value(0).toInt(), parts.value(1).toInt(), *rgb};
    }

    QTemporaryDir dir;
};

struct DecodeCase {
    const char* name;
    const char* mode; // Pillow's mode of the source picture
    QStringList options;
    bool sixteenBitSource; // the source widened to 16 bits (heif-enc then writes -b bits)
    int channelBits;
    int hasAlpha;
    int tolerance; // 10-bit files: heif-convert writes 16-bit PNG, we reduce to 8 bits directly
};

class HeifDecode : public HeifTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(HeifDecode, MatchesHeifConvertOverWhite) {
    const DecodeCase& c = GetParam();
    const QString path = Path(c.options.contains("-A") ? "picture.avif" : "picture.heic");
    if (c.sixteenBitSource) {
        if (!HavePeer("convert"))
            GTEST_SKIP() << "ImageMagick's convert is not installed";
        const QString png = Path("source.png");
        const QString wide = Path("wide.png");
        ASSERT_TRUE(MakeWithPillow(DrawSnippet(c.mode, png)));
        ASSERT_TRUE(MakeWithConvert({png, "-depth", "16", "PNG48:" + wide}));
        ASSERT_TRUE(RunPeer("heif-enc", c.options + QStringList{"-o", path, wide}));
    } else {
        ASSERT_TRUE(Encode(c.mode, c.options, path));
    }
    OwnedImage image;
    InfoRecordPicture info{};
    ASSERT_EQ(LoadLikeEngine(heifinfo, loadheif, path, image, &info), kOk);
    EXPECT_EQ(info.width, 96);
    EXPECT_EQ(info.height, 64);
    EXPECT_EQ(info.bitsPerPixel, 24);
    EXPECT_EQ(info.channelBits, c.channelBits);
    EXPECT_EQ(info.hasAlpha, c.hasAlpha);
    EXPECT_EQ(info.frameCount, 1);
    const auto expected = Reference(path);
    ASSERT_TRUE(expected.has_value());
    ASSERT_EQ(expected->width, 96);
    EXPECT_TRUE(SameRgb(expected->rgb, ImageRgb(image.image), 96, c.tolerance));
}

INSTANTIATE_TEST_SUITE_P(
    Files, HeifDecode,
    ::testing::Values(
        DecodeCase{"heic", "RGB", {"-q", "80"}, false, 8, 0, 0},
        DecodeCase{"heic_alpha", "RGBA", {"-q", "80"}, false, 8, 1, 1},
        DecodeCase{"heic_gray", "L", {"-q", "80"}, false, 8, 0, 0},
        DecodeCase{"heic_10bit", "RGB", {"-q", "80", "-b", "10"}, true, 10, 0, 2},
        DecodeCase{"avif", "RGB", {"-A", "-q", "80"}, false, 8, 0, 0},
        DecodeCase{"avif_alpha", "RGBA", {"-A", "-q", "80"}, false, 8, 1, 1},
        DecodeCase{"avif_10bit", "RGB", {"-A", "-b", "10", "-p", "chroma=422"}, true, 10, 0, 2},
        DecodeCase{"avif_lossless", "RGB", {"-A", "-L", "-p", "chroma=444"}, false, 8, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A picture stored with premultiplied alpha (colours already scaled by their alpha) is laid
// over white as such: colour + 255 - alpha, where straight alpha would darken it again.
TEST_F(HeifTest, PremultipliedAlphaIsLaidOverWhiteAsPremultiplied) {
    const QString png = Path("premultiplied.png");
    ASSERT_TRUE(MakeWithPillow(QString("im = Image.new('RGBA', (96, 64))\n"
                                       "p = im.load()\n"
                                       "for y in range(64):\n"
                                       "    for x in range(96):\n"
                                       "        a = 255 if x < 16 else (x * 7 + y) % 256\n"
                                       "        p[x, y] = (a * x // 95, a * y // 63, a // 2, a)\n"
                                       "im.save('%1')\n")
                                   .arg(png)));
    const QString path = Path("premultiplied.heic");
    ASSERT_TRUE(RunPeer("heif-enc", {"--premultiplied-alpha", "-q", "90", "-o", path, png}));
    OwnedImage image;
    ASSERT_EQ(LoadLikeEngine(heifinfo, loadheif, path, image), kOk);
    // heif-convert writes the premultiplied values as they are decoded.
    const QString decoded = Path("decoded.png");
    const QString raw = Path("expected.rgb");
    ASSERT_TRUE(RunPeer("heif-convert", {path, decoded}));
    ASSERT_TRUE(MakeWithPillow(
        QString("im = Image.open('%1').convert('RGBA')\n"
                "out = bytes(min(255, c + 255 - px[3]) for px in im.getdata() for c in px[:3])\n"
                "open('%2', 'wb').write(out)\n")
            .arg(decoded, raw)));
    EXPECT_TRUE(SameRgb(*ReadFileBytes(raw), ImageRgb(image.image), 96));
}

// Replaces the file's 16-byte "pixi" property, which heif-enc gives the primary image, by an
// "irot" property of the same size turning it `quarterTurns` times anticlockwise.
QByteArray WithRotation(QByteArray heif, int quarterTurns) {
    const qsizetype at = heif.indexOf("pixi");
    if (at < 4 || heif.mid(at - 4, 4) != QByteArray("\0\0\0\x10", 4))
        return {};
    heif.replace(at, 4, "irot");
    heif[at + 4] = char(quarterTurns);
    for (int i = 5; i < 12; ++i)
        heif[at + i] = 0;
    return heif;
}

TEST_F(HeifTest, TurnedPictureShowsAsHeifConvertTurnsIt) {
    const QString plain = Path("plain.heic");
    ASSERT_TRUE(Encode("RGB", {"-q", "80"}, plain));
    const QByteArray turned = WithRotation(*ReadFileBytes(plain), 1);
    ASSERT_FALSE(turned.isEmpty()) << "heif-enc wrote no pixi property to replace";
    const QString path = Path("turned.heic");
    ASSERT_TRUE(WriteFileBytes(path, turned));
    OwnedImage image;
    InfoRecordPicture info{};
    ASSERT_EQ(LoadLikeEngine(heifinfo, loadheif, path, image, &info), kOk);
    EXPECT_EQ(info.width, 64);
    EXPECT_EQ(info.height, 96);
    const auto expected = Reference(path);
    ASSERT_TRUE(expected.has_value());
    ASSERT_EQ(expected->width, 64);
    EXPECT_TRUE(SameRgb(expected->rgb, ImageRgb(image.image), 64));
}

// A preview scaled from the primary image is the whole load scaled: transparency included,
// and without a whole copy of the picture on our side.
TEST_F(HeifTest, PreviewFromThePrimaryImageIsTheWholeLoadScaled) {
    for (const QString mode : {"RGB", "RGBA"}) {
        SCOPED_TRACE(mode.toStdString());
        const QString path = Path("picture-" + mode + ".heic");
        ASSERT_TRUE(Encode(mode, {"-q", "80"}, path));
        OwnedImage whole;
        ASSERT_EQ(LoadLikeEngine(heifinfo, loadheif, path, whole), kOk);
        OwnedImage expected;
        ASSERT_EQ(allocimage(&expected.image, 40, 27, 24), kOk);
        ASSERT_EQ(resize(&whole.image, &expected.image), kOk);
        OwnedImage preview;
        ASSERT_EQ(allocimage(&preview.image, 40, 27, 24), kOk);
        ASSERT_EQ(loadheifpreview(path.toLocal8Bit().constData(), &preview.image, 1), kOk);
        EXPECT_TRUE(SameRgb(ImageRgb(expected.image), ImageRgb(preview.image), 40));
    }
}

// A thumbnail at least as large as the preview serves it, but only a sound primary image
// proves the file: with the primary's data cut, the thumbnail still makes a preview when
// nothing is to be proved, and the proving call fails, as does any preview the thumbnail
// cannot cover.
TEST_F(HeifTest, ThumbnailServesThePreviewButThePrimaryProvesTheFile) {
    const QString sound = Path("thumbnailed.heic");
    ASSERT_TRUE(Encode("RGB", {"-q", "80", "-t", "48"}, sound));
    const QByteArray cut = WithPrimaryCut(*ReadFileBytes(sound));
    ASSERT_FALSE(cut.isEmpty()) << "heif-enc wrote boxes the fixture does not read";
    const QString damaged = Path("damaged.heic");
    ASSERT_TRUE(WriteFileBytes(damaged, cut));
    const auto preview = [](const QString& path, int width, int height, int prove) -> int32_t {
        OwnedImage image;
        if (allocimage(&image.image, width, height, 24) != kOk)
            return kNoMemory;
        return loadheifpreview(path.toLocal8Bit().constData(), &image.image, prove);
    };
    EXPECT_EQ(preview(sound, 40, 27, 1), kOk);
    EXPECT_EQ(preview(sound, 60, 40, 1), kOk);
    EXPECT_EQ(preview(damaged, 40, 27, 0), kOk);
    EXPECT_EQ(preview(damaged, 48, 32, 0), kOk);
    EXPECT_EQ(preview(damaged, 40, 27, 1), kBadHeif);
    EXPECT_EQ(preview(damaged, 49, 27, 0), kBadHeif);
    OwnedImage whole;
    EXPECT_EQ(LoadLikeEngine(heifinfo, loadheif, damaged, whole), kBadHeif);

    // The thumbnail's preview shows the picture: dark on the left, red on the right.
    OwnedImage image;
    ASSERT_EQ(allocimage(&image.image, 40, 27, 24), kOk);
    ASSERT_EQ(loadheifpreview(damaged.toLocal8Bit().constData(), &image.image, 0), kOk);
    const QByteArray rgb = ImageRgb(image.image);
    EXPECT_LT(uint8_t(rgb[0]), 40);
    EXPECT_GT(uint8_t(rgb[39 * 3]), 215);
    // The preview decodes on one CPU and gives the thread back every CPU it had.
    cpu_set_t before;
    cpu_set_t after;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    ASSERT_EQ(loadheifpreview(sound.toLocal8Bit().constData(), &image.image, 1), kOk);
    ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
    EXPECT_TRUE(CPU_EQUAL(&before, &after));
    // Only a 24-bit image takes a preview.
    OwnedImage gray;
    ASSERT_EQ(allocimage(&gray.image, 40, 27, 8), kOk);
    EXPECT_EQ(loadheifpreview(sound.toLocal8Bit().constData(), &gray.image, 1), kBadImage);
}

TEST_F(HeifTest, LoadRefusesAnImageOfAnotherSizeOrDepth) {
    const QString path = Path("picture.heic");
    ASSERT_TRUE(Encode("RGB", {"-q", "80"}, path));
    const QByteArray name = path.toLocal8Bit();
    for (const auto& [width, height, bits] :
         {std::tuple{95, 64, 24}, std::tuple{96, 63, 24}, std::tuple{96, 64, 8}}) {
        OwnedImage image;
        ASSERT_EQ(allocimage(&image.image, width, height, bits), kOk);
        EXPECT_EQ(loadheif(name.constData(), &image.image), kBadImage)
            << width << "x" << height << "x" << bits;
    }
    EXPECT_EQ(loadheif(name.constData(), nullptr), kBadImage);
    EXPECT_EQ(heifinfo(name.constData(), nullptr), kBadImage);
}

TEST_F(HeifTest, MissingFileCannotBeOpened) {
    InfoRecordPicture info{};
    EXPECT_EQ(heifinfo(Path("missing.heic").toLocal8Bit().constData(), &info), kCantOpen);
}

// Sets the width and height of every "ispe" property (the declared picture size).
QByteArray WithDeclaredSize(QByteArray heif, uint32_t width, uint32_t height) {
    bool found = false;
    for (qsizetype at = heif.indexOf("ispe"); at >= 0; at = heif.indexOf("ispe", at + 4)) {
        for (int i = 0; i < 4; ++i) {
            heif[at + 8 + i] = char(width >> (24 - 8 * i));
            heif[at + 12 + i] = char(height >> (24 - 8 * i));
        }
        found = true;
    }
    return found ? heif : QByteArray();
}

// The offset of the coded data: the payload of the last "mdat" box.
qsizetype CodedData(const QByteArray& heif) {
    const qsizetype at = heif.lastIndexOf("mdat");
    return at < 0 ? -1 : at + 4;
}

struct BadCase {
    const char* name;
    QStringList options; // heif-enc's
    std::function<QByteArray(const QByteArray&)> make;
};

class HeifBadInput : public HeifTest, public ::testing::WithParamInterface<BadCase> {};

// Whatever the damage, info or load fails with an invalid-file code, never kOk.
TEST_P(HeifBadInput, IsInvalid) {
    const BadCase& c = GetParam();
    const QString good = Path(c.options.contains("-A") ? "good.avif" : "good.heic");
    ASSERT_TRUE(Encode("RGB", c.options, good));
    const QByteArray bad = c.make(*ReadFileBytes(good));
    ASSERT_FALSE(bad.isEmpty() && QString(c.name) != "empty");
    EXPECT_EQ(LoadBytesLikeEngine(heifinfo, loadheif, "bad.heic", bad), kBadHeif);
}

// The coded data's first length field (HEVC's NAL unit length, AV1's first OBU header and
// size) made to claim far more bytes than there are.
QByteArray OverlongUnit(const QByteArray& g) {
    QByteArray bad = g;
    bad.replace(CodedData(g), 4, QByteArray("\x7F\xFF\xFF\xFF", 4));
    return bad;
}

// The first half of the coded data zeroed.
QByteArray ZeroedData(const QByteArray& g) {
    QByteArray bad = g;
    const qsizetype data = CodedData(g);
    for (qsizetype i = data; i < data + (g.size() - data) / 2; ++i)
        bad[i] = 0;
    return bad;
}

const QStringList kHeic = {"-q", "80"};
const QStringList kAvif = {"-A", "-q", "80"};

INSTANTIATE_TEST_SUITE_P(
    Cases, HeifBadInput,
    ::testing::Values(
        BadCase{"empty", kHeic, [](const QByteArray&) { return QByteArray(); }},
        BadCase{"random_bytes", kHeic, [](const QByteArray&) { return RandomBytes(3000, 7); }},
        BadCase{"ftyp_then_random", kHeic,
                [](const QByteArray& g) { return g.left(32) + RandomBytes(3000, 7); }},
        BadCase{"cut_in_meta", kHeic, [](const QByteArray& g) { return g.left(200); }},
        BadCase{"heic_cut_in_data", kHeic,
                [](const QByteArray& g) { return g.left((CodedData(g) + g.size()) / 2); }},
        BadCase{"avif_cut_in_data", kAvif,
                [](const QByteArray& g) { return g.left((CodedData(g) + g.size()) / 2); }},
        BadCase{"heic_overlong_unit", kHeic, OverlongUnit},
        BadCase{"avif_overlong_unit", kAvif, OverlongUnit},
        BadCase{"heic_zeroed_data", kHeic, ZeroedData},
        BadCase{"avif_zeroed_data", kAvif, ZeroedData},
        // A declared size other than the coded one: libheif decodes what the data codes.
        BadCase{"heic_declares_smaller", kHeic,
                [](const QByteArray& g) { return WithDeclaredSize(g, 80, 60); }},
        BadCase{"avif_declares_larger", kAvif,
                [](const QByteArray& g) { return WithDeclaredSize(g, 100, 70); }}),
    [](const auto& info) { return std::string(info.param.name); });

struct DeclaredCase {
    const char* name;
    uint32_t width;
    uint32_t height;
    int32_t code;
};

class HeifDeclaredSize : public HeifTest,
                         public ::testing::WithParamInterface<std::tuple<DeclaredCase, bool>> {};

// The info routine alone refuses a declared size that allocimage could not take or that the
// file's bytes cannot hold, so nothing of that size is ever allocated or decoded.
TEST_P(HeifDeclaredSize, InfoRefusesWhatNoDecodeShouldTakeOn) {
    const auto& [c, avif] = GetParam();
    const QString good = Path(avif ? "good.avif" : "good.heic");
    ASSERT_TRUE(Encode("RGB", avif ? kAvif : kHeic, good));
    const QByteArray declared = WithDeclaredSize(*ReadFileBytes(good), c.width, c.height);
    // A file this short holds at most 2^18 pixels a byte: less than 26000 x 26000.
    ASSERT_LT(declared.size(), 2579);
    const QString path = Path("declared.heic");
    ASSERT_TRUE(WriteFileBytes(path, declared));
    InfoRecordPicture info{};
    EXPECT_EQ(heifinfo(path.toLocal8Bit().constData(), &info), c.code);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, HeifDeclaredSize,
    ::testing::Combine(::testing::Values(
                           // More than allocimage takes, and beyond libheif's own side limit.
                           DeclaredCase{"square_60000", 60000, 60000, kBadHeif},
                           // A side beyond that of the largest square allocimage takes, the limit
                           // set in libheif.
                           DeclaredCase{"side_26755", 26755, 10, kBadHeif},
                           // libheif limits sides only: a side longer than that of the largest
                           // square the file's bytes can hold (about 13,500 pixels for a file of
                           // 700 bytes) is refused however narrow the picture.
                           DeclaredCase{"side_20000", 20000, 10, kBadHeif},
                           DeclaredCase{"side_10000", 10000, 10, kOk},
                           // Within both, but more pixels than the file's bytes can stand for.
                           DeclaredCase{"square_26000", 26000, 26000, kBadHeif},
                           DeclaredCase{"square_5000", 5000, 5000, kOk}),
                       ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "_avif" : "_heic");
    });

TEST_F(HeifTest, PngNamedHeicIsInvalid) {
    const QString path = Path("picture.heic");
    ASSERT_TRUE(MakeWithPillow(DrawSnippet("RGB", path.left(path.size() - 5) + ".png")));
    const auto png = ReadFileBytes(path.left(path.size() - 5) + ".png");
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(LoadBytesLikeEngine(heifinfo, loadheif, "picture.heic", *png), kBadHeif);
}

} // namespace
