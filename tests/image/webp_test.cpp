// WebP reading and writing against libwebp's own dwebp, cwebp and img2webp, and Pillow.

#include "image/lib/imglib.h"
#include "tests/image/reference.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <optional>

using namespace vimo::testing;
using namespace imglib;

namespace {

// dwebp's decode as R, G, B (alpha dropped).
std::optional<PeerImage> Dwebp(const QString& path) {
    // "-o -" sends the PPM to standard output, which RunPeer collects here. A failed run gives
    // nullopt, so callers assert the result before they dereference it.
    QByteArray out;
    if (!RunPeer("dwebp", {"-quiet", path, "-ppm", "-o", "-"}, &out))
        return std::nullopt;
    return ParsePpm(out);
}

// Fixture shared by the plain tests and, through inheritance, the parameterised suites. Each test
// gets its own temporary folder, so fixed names such as "saved.webp" cannot clash between tests. A
// skip in SetUp keeps the test body from running at all.
class WebpTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HavePeer("pillow") || !HavePeer("cwebp") || !HavePeer("dwebp"))
            GTEST_SKIP() << "Pillow or libwebp's tools are not installed";
        ASSERT_TRUE(dir.isValid());
    }
    QString Path(const QString& name) const { return dir.filePath(name); }
    // A 61 x 37 picture with an alpha ramp (PNG), for the encoders to start from.
    QString Source(bool alpha) {
        // The two kinds have separate names so that one never overwrites the other. The failure
        // check is an EXPECT because gtest's ASSERT macros need a function returning void.
        const QString path = Path(alpha ? "source_alpha.png" : "source.png");
        const QString mode = alpha ? "'RGBA', (r, g, b, a)" : "'RGB', (r, g, b)";
        EXPECT_TRUE(MakeWithPillow("size = (61, 37)\n"
                                   "r = Image.linear_gradient('L').resize(size)\n"
                                   "g = Image.radial_gradient('L').resize(size)\n"
                                   "b = Image.linear_gradient('L').rotate(90).resize(size)\n"
                                   "a = Image.linear_gradient('L').rotate(45).resize(size)\n"
                                   "Image.merge(" +
                                   mode + ").save('" + path + "')\n"));
        return path;
    }
    QTemporaryDir dir;
};

// The file's 30 x 18 preview against the whole load scaled by resize.
void ExpectPreviewIsTheLoadScaled(const QString& path, const ImageDescriptor& whole,
                                  int tolerance) {
    // An ASSERT failing in here leaves only this helper; the calling test goes on. Both targets
    // are allocated first, at the same size and depth, since resize and loadwebppreview fill an
    // image the caller provides.
    OwnedImage scaled;
    ASSERT_EQ(allocimage(&scaled.image, 30, 18, 24), kOk);
    ASSERT_EQ(resize(&whole, &scaled.image), kOk);
    OwnedImage preview;
    ASSERT_EQ(allocimage(&preview.image, 30, 18, 24), kOk);
    ASSERT_EQ(loadwebppreview(path.toLocal8Bit().constData(), &preview.image), kOk);
    EXPECT_TRUE(SameRgb(ImageRgb(scaled.image), ImageRgb(preview.image), 30, tolerance));
}

// One way of encoding the source picture. The name serves as both the file name and the test's
// suffix, so it must be unique and hold only letters, digits and underscores.
struct DecodeCase {
    const char* name;
    bool alpha;
    QStringList cwebp; // options before the input
    int tolerance;     // against Pillow over white when alpha
};

class WebpDecode : public WebpTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(WebpDecode, MatchesTheReferenceDecoder) {
    const DecodeCase& c = GetParam();
    const QString path = Path(QString(c.name) + ".webp");
    ASSERT_TRUE(RunPeer("cwebp", c.cwebp + QStringList{"-quiet", Source(c.alpha), "-o", path}));
    OwnedImage image;
    InfoRecordPicture info{};
    ASSERT_EQ(LoadLikeEngine(webpinfo, loadwebp, path, image, &info), kOk);
    EXPECT_EQ(info.width, 61);
    EXPECT_EQ(info.height, 37);
    EXPECT_EQ(info.bitsPerPixel, 24);
    EXPECT_EQ(info.channelBits, 8);
    EXPECT_EQ(info.hasAlpha, c.alpha ? 1 : 0);
    EXPECT_EQ(info.frameCount, 1);
    // dwebp's PPM has no alpha, so it can only judge the opaque cases, where the match must be
    // exact. Pictures with alpha are compared with Pillow's blend over white, within the case's
    // tolerance.
    const auto expected = c.alpha ? PillowOverWhite(path) : Dwebp(path);
    ASSERT_TRUE(expected);
    ASSERT_EQ(expected->width, 61);
    EXPECT_TRUE(SameRgb(expected->rgb, ImageRgb(image.image), 61, c.alpha ? c.tolerance : 0));

