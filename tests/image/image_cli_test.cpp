// The vimo image subcommands, run as separate processes: exact lines and exit codes, and
// conversions into every type checked with `vimo image info` and ImageMagick's decode.

#include "core/command_helpers.h"
#include "image/form_resize_model.h"
#include "image/image_commands.h"
#include "image/image_engine.h"
#include "image/lib/imglib.h"
#include "tests/image/reference.h"
#include "tests/support/scripted_ui.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <sys/resource.h>

// Failure messages show texts as texts.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace vimo::testing {
namespace {

// The vimo program: VIMO_CLI_PATH (compile definition or environment), else app/vimo of the
// build tree this test runs from.
QString VimoPath() {
#ifdef VIMO_CLI_PATH
    // A path compiled in decides alone: in this build the environment variable of the same name is
    // not looked at.
    return QStringLiteral(VIMO_CLI_PATH);
#else
    // An unset variable gives null and falls through to the build tree. One set to an empty text
    // is still taken, and SetUp then fails because an empty path is not executable.
    if (const char* path = std::getenv("VIMO_CLI_PATH"))
        return QString::fromLocal8Bit(path);
    // The link leads to the running test program, and canonicalPath gives the folder of the real
    // file. A test in build/tests/image therefore finds build/app/vimo, whatever folder the test
    // was started from.
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    return QDir(self.canonicalPath()).filePath(QStringLiteral("../../app/vimo"));
#endif
}

// The result of one run. The exit code stays -1 with both texts empty when the program could not
// be started, crashed or ran out of time, so no expectation of 0, 1, 2 or 3 can pass by accident.
struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// addressSpace: when above 0, the program runs under that limit of its address space.
// printHelper: when given, the print helper vimo runs (VIMO_PRINT_HELPER).
CliRun Vimo(const QStringList& args, const QString& folder = QString(), rlim_t addressSpace = 0,
            const QString& printHelper = QString()) {
    QProcess process;
    if (!printHelper.isEmpty()) {
        // The helper's path is added to a copy of this process's environment, because
        // setProcessEnvironment replaces the whole of it: an environment holding the one variable
        // would take PATH, HOME and the rest away from vimo.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VIMO_PRINT_HELPER"), printHelper);
        process.setProcessEnvironment(environment);
    }
    // Relative names in `args` are then looked up in this folder. Without it the program inherits
    // the test's own working directory.
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    if (addressSpace > 0) {
        // The modifier runs in the child between fork and exec, so the limit binds vimo and not
        // the test process, and it survives the exec. Soft and hard limits are set alike.
        process.setChildProcessModifier([addressSpace] {
            const rlimit limit{addressSpace, addressSpace};
            ::setrlimit(RLIMIT_AS, &limit);
        });
    }
    // The words go to the program as a list with no shell between, so spaces, quotes and empty
    // words arrive as they were given.
    process.start(VimoPath(), args);
    CliRun run;
    // The wait is 60 seconds and also ends in false when the program never started. A program
    // still running at that point is killed when `process` is destroyed on return.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    // Qt collects both streams while it waits, so a program that writes much does not block on a
    // full pipe, and both texts are complete once it has finished.
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// The googletest library builds a new fixture for each test, so every test starts with an empty
// folder. The tests that count the files in it rely on that: a file added to such a test changes
// the expected number.
class ImageCliTest : public ::testing::Test {
protected:
    // The order sorts failures from skips: a vimo that was not built fails the test, while a
    // missing ImageMagick skips it. Either way the test body does not run.
    void SetUp() override {
        ASSERT_TRUE(QFileInfo(VimoPath()).isExecutable())
            << "the vimo program is not built: " << VimoPath().toStdString();
        ASSERT_TRUE(dir.isValid());
        if (!HavePeer("convert"))
            GTEST_SKIP() << "ImageMagick's convert is not installed";
    }
    QString Path(const QString& name) const { return dir.filePath(name); }
    // A 24-bit BMP 13 x 7 (odd width, so row padding counts).
    QString Source() {
        // The file is made on the first call and reused afterwards, so a test may call this as
        // often as it likes and still has one more file in its folder. A row takes 13 * 3 = 39
        // bytes and is padded to 40.
        const QString path = Path("source.bmp");
        if (!QFileInfo::exists(path)) {
            // EXPECT and not ASSERT, since a fatal assertion returns without a value and cannot
            // stand in a function that returns a QString.
            EXPECT_TRUE(MakeWithConvert(
                {"-size", "13x7", "gradient:red-blue", "-type", "TrueColor", "BMP3:" + path}));
        }
        return path;
    }
    // A new QFileInfo for each call reads the size afresh, also for a file rewritten since the
    // last call. A missing file counts as 0 bytes.
    static qint64 Size(const QString& path) { return QFileInfo(path).size(); }

    QTemporaryDir dir;
};

TEST_F(ImageCliTest, InfoPrintsSizeDepthAndBytesOrTheMessage) {
    const QString bmp = Source();
    const QString gif = Path("palette.gif");
    ASSERT_TRUE(MakeWithConvert(
        {"-size", "10x4", "gradient:white-black", "-colors", "16", "-type", "Palette", gif}));
    const QString fake = Path("fake.jpg");
    ASSERT_TRUE(WriteFileBytes(fake, "not a jpeg"));
    const QString missing = Path("missing.tga");

    const CliRun ok = Vimo({"image", "info", bmp, gif});
    EXPECT_EQ(ok.exitCode, 0) << ok.err.toStdString();
    // The depth is the fourth field of the second line. It is taken from the output itself because
    // the GIF encoder chooses it, and is checked on its own below: 16 colours need 4 bits, but 8
    // would be right too.
    const QString gifDepth = ok.out.section('\n', 1, 1).section('\t', 3, 3);
    EXPECT_EQ(ok.out, bmp + "\t13\t7\t24\t" + QString::number(Size(bmp)) + "\n" + gif +
                          "\t10\t4\t" + gifDepth + "\t" + QString::number(Size(gif)) + "\n");
    EXPECT_TRUE(gifDepth == "4" || gifDepth == "8") << gifDepth.toStdString();

    // The sound file stands between two bad ones, which shows that a failure does not end the run.
    // The messages take the place of the numbers on standard output, in the order of the
    // arguments, and only the exit code tells of the failure.
    const CliRun bad = Vimo({"image", "info", fake, bmp, missing});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.out, fake + "\t'" + fake + "' is an invalid JPG file!\n" + bmp + "\t13\t7\t24\t" +
                           QString::number(Size(bmp)) + "\n" + missing + "\tCan't open '" +
                           missing + "' file!\n");
    EXPECT_EQ(bad.err, "");
}

TEST_F(ImageCliTest, ShowInfoPrintsEachBoxAsCaptionTabText) {
    const QString bmp = Source();
    const QString fake = Path("fake.jpg");
    // 1234 bytes are enough to show the thousands separator, \"1,234\". A file that exists but
    // cannot be read as a picture is still shown, with zeros for its size and depth, and counts as
    // success.
    ASSERT_TRUE(WriteFileBytes(fake, QByteArray(1234, 'x')));
    const CliRun run = Vimo({"image", "show-info", bmp, fake});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "source.bmp\tDimensions: 13 x 7; Size: " + QString::number(Size(bmp)) +
                           " bytes;   Bits/Pixels: 24\n"
                           "fake.jpg\tDimensions: 0 x 0; Size: 1,234 bytes;   Bits/Pixels: 0\n");
    // A file that does not exist gets no line at all: standard output starts with the next file's
    // line, the name goes to standard error, and the run fails. `image info` puts such messages on
    // standard output instead.
    const CliRun missing = Vimo({"image", "show-info", Path("missing.gif"), bmp});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.out.startsWith("source.bmp\t")) << missing.out.toStdString();
    EXPECT_TRUE(missing.err.contains("missing.gif")) << missing.err.toStdString();
}

// The camera's details follow the box's line, each on a line of its own after a TAB.
TEST_F(ImageCliTest, ShowInfoPutsEachCameraDetailOnALineOfItsOwn) {
    if (!HavePeer("pillow"))
        GTEST_SKIP() << "Pillow is not installed";
    const QString photo = Path("photo.jpg");
    // The text at the top level comes back as the Camera line, and the 200 in the nested
    // dictionary as \"ISO 200\" in the Exposure line.
    ASSERT_TRUE(MakeWithPillow(QString("exif = Image.Exif()\n"
                                       "exif[0x010F] = 'Maker'\n"
                                       "exif[0x8769] = {0x8827: 200}\n"
                                       "Image.new('RGB', (20, 10)).save('%1', exif=exif)\n")
                                   .arg(photo)));
    // The BMP comes second to show that the details end before the next file's line, and that a
    // picture without any gets none.
    const CliRun run = Vimo({"image", "show-info", photo, Source()});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "photo.jpg\tDimensions: 20 x 10; Size: " + QString::number(Size(photo)) +
                           " bytes;   Bits/Pixels: 24\n"
                           "\tCamera: Maker\n"
                           "\tExposure: ISO 200\n"
                           "source.bmp\tDimensions: 13 x 7; Size: " +
                           QString::number(Size(Source())) + " bytes;   Bits/Pixels: 24\n");
}

// A turned photo converted to a JPEG: upright pixels, the EXIF data kept with orientation 1.
TEST_F(ImageCliTest, ConvertToJpegKeepsTheExifDataWithOrientationOne) {
    if (!HavePeer("pillow"))
        GTEST_SKIP() << "Pillow is not installed";
    const QString photo = Path("photo.jpg");
    // The stored picture is 20 x 10 with orientation 8, a quarter turn, so the upright result has
    // to be 10 x 20.
    ASSERT_TRUE(MakeWithPillow(QString("exif = Image.Exif()\n"
                                       "exif[0x0112] = 8\n"
                                       "exif[0x010F] = 'Maker'\n"
                                       "Image.new('RGB', (20, 10)).save('%1', exif=exif)\n")
                                   .arg(photo)));
    const QString out = Path("out.jpg");
    const CliRun run = Vimo({"image", "convert", photo, out});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const CliRun info = Vimo({"image", "show-info", out});
    EXPECT_TRUE(info.out.startsWith("out.jpg\tDimensions: 10 x 20; ")) << info.out.toStdString();
    EXPECT_TRUE(info.out.endsWith("\n\tCamera: Maker\n")) << info.out.toStdString();
    // The script passes when the tag is 1: Python's sys.exit(False) ends with status 0, while a
    // missing tag makes None != 1 true and ends with 1. Had the tag stayed 8, a viewer would turn
    // the already upright pixels once more.
    EXPECT_TRUE(MakeWithPillow(
        QString("import sys\nsys.exit(Image.open('%1').getexif().get(0x0112) != 1)").arg(out)));
}