    // The preview, decoded at its size by libwebp's rescaler, is the whole load scaled: both
    // average the area each preview pixel covers, but a lossy picture's colour planes are
    // scaled before they are turned into R, G, B, without the smoothing of a whole decode.
    ExpectPreviewIsTheLoadScaled(path, image.image, 12);
}

// The tolerance of an opaque case is not read, as the comparison uses 0 there; the alpha cases
// allow a difference of 1.
INSTANTIATE_TEST_SUITE_P(Kinds, WebpDecode,
                         ::testing::Values(DecodeCase{"lossy", false, {"-q", "80"}, 0},
                                           DecodeCase{"lossless", false, {"-lossless"}, 0},
                                           DecodeCase{"lossy_alpha", true, {"-q", "80"}, 1},
                                           DecodeCase{"lossless_alpha", true, {"-lossless"}, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// An animated file gives its first frame on its canvas, over white; the info counts frames.
TEST_F(WebpTest, AnimatedFileGivesItsFirstFrame) {
    // paste without a mask replaces pixels, alpha included, so where the patches overlap the
    // second one wins and stays half transparent. Over white its red becomes about 20 * 128 / 255
    // + 255 * 127 / 255 = 137. The later frames are opaque and of other colours, so decoding the
    // wrong frame shows up at once.
    const QString path = Path("anim.webp");
    ASSERT_TRUE(MakeWithPillow("size = (61, 37)\n"
                               "first = Image.new('RGBA', size, (0, 0, 0, 0))\n"
                               "first.paste((200, 30, 40, 255), (5, 5, 40, 30))\n"
                               "first.paste((20, 30, 240, 128), (30, 10, 60, 36))\n"
                               "second = Image.new('RGBA', size, (10, 200, 10, 255))\n"
                               "third = Image.new('RGBA', size, (10, 10, 10, 255))\n"
                               "first.save('" +
                               path +
                               "', save_all=True, append_images=[second, third], "
                               "lossless=True, duration=100)\n"));
    OwnedImage image;
    InfoRecordPicture info{};
    ASSERT_EQ(LoadLikeEngine(webpinfo, loadwebp, path, image, &info), kOk);
    EXPECT_EQ(info.frameCount, 3);
    EXPECT_EQ(info.width, 61);
    EXPECT_EQ(info.height, 37);
    const auto expected = PillowOverWhite(path);
    ASSERT_TRUE(expected);
    EXPECT_TRUE(SameRgb(expected->rgb, ImageRgb(image.image), 61, 1));
    // A corner outside both patches is white, not black.
    EXPECT_EQ(image.image.pixels[0], 255);
    // Its preview is the first frame scaled.
    ExpectPreviewIsTheLoadScaled(path, image.image, 0);
    // Cut short it is invalid.
    const QString cut = Path("cut.webp");
    // Dropping the last 40 bytes leaves the header's declared size larger than the file.
    ASSERT_TRUE(WriteFileBytes(cut, ReadFileBytes(path)->chopped(40)));
    EXPECT_EQ(LoadLikeEngine(webpinfo, loadwebp, cut, image), kBadWebp);
}

// Builds an image of the given depth with a palette that is not gray.
void FillSample(ImageDescriptor& image) {
    // At 24 bits the picture is a smooth gradient; at lower depths it is made of 4 x 4 blocks of
    // palette indices. Those indices are or-ed into the row, so the pixels must be zero on entry.
    for (int y = 0; y < image.height; ++y) {
        uint8_t* row = image.pixels + y * image.stride;
        for (int x = 0; x < image.width; ++x) {
            if (image.bitsPerPixel == 24) {
                row[3 * x] = uint8_t(x * 255 / image.width);
                row[3 * x + 1] = uint8_t(y * 255 / image.height);
                // Stays within a byte while x + y is at most 127; the largest picture filled here,
                // 64 x 48, reaches (63 + 47) * 2 = 220.
                row[3 * x + 2] = uint8_t((x + y) * 2);
            } else {
                const int bits = image.bitsPerPixel;
                // The mask keeps the index within the depth: at x = 20, y = 8 the sum is 7, which
                // stays 7 at 4 bits and becomes 1 at 1 bit.
                const int v = (x / 4 + y / 4) & ((1 << bits) - 1);
                // The leftmost pixel takes the highest bits of its byte. At 4 bits, x = 4 goes to
                // byte 2 shifted by 4 and x = 5 to the same byte shifted by 0; at 1 bit, x = 10
                // goes to byte 1 shifted by 5.
                row[x * bits / 8] |= uint8_t(v << (8 - bits - (x * bits) % 8));
            }
        }
    }
    // The products wrap modulo 256: entry 5 is (9, 170, 199). As 53 is odd, no two of up to 256
    // entries share a red value, so a wrong index cannot pass as the right one.
    for (int i = 0; i < image.paletteSize; ++i)
        image.palette[i] = Rgb{uint8_t(i * 53), uint8_t(255 - i * 17), uint8_t(i * 91)};
}

// Mean of |a - b| over every channel.
double MeanDifference(const QByteArray& a, const QByteArray& b) {
    // A size mismatch or empty input gives a huge mean, so an upper-bound check fails instead of
    // reading past the end or dividing by zero.
    if (a.size() != b.size() || a.isEmpty())
        return 1e9;
    double sum = 0;
    // The casts through uint8_t matter where char is signed: a channel of 200 would otherwise
    // count as -56.
    for (qsizetype i = 0; i < a.size(); ++i)
        sum += std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i])));
    return sum / double(a.size());
}