TEST_F(ImageCliTest, CheckPrintsOkOrTheLoadersMessage) {
    const QString bmp = Source();
    const QString fake = Path("fake.gif");
    // The first three letters are those of a GIF signature but the rest is not, so the extension
    // and the opening letters alone do not make it pass.
    ASSERT_TRUE(WriteFileBytes(fake, "GIF? no"));
    const CliRun ok = Vimo({"image", "check", bmp});
    EXPECT_EQ(ok.exitCode, 0);
    EXPECT_EQ(ok.out, bmp + "\tok\n");
    EXPECT_EQ(ok.err, "");

    // The bad file comes first: the one after it is still checked and reported, and the exit code
    // is 1 although the last file was sound.
    const CliRun bad = Vimo({"image", "check", fake, bmp});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.out, fake + "\t'" + fake + "' is an invalid GIF file!\n" + bmp + "\tok\n");
}

// vimo loads the formats with outside libraries from vimo-codecs.so beside it (or in the
// install's library folder). A copy of vimo without it still reads BMP, says once why a GIF
// cannot be read, and fails.
TEST_F(ImageCliTest, WithoutTheCodecModuleOnlyTheFormatsOfItsOwnAreRead) {
    const QString bmp = Source();
    const QString gif = Path("dot.gif");
    ASSERT_TRUE(MakeWithConvert({"-size", "3x2", "xc:red", gif}));
    // The copy gets a folder of its own so that no codec module lies beside it.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("alone")));
    const QString alone = Path("alone/vimo");
    // QFile::copy carries the permissions over, so the copy can be executed.
    ASSERT_TRUE(QFile::copy(VimoPath(), alone));

    QProcess process;
    // The GIF is given twice so that the count of 1 below means once a run and not once a file.
    // The BMP comes last to show that reading goes on after both failures. The process is started
    // here directly because Vimo() runs the program in its usual place.
    process.start(alone, {"image", "check", gif, gif, bmp});
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_EQ(err.count(QStringLiteral("vimo-codecs.so")), 1) << err.toStdString();
    EXPECT_TRUE(out.endsWith(bmp + "\tok\n")) << out.toStdString();
    EXPECT_FALSE(out.contains(gif + "\tok")) << out.toStdString();
}

// A resize whose scaling cannot get its memory (the new 80 MB picture fits under the limit,
// the scaling's tables for 20,000,000 rows do not) shows the memory message and writes
// nothing.
TEST(ImageCliMemoryTest, AResizeWithoutMemoryWritesNothingAndFails) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
    // This test stands outside the fixture and repeats its check of the program. It draws its
    // source with imglib, so it also runs where ImageMagick is missing.
    ASSERT_TRUE(QFileInfo(VimoPath()).isExecutable());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath("rgb.bmp");
    imglib::ImageDescriptor image{};
    ASSERT_EQ(imglib::allocimage(&image, 13, 7, 24), imglib::kOk);
    // The result is kept and the image freed before it is asserted: a failing ASSERT returns from
    // the test at once and would leak the pixels.
    const int32_t made = imglib::savebmp(QFile::encodeName(source).constData(), &image, 0);
    imglib::freeimage(&image);
    ASSERT_EQ(made, imglib::kOk);
    const QString out = dir.filePath("huge.bmp");
    ASSERT_TRUE(WriteFileBytes(out, "old contents"));

    // One pixel takes 3 bytes, padded to 4, which for 20,000,000 rows makes the 80 MB. The limit
    // is 400 * 1,048,576 = 419,430,400 bytes for the whole address space of the program, its
    // libraries included, so a change in what vimo maps can shift where the memory runs out.
    const CliRun run = Vimo({"image", "edit", source, out, "--resize", "1x20000000"}, QString(),
                            rlim_t{400} << 20);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Not enough memory to perform this operation right now.\n");
    EXPECT_EQ(ReadFileBytes(out).value_or(""), "old contents");
    // The two files are the source and the old OUT. Hidden ones are counted too, so a temporary
    // file with a leading dot would show.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(ImageCliTest, CheckOfASixteenBitBmpPutsTheDepthBoxOnStandardError) {
    // 8 x 8, 16 bits per pixel, uncompressed: 54 bytes of headers, then 128 pixel bytes.
    QByteArray bytes("BM", 2);
    // Appends the low `size` bytes of the value, lowest byte first, as BMP stores its numbers: 182
    // in 4 bytes becomes B6 00 00 00.
    auto put = [&bytes](quint32 value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    // With the two letters this makes the 14-byte file header: the file's length, a reserved zero,
    // and the offset of the pixels.
    put(54 + 128, 4), put(0, 4), put(54, 4);
    // The 40-byte information header starts here: its own length, width, height, one plane, 16
    // bits, no compression, and 8 * 8 * 2 = 128 bytes of pixels. A row of 16 bytes is already a
    // multiple of 4 and needs no padding.
    put(40, 4), put(8, 4), put(8, 4), put(1, 2), put(16, 2), put(0, 4), put(128, 4);
    put(2835, 4), put(2835, 4), put(0, 4), put(0, 4);
    bytes.append(128, '\x1F');
    const QString path = Path("deep.bmp");
    ASSERT_TRUE(WriteFileBytes(path, bytes));

    const CliRun run = Vimo({"image", "check", path});
    EXPECT_EQ(run.exitCode, 1);
    // The two streams say different things: standard output has the loader's message in the file's
    // line, standard error the text that explains the depth.
    EXPECT_EQ(run.out, path + "\tCannot allocate enough memory!\n");
    EXPECT_EQ(run.err, "This file has a bits/pixel value of 16, and Vimo 2.0 can only handle "
                       "bits/pixel values of 1, 4, 8, or 24.\n");
    // Reading the information does not depend on the loader taking the depth: the same file gives
    // its size, its 16 bits and its 54 + 128 = 182 bytes, and succeeds.
    const CliRun info = Vimo({"image", "info", path});
    EXPECT_EQ(info.exitCode, 0);
    EXPECT_EQ(info.out, path + "\t8\t8\t16\t182\n");
}

// Conversion of the 24-bit source into each type: the depth `vimo image info` reports and
// how far ImageMagick's decode of the result may stray from the source.
struct ConvertCase {
    // The name of OUT, whose extension picks the type to write. The upper-case one shows that the
    // case of the letters does not matter. It also names the test, with the dot made an underscore
    // because googletest takes no dots in test names.
    const char* name;
    int bitsPerPixel;
    int tolerance; // per channel; -1: colour-reduced, compare the mean only
};

class ConvertTest : public ImageCliTest, public ::testing::WithParamInterface<ConvertCase> {};

// Each type is judged twice: by vimo reading its own output back, and by ImageMagick, so a mistake
// shared by vimo's writer and reader is still seen.
TEST_P(ConvertTest, RoundTripKeepsSizeDepthAndPixels) {
    const ConvertCase& c = GetParam();
    const QString source = Source();
    const QString out = Path(c.name);
    const CliRun run = Vimo({"image", "convert", source, out});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");

    const CliRun info = Vimo({"image", "info", out});
    EXPECT_EQ(info.exitCode, 0);
    EXPECT_EQ(info.out, out + "\t13\t7\t" + QString::number(c.bitsPerPixel) + "\t" +
                            QString::number(Size(out)) + "\n");
    const CliRun check = Vimo({"image", "check", out});
    EXPECT_EQ(check.out, out + "\tok\n");

    // No temporary file is left beside OUT.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // ImageMagick 6 keeps a bottom-up TGA's rows in file order and only marks the image as
    // bottom-left: -auto-orient puts every type upright before comparing.
    const QString upright = Path("upright.bmp");
    // This file may be made only now: the count above expects just the source and OUT, and would
    // find three.
    ASSERT_TRUE(MakeWithConvert({out, "-auto-orient", "-type", "TrueColor", "BMP3:" + upright}));
    const auto expected = PeerRgb(source);
    const auto actual = PeerRgb(upright);
    ASSERT_TRUE(expected && actual);
    if (c.tolerance >= 0) {
        EXPECT_TRUE(SameRgb(*expected, *actual, 13, c.tolerance));
    } else {
        // The loop below indexes both arrays by the length of the first, so unequal lengths have
        // to end the test here.
        ASSERT_EQ(expected->size(), actual->size());
        // The mean runs over all samples, 13 * 7 * 3 = 273 of them, so the differences together
        // have to stay below 273 * 40 = 10,920. The casts to uint8_t matter where char is signed:
        // a full 255 would otherwise count as -1.
        double difference = 0;
        for (qsizetype i = 0; i < expected->size(); ++i)
            difference += std::abs(int(uint8_t((*expected)[i])) - int(uint8_t((*actual)[i])));
        EXPECT_LT(difference / expected->size(), 40.0);
    }
}

// The exact types have tolerance 0. JPEG is lossy and may stray by 40 in a channel. GIF holds at
// most 256 colours, so the 24-bit source comes back with 8 bits and single pixels are not
// compared.
INSTANTIATE_TEST_SUITE_P(
    EveryType, ConvertTest,
    ::testing::Values(ConvertCase{"out.bmp", 24, 0}, ConvertCase{"OUT.TIF", 24, 0},
                      ConvertCase{"out.tga", 24, 0}, ConvertCase{"out.pcx", 24, 0},
                      ConvertCase{"out.jpg", 24, 40}, ConvertCase{"out.gif", 8, -1}),
    [](const auto& info) { return QString(info.param.name).replace('.', '_').toStdString(); });