class WebpSave : public WebpTest, public ::testing::WithParamInterface<int> {};

// Quality 100 is lossless: exact pixels at every depth, read back by us and by dwebp.
TEST_P(WebpSave, QualityHundredIsExact) {
    OwnedImage source;
    // An odd width makes rows end inside a byte at 1 and 4 bits: 45 pixels take 45 and 180 bits.
    ASSERT_EQ(allocimage(&source.image, 45, 29, GetParam()), kOk);
    FillSample(source.image);
    const QString path = Path("saved.webp");
    ASSERT_EQ(savewebp(path.toLocal8Bit().constData(), &source.image, 100), kOk);
    // The first chunk's tag follows "RIFF", a four-byte size and "WEBP", hence offset 12. VP8L
    // marks lossless data.
    EXPECT_EQ(ReadFileBytes(path)->mid(12, 4), QByteArray("VP8L"));
    OwnedImage back;
    ASSERT_EQ(LoadLikeEngine(webpinfo, loadwebp, path, back), kOk);
    EXPECT_TRUE(SameRgb(ImageRgb(source.image), ImageRgb(back.image), 45));
    // A second decoder is needed because a mistake made alike in savewebp and loadwebp would
    // cancel out in the round trip above.
    const auto dwebp = Dwebp(path);
    ASSERT_TRUE(dwebp);
    EXPECT_TRUE(SameRgb(ImageRgb(source.image), dwebp->rgb, 45));
}

// With no name generator the tests are numbered by position, so a failure in /1 is the 4-bit case.
INSTANTIATE_TEST_SUITE_P(Depths, WebpSave, ::testing::Values(1, 4, 8, 24));

TEST_F(WebpTest, LowerQualityIsLossyAndClose) {
    OwnedImage source;
    ASSERT_EQ(allocimage(&source.image, 64, 48, 24), kOk);
    FillSample(source.image);
    // Adding 1000 keeps the minus sign out of the name and gives each quality its own file: -5
    // becomes q995 and 1 becomes q1001. The clamping checks below compare such pairs byte for
    // byte, and show that the lowest quality is 1, not 0.
    auto saved = [&](int quality) {
        const QString path = Path(QString("q%1.webp").arg(quality + 1000));
        EXPECT_EQ(savewebp(path.toLocal8Bit().constData(), &source.image, quality), kOk);
        return path;
    };
    const QString q90 = saved(90);
    // Chunk tags are four characters long, so the lossy one ends in a space.
    EXPECT_EQ(ReadFileBytes(q90)->mid(12, 4), QByteArray("VP8 "));
    OwnedImage back;
    ASSERT_EQ(LoadLikeEngine(webpinfo, loadwebp, q90, back), kOk);
    EXPECT_LT(MeanDifference(ImageRgb(source.image), ImageRgb(back.image)), 8.0);
    // Out of range qualities are clamped.
    EXPECT_EQ(ReadFileBytes(saved(-5)), ReadFileBytes(saved(1)));
    EXPECT_EQ(ReadFileBytes(saved(1000)), ReadFileBytes(saved(100)));
}