TEST_F(ImageCliTest, ConvertFailuresLeaveOutAsItWas) {
    const QString fake = Path("fake.pcx");
    ASSERT_TRUE(WriteFileBytes(fake, "not a pcx"));
    // An existing OUT is used because the harder promise is that a failed conversion does not even
    // empty it.
    const QString out = Path("kept.bmp");
    ASSERT_TRUE(WriteFileBytes(out, "old contents"));

    const CliRun bad = Vimo({"image", "convert", fake, out});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.err, "'" + fake + "' is an invalid PCX file!\n");
    EXPECT_EQ(ReadFileBytes(out).value_or(""), "old contents");

    const QString nowhere = Path("no-such-folder/out.bmp");
    const CliRun noFolder = Vimo({"image", "convert", Source(), nowhere});
    EXPECT_EQ(noFolder.exitCode, 1);
    EXPECT_EQ(noFolder.err, "Cannot create the file '" + nowhere + "'.\n");

    // HEIC and AVIF are read only.
    const CliRun heic = Vimo({"image", "convert", Source(), Path("out.heic")});
    // An extension that cannot be written is a wrong command line, code 2, while a file that
    // cannot be read or created gives code 1.
    EXPECT_EQ(heic.exitCode, 2);
    EXPECT_FALSE(QFileInfo::exists(Path("out.heic")));
    // The three are the bad PCX, the old OUT and the source, so none of the failed runs left
    // anything behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST_F(ImageCliTest, WrongCommandLinesExitTwo) {
    // The test makes none of these files, so code 2 has to come from the words alone. Some lines
    // depend on the type of OUT: --quality is refused for BMP and PNG, and for JPEG only its value
    // 0 is at fault here. The last line has three names where preview takes pairs, which leaves
    // b.bmp without an OUT.
    const QList<QStringList> lines = {{"image"},
                                      {"image", "info"},
                                      {"image", "check"},
                                      {"image", "convert", "a.bmp"},
                                      {"image", "convert", "a.bmp", "b.gif", "c.gif"},
                                      {"image", "resize", "a.bmp"},
                                      {"image", "edit", "a.bmp"},
                                      {"image", "edit", "a.bmp", "b.avif"},
                                      {"image", "edit", "a.bmp", "b.bmp", "--blur", "0"},
                                      {"image", "edit", "a.bmp", "b.bmp", "--pixellize", "64"},
                                      {"image", "edit", "a.bmp", "b.bmp", "--gamma", "1"},
                                      {"image", "edit", "a.bmp", "b.bmp", "--contrast", "9"},
                                      {"image", "edit", "a.bmp", "b.bmp", "--resize", "4y"},
                                      {"image", "edit", "a.bmp", "b.bmp", "--quality", "80"},
                                      {"image", "edit", "a.bmp", "b.png", "--quality", "80"},
                                      {"image", "edit", "a.bmp", "b.jpg", "--quality", "0"},
                                      {"image", "edit", "a.bmp", "b.gif", "--interlaced"},
                                      {"image", "edit", "a.bmp", "b.bmp", "--spin"},
                                      {"image", "preview", "a.bmp"},
                                      {"image", "preview", "a.bmp", "a.jpg", "b.bmp"}};
    for (const QStringList& line : lines) {
        SCOPED_TRACE(line.join(' ').toStdString());
        const CliRun run = Vimo(line);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(run.err.isEmpty());
    }
}

// The edit steps run in the order given, by the image window's own commands: the same steps
// through ImageCommands in this process give the same pixels.
TEST_F(ImageCliTest, EditRunsTheStepsInOrderAsTheWindowDoes) {
    const QString source = Source();
    const QString out = Path("edited.bmp");
    // The steps are mixed on purpose: blurring before the resize gives other pixels than blurring
    // after it, so running them in another order would show in the comparison. The width alone,
    // \"7\", asks for a height in proportion.
    const CliRun run = Vimo({"image", "edit", source, out, "--blur", "3", "--mirror", "--resize",
                             "7", "--gamma", "0.4", "--negative"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");

    // These are built in the order they depend on each other: the helpers take the state and the
    // scripted user interface, the engine takes the helpers, and the commands take all but the
    // interface.
    ScriptedUi ui;
    AppState state;
    CommandHelpers helpers{state, ui};
    ImageEngine engine{helpers};
    ImageCommands changes{state, helpers, engine};
    // An empty text means success; otherwise it is the message.
    ASSERT_EQ(engine.LoadImageFile(source, source), "");
    changes.ApplyAmountEffect(AmountEffect::Blur, 3);
    changes.ApplyOneShot(OneShotEffect::Mirror);
    // The height in proportion is 7 * 7 / 13 = 3.77, which becomes the 4 expected of the written
    // file below.
    ASSERT_TRUE(changes.ResizeTo(7, FormResizeModel::ProportionalHeight(7, 13, 7)));
    changes.ApplyAmountEffect(AmountEffect::Gamma, 0.4);
    changes.ApplyOneShot(OneShotEffect::Negative);
    // The pixels are taken out before a second engine loads the written file. BMP loses nothing,
    // so the two can be compared exactly.
    const QByteArray expected = ImageRgb(engine.WorkImage());

    ImageEngine reader{helpers};
    ASSERT_EQ(reader.LoadImageFile(out, out), "");
    EXPECT_EQ(reader.CurrentImage().Width, 7);
    EXPECT_EQ(reader.CurrentImage().Height, 4);
    EXPECT_EQ(ImageRgb(reader.WorkImage()), expected);
}

TEST_F(ImageCliTest, EditReductionsQualityAndTransparency) {
    const QString source = Source();
    const CliRun gray = Vimo({"image", "edit", source, Path("gray.pcx"), "--grayscale"});
    ASSERT_EQ(gray.exitCode, 0) << gray.err.toStdString();
    EXPECT_EQ(gray.out, "");
    // The fields are counted from 0 with the path first, so number 3 is the depth: the gray
    // picture is stored with 8 bits.
    EXPECT_EQ(Vimo({"image", "info", Path("gray.pcx")}).out.section('\t', 3, 3), "8");

    // The same source is written with low and high quality and only the file sizes are compared,
    // which shows that the option reaches the encoder without tying the test to its exact output.
    ASSERT_EQ(Vimo({"image", "edit", source, Path("low.jpg"), "--quality", "5"}).exitCode, 0);
    ASSERT_EQ(Vimo({"image", "edit", source, Path("high.jpg"), "--quality", "100"}).exitCode, 0);
    EXPECT_LT(Size(Path("low.jpg")), Size(Path("high.jpg")));

    const QString gif = Path("clear.gif");
    // The reduction comes first because a transparent colour is given as a palette index, and the
    // 24-bit source has no palette. The 5 is the index expected back from Pillow.
    const CliRun transparent =
        Vimo({"image", "edit", source, gif, "--reduce-8bit", "--transparent", "5", "--interlaced"});
    ASSERT_EQ(transparent.exitCode, 0) << transparent.err.toStdString();
    // The skip comes this late so that the checks above also run without Pillow.
    if (!HavePeer("pillow"))
        GTEST_SKIP() << "Pillow is not installed";
    const std::optional<QByteArray> read = PillowGifTransparency(gif);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, "5 True");
}

TEST_F(ImageCliTest, ARefusedStepWritesNothing) {
    const QString source = Source();
    const QString out = Path("kept.gif");
    ASSERT_TRUE(WriteFileBytes(out, "old contents"));
    const struct {
        // In the first two cases the refused step is the second one. The step before it has
        // already changed the picture in memory, and OUT must still keep its old contents. The
        // first reduction takes the picture from 24 to 8 bits, which is why the second has nothing
        // to do.
        QStringList steps;
        const char* message;
    } cases[] = {
        {{"--reduce-8bit", "--reduce-8bit"},
         "This action cannot be performed.  You are trying to reduce this to 8 bits/pixel and "
         "this picture's bits/pixel is 8.\n"},
        {{"--negative", "--resize", "0x5"}, "Invalid width entered!\n"},
        {{"--resize", "5x0"}, "Invalid height entered!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps.join(' ').toStdString());
        const CliRun run = Vimo(QStringList{"image", "edit", source, out} + c.steps);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(ReadFileBytes(out).value_or(""), "old contents");
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }
}

// vimo image preview writes the very bytes "Add to Archive" stores as the member's preview.
TEST_F(ImageCliTest, PreviewEqualsWhatAddStores) {
    const QString wide = Path("wide.jpg");
    ASSERT_TRUE(MakeWithConvert({"-size", "900x500", "plasma:fractal", "-seed", "7", wide}));
    const QString small = Source();
    const QString db = Path("vimo20.mdb");
    // The order is fixed: the database has to exist before an archive can be created in it, and
    // the archive before files can be added.
    ASSERT_EQ(Vimo({"init-db", db}).exitCode, 0);
    ASSERT_EQ(Vimo({"--db", db, "create", "pics"}).exitCode, 0);
    // The run takes place in the folder itself so that the bare names can be given, the same ones
    // the stored previews are asked for below.
    const CliRun add = Vimo({"--db", db, "add", "pics", "wide.jpg", "source.bmp"}, dir.path());
    ASSERT_EQ(add.exitCode, 0) << add.err.toStdString();
    for (const QString& name : {QStringLiteral("wide.jpg"), QStringLiteral("source.bmp")}) {
        SCOPED_TRACE(name.toStdString());
        const QString stored = Path(name + ".stored.jpg");
        const QString made = Path(name + ".made.jpg");
        ASSERT_EQ(Vimo({"--db", db, "preview", "pics", name, stored}).exitCode, 0);
        const CliRun run = Vimo({"image", "preview", Path(name), made});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, "");
        const auto storedBytes = ReadFileBytes(stored);
        // Without this check two files that could not be read, or two empty ones, would compare as
        // equal and the test would prove nothing.
        ASSERT_TRUE(storedBytes && !storedBytes->isEmpty());
        EXPECT_EQ(ReadFileBytes(made), storedBytes);
    }
    const CliRun info = Vimo({"image", "info", Path("wide.jpg.made.jpg")});
    // Fields 1 and 2 are width and height. The preview keeps the proportions of 900 x 500: 177 *
    // 500 / 900 = 98.3, so 98.
    EXPECT_EQ(info.out.section('\t', 1, 2), "177\t98");

    const QString fake = Path("fake.gif");
    ASSERT_TRUE(WriteFileBytes(fake, "GIF? no"));
    const CliRun bad = Vimo({"image", "preview", fake, Path("none.jpg")});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.err, fake + " is an invalid graphic file!\n");
    EXPECT_FALSE(QFileInfo::exists(Path("none.jpg")));
}