TEST_F(WebpTest, TheDescriptorFormWritesWhereItPointsAndLeavesItOpen) {
    OwnedImage source;
    ASSERT_EQ(allocimage(&source.image, 20, 10, 24), kOk);
    FillSample(source.image);
    const QString path = Path("fd.webp");
    const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(savewebpfd(fd, &source.image, 100), kOk);
    // A write of no bytes returns 0 on an open descriptor and -1 on a closed one, so this shows
    // that savewebpfd left fd to its caller.
    EXPECT_EQ(::write(fd, "", 0), 0);
    ::close(fd);
    OwnedImage back;
    ASSERT_EQ(LoadLikeEngine(webpinfo, loadwebp, path, back), kOk);
    EXPECT_TRUE(SameRgb(ImageRgb(source.image), ImageRgb(back.image), 20));
    EXPECT_EQ(savewebpfd(-1, &source.image, 80), kCantCreate);
}

TEST_F(WebpTest, SaveRefusesAnEmptyImageATooWideOneAndAnUncreatableFile) {
    ImageDescriptor empty{};
    EXPECT_EQ(savewebp(Path("x.webp").toLocal8Bit().constData(), &empty, 80), kBadImage);
    OwnedImage wide;
    // WebP allows at most 16383 pixels a side, so this is one too many; a height of 1 keeps the
    // allocation small.
    ASSERT_EQ(allocimage(&wide.image, 16384, 1, 8), kOk);
    EXPECT_EQ(savewebp(Path("w.webp").toLocal8Bit().constData(), &wide.image, 80), kTooLarge);
    OwnedImage source;
    ASSERT_EQ(allocimage(&source.image, 8, 8, 24), kOk);
    // The image itself is valid here, so the error can only come from the folder that does not
    // exist, which savewebp must not create.
    EXPECT_EQ(savewebp(Path("no/such/x.webp").toLocal8Bit().constData(), &source.image, 80),
              kCantCreate);
}

TEST_F(WebpTest, AMissingFileOrAFolderCannotBeOpened) {
    InfoRecordPicture info{};
    EXPECT_EQ(webpinfo(Path("missing.webp").toLocal8Bit().constData(), &info), kCantOpen);
    // On Linux a folder can be opened for reading, so a successful open alone does not prove that
    // there is a file to read.
    EXPECT_EQ(webpinfo(dir.path().toLocal8Bit().constData(), &info), kCantOpen);
    EXPECT_EQ(webpinfo(nullptr, &info), kCantOpen);
}

// Little-endian 32-bit value.
QByteArray Le32(uint32_t v) {
    // Each cast keeps the low byte of the shifted value, so 0x01020304 becomes 04 03 02 01.
    return QByteArray(1, char(v)) + char(v >> 8) + char(v >> 16) + char(v >> 24);
}

// A lossless header declaring width x height followed by random bytes, `total` bytes in all.
QByteArray LosslessDeclaring(int width, int height, int total) {
    // The lossless header stores each side less one in 14 bits, width lowest: 200 x 200 gives 199
    // + 199 * 16384 = 3260615. Sides must lie between 1 and 16384.
    const uint32_t bits = uint32_t(width - 1) | (uint32_t(height - 1) << 14);
    QByteArray payload = QByteArray(1, char(0x2F)) + Le32(bits);
    // The 20 bytes are the RIFF header (12) and the chunk's tag and size (8). For a total of 100
    // this adds 75 random bytes to the 5 already there, so the chunk declares 80 and RIFF declares
    // 92, the file less its first 8 bytes. Keep the total even, since RIFF pads odd chunks.
    payload += RandomBytes(total - 20 - int(payload.size()), 11);
    return "RIFF" + Le32(uint32_t(payload.size() + 12)) + "WEBPVP8L" +
           Le32(uint32_t(payload.size())) + payload;
}

// One way to spoil a file: make receives the bytes of a good encoding, lossy or lossless as asked,
// and returns those to write. It may ignore them and build its own.
struct BadCase {
    const char* name;
    bool lossless;
    std::function<QByteArray(const QByteArray& good)> make;
    int32_t infoCode;
    int32_t loadCode; // only when infoCode is kOk
};