// Several pairs in one run: each OUT holds what a run of its pair alone writes, and a failed
// pair says why and leaves the others done, the exit code telling of the failure.
TEST_F(ImageCliTest, PreviewPairsAreEachDoneAsAlone) {
    const QString wide = Path("wide.jpg");
    ASSERT_TRUE(MakeWithConvert({"-size", "900x500", "plasma:fractal", "-seed", "3", wide}));
    const QString gif = Path("few.gif");
    ASSERT_TRUE(MakeWithConvert({"-size", "40x300", "gradient:red-blue", "-colors", "16", gif}));
    const QString fake = Path("fake.tga");
    ASSERT_TRUE(WriteFileBytes(fake, "no targa here"));
    // The bad file is number 2, followed by a good one, so the last pair shows whether the run
    // goes on after a failure. The position in this list is the number in the names of the OUT
    // files.
    const QStringList inputs = {wide, Source(), fake, gif};

    QStringList line = {"image", "preview"};
    for (int i = 0; i < inputs.size(); ++i)
        line << inputs[i] << Path(QStringLiteral("together-%1.jpg").arg(i));
    const CliRun together = Vimo(line);
    EXPECT_EQ(together.exitCode, 1);
    EXPECT_EQ(together.out, "");
    // This is the whole of standard error, so the three good pairs say nothing.
    EXPECT_EQ(together.err, fake + " is an invalid graphic file!\n");
    EXPECT_FALSE(QFileInfo::exists(Path("together-2.jpg")));

    // Number 2 is left out, as it has no output to compare. Equal bytes for the others show that
    // nothing of one pair, neither settings nor pixels, carries over into the next.
    for (int i : {0, 1, 3}) {
        SCOPED_TRACE(inputs[i].toStdString());
        const QString alone = Path(QStringLiteral("alone-%1.jpg").arg(i));
        ASSERT_EQ(Vimo({"image", "preview", inputs[i], alone}).exitCode, 0);
        const auto aloneBytes = ReadFileBytes(alone);
        ASSERT_TRUE(aloneBytes && !aloneBytes->isEmpty());
        EXPECT_EQ(ReadFileBytes(Path(QStringLiteral("together-%1.jpg").arg(i))), aloneBytes);
    }

    // Every pair good: success.
    const CliRun good = Vimo({"image", "preview", gif, Path("g1.jpg"), wide, Path("g2.jpg")});
    EXPECT_EQ(good.exitCode, 0) << good.err.toStdString();
    EXPECT_EQ(good.err, "");
}

// "Page size: W x H pts" of pdfinfo, or empty.
QString PdfPageSize(const QString& pdf) {
    // Both a failed pdfinfo and output without the line end in an empty text, which matches none
    // of the expected sizes. The 10 characters cut off are \"Page size:\" itself, and trimming
    // removes the blanks that align the column.
    QByteArray info;
    if (!RunPeer("pdfinfo", {pdf}, &info))
        return QString();
    for (const QByteArray& line : info.split('\n'))
        if (line.startsWith("Page size:"))
            return QString::fromLatin1(line.mid(10).trimmed());
    return QString();
}

TEST_F(ImageCliTest, PrintToPdfMakesOnePageOfThePrintoutsSize) {
    if (!HavePeer("pdfinfo"))
        GTEST_SKIP() << "poppler's pdfinfo is not installed (Debian package poppler-utils)";
    const QString image = Path("wide.bmp");
    // The proportions matter: at a width of 2 inches the height is 2 * 60 / 80 = 1.5 inches, which
    // gives 144 x 108 points. In the second case 3 x 5 inches give 216 x 360, so the border adds
    // nothing to the page.
    ASSERT_TRUE(MakeWithConvert({"-size", "80x60", "gradient:red-blue", "BMP3:" + image}));
    const struct {
        QStringList options;
        const char* page; // in points, 72 an inch
    } cases[] = {
        {{"--width", "2", "--proportional"}, "144 x 108 pts"},
        {{"--technique", "halftone", "--width", "3", "--height", "5", "--border", "4"},
         "216 x 360 pts"},
        {{"--technique", "color", "--width", "1", "--height", "11"}, "72 x 792 pts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        const QString pdf = Path("out.pdf");
        // The cases share one name, so the old file is removed first: a run that wrote nothing
        // would otherwise be measured by the page of the case before it.
        QFile::remove(pdf);
        const CliRun run =
            Vimo(QStringList{"image", "print", image} + c.options + QStringList{"--pdf", pdf});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out + run.err, "");
        EXPECT_EQ(PdfPageSize(pdf), c.page);
    }
}

TEST_F(ImageCliTest, PrintRefusalsShowTheDialogsMessagesAndWriteNothing) {
    // The picture is three times as high as wide, so a permitted width of 4 inches gives a height
    // beyond the 11 allowed.
    const QString image = Path("tall.bmp");
    ASSERT_TRUE(MakeWithConvert({"-size", "40x120", "gradient:red-blue", "BMP3:" + image}));
    const QString width = "Please choose a width between 1 and 8 inches, inclusive.\n";
    const QString height = "Please choose a height between 1 and 11 inches, inclusive.\n";
    const struct {
        QStringList options;
        // Code 1 stands for a line that is well formed but refused for its values or its printer,
        // code 2 for one whose words are wrong.
        int exitCode;
        QString err; // the whole of standard error; for exit code 2 its first line
    } cases[] = {
        {{"--width", "4", "--height", "3", "--border", "-1"}, 1, "Invalid borderwidth!\n"},
        {{"--width", "9", "--height", "3"}, 1, width},
        {{"--width", "0", "--height", "3"}, 1, width},
        {{"--width", "4", "--proportional"}, 1, height}, // 12 inches high
        {{"--width", "4"}, 1, height},                   // no height reads 0
        {{"--width", "4", "--height", "3", "--printer", "no-such-printer"},
         1,
         "vimo: image print: there is no printer named 'no-such-printer'\n"},
        {{"--width", "4.5", "--height", "3"},
         2,
         "vimo: image: --width takes at most 2 characters, as the dialog's box"},
        {{"--height", "3"}, 2, "vimo: image: print takes --width"},
        {{"--width", "4", "--height", "3", "--proportional"},
         2,
         "vimo: image: --height and --proportional exclude each other"},
        {{"--width", "4", "--technique", "sepia"},
         2,
         "vimo: image: --technique takes color, halftone or scatter"},
    };
    const QString pdf = Path("refused.pdf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        QStringList line = QStringList{"image", "print", image} + c.options;
        // The case that names a printer goes without --pdf, so the printer is the only target
        // given and its name is what gets refused.
        if (!c.options.contains("--printer"))
            line << "--pdf" << pdf;
        const CliRun run = Vimo(line);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.out, "");
        // With code 2 more text may follow the first line, so just that line is compared. Taking
        // the section drops its line end, which is why those expected texts have none while the
        // others do.
        if (c.exitCode == 2)
            EXPECT_EQ(run.err.section('\n', 0, 0), c.err);
        else
            EXPECT_EQ(run.err, c.err);
        // One name serves all the cases without being removed in between, so a file written by any
        // of them would fail that case and those after it.
        EXPECT_FALSE(QFileInfo::exists(pdf));
    }
}

// vimo hands a checked print line to its helper word for word and answers with the helper's
// output and exit code; a helper that cannot be run is a failure, with nothing written.
TEST_F(ImageCliTest, PrintRunsTheHelperWithTheSameWordsAndItsExitCode) {
    const QString image = Source();
    const QString pdf = Path("out.pdf");
    const QString helper = Path("fake-print");
    {
        // The block closes the script before it is run: its text has to be on disk by then, and
        // Linux refuses to execute a file that is still open for writing.
        QFile script(helper);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Each word is printed in brackets on a line of its own, so a word that was split, joined,
        // dropped or moved would show. The exit code 3 differs from the 1 and 2 that vimo gives
        // for its own refusals in these tests.
        script.write("#!/bin/sh\nfor word in \"$@\"; do echo \"[$word]\"; done\n"
                     "echo refused >&2\nexit 3\n");
    }
    // A newly written file is not executable, and without this the run would end as the one with
    // the missing helper does.
    ASSERT_TRUE(
        QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QStringList words{image, "--width", "2", "--pdf", pdf, "--technique", "color"};
    const CliRun run = Vimo(QStringList{"image", "print"} + words, QString(), 0, helper);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.out, "[" + words.join("]\n[") + "]\n");
    EXPECT_EQ(run.err, "refused\n");

    // A wrong line is refused before any helper runs.
    const CliRun wrong = Vimo({"image", "print", image, "--pdf", pdf}, QString(), 0, helper);
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_EQ(wrong.out, "");

    const CliRun missing =
        Vimo(QStringList{"image", "print"} + words, QString(), 0, Path("no-such-helper"));
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "");
    // Only the beginning is compared, up to the helper's quoted path, which leaves the wording of
    // whatever follows free.
    EXPECT_TRUE(missing.err.startsWith("vimo: image print: cannot run the print helper '" +
                                       Path("no-such-helper") + "'"))
        << missing.err.toStdString();
    // This holds for all three runs: the fake helper ignores --pdf, so a file here could only have
    // come from vimo itself.
    EXPECT_FALSE(QFileInfo::exists(pdf));
}

} // namespace
} // namespace vimo::testing