class WebpBadInput : public WebpTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(WebpBadInput, IsInvalid) {
    const BadCase& c = GetParam();
    const QString good = Path("good.webp");
    const QStringList kind = c.lossless ? QStringList{"-lossless"} : QStringList{"-q", "80"};
    ASSERT_TRUE(RunPeer("cwebp", kind + QStringList{"-quiet", Source(false), "-o", good}));
    const QString path = Path("bad.webp");
    ASSERT_TRUE(WriteFileBytes(path, c.make(*ReadFileBytes(good))));
    const QByteArray name = path.toLocal8Bit();
    // A preview decodes the whole picture too.
    OwnedImage preview;
    ASSERT_EQ(allocimage(&preview.image, 20, 12, 24), kOk);
    // A preview reports a single code for both stages, so a bad header's code comes first and the
    // decoder's is expected only when the header is sound.
    EXPECT_EQ(loadwebppreview(name.constData(), &preview.image),
              c.infoCode == kOk ? c.loadCode : c.infoCode);
    InfoRecordPicture info{};
    ASSERT_EQ(webpinfo(name.constData(), &info), c.infoCode);
    // Without a readable header there is no size to allocate an image for, so loadwebp is not
    // tried.
    if (c.infoCode != kOk)
        return;
    OwnedImage image;
    ASSERT_EQ(allocimage(&image.image, info.width, info.height, 24), kOk);
    EXPECT_EQ(loadwebp(name.constData(), &image.image), c.loadCode);
}

// The cut points decide which stage fails. 20 bytes end just before the picture's own header, so
// webpinfo has no size to read. A lossy file's first 40 bytes and a lossless file's first 25
// include the size, so webpinfo succeeds and only decoding fails. The last two cases differ only
// in declared size: 40000 pixels in 100 bytes pass webpinfo, about 268 million do not.
INSTANTIATE_TEST_SUITE_P(
    Cases, WebpBadInput,
    ::testing::Values(
        BadCase{"empty", false, [](const QByteArray&) { return QByteArray(); }, kBadWebp, 0},
        BadCase{"random", false, [](const QByteArray&) { return RandomBytes(3000, 7); }, kBadWebp,
                0},
        BadCase{"cut_in_header", false, [](const QByteArray& g) { return g.left(20); }, kBadWebp,
                0},
        BadCase{"lossy_cut_in_data", false,
                [](const QByteArray& g) { return g.left(g.size() / 2); }, kOk, kBadWebp},
        BadCase{"lossless_cut_in_data", true,
                [](const QByteArray& g) { return g.left(g.size() / 2); }, kOk, kBadWebp},
        BadCase{"lossy_garbled", false,
                [](const QByteArray& g) { return g.left(40) + RandomBytes(int(g.size()) - 40, 3); },
                kOk, kBadWebp},
        BadCase{"lossless_garbled", true,
                [](const QByteArray& g) { return g.left(25) + RandomBytes(int(g.size()) - 25, 3); },
                kOk, kBadWebp},
        // The same header at a size its data could code: read, then refused by the decoder.
        BadCase{"lossless_random_data", true,
                [](const QByteArray&) { return LosslessDeclaring(200, 200, 100); }, kOk, kBadWebp},
        // More pixels than the data could code.
        BadCase{"lossless_far_larger_than_its_data", true,
                [](const QByteArray&) { return LosslessDeclaring(16383, 16383, 100); }, kBadWebp,
                0}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart of the case refused for declaring too many pixels: six million pixels of one
// colour compress to very little, and a limit on pixels per byte must still let them through.
TEST_F(WebpTest, AFlatLargePictureStillLoads) {
    const QString png = Path("flat.png");
    ASSERT_TRUE(
        MakeWithPillow("Image.new('RGB', (3000, 2000), (96, 128, 160)).save('" + png + "')\n"));
    for (const QString& option : {QString("-lossless"), QString("-q")}) {
        const QString path = Path("flat.webp");
        QStringList arguments{option};
        // "-q" takes a value and "-lossless" does not; 1 is chosen to keep the lossy file tiny as
        // well.
        if (option == "-q")
            arguments << "1";
        ASSERT_TRUE(RunPeer("cwebp", arguments + QStringList{"-quiet", png, "-o", path}));
        OwnedImage image;
        ASSERT_EQ(LoadLikeEngine(webpinfo, loadwebp, path, image), kOk) << option.toStdString();
    }
}

} // namespace
