// The EXIF adapter: the camera's details, the orientation tag and the block a saved JPEG keeps,
// on files Pillow writes.

#include "image/lib/exif.h"
#include "image/lib/imglib.h"
#include "image/lib/jpeg.h"
#include "tests/image/reference.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace vimo::testing;
using namespace imglib;

namespace {

// EXIF data of a phone photo, as Pillow's Image.Exif takes it: IFD0 with the turn, the
// maker and model, and the Exif IFD with the exposure.
constexpr const char* kCameraExif = R"(
from PIL.TiffImagePlugin import IFDRational as R
exif = Image.Exif()
exif[0x0112] = 6
exif[0x010F] = 'Maker Co '
exif[0x0110] = 'Phone 7'
exif[0x0132] = '2023:01:02 03:04:05'
exif[0x8769] = {0x9003: '2024:05:01 10:22:33', 0x829A: R(1, 125), 0x829D: R(28, 10),
                0x8827: 100, 0x920A: R(42, 10)}
)";

class ExifTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HavePeer("pillow"))
            GTEST_SKIP() << "Pillow is not installed";
        ASSERT_TRUE(dir.isValid());
    }
    QString Path(const QString& name) const { return dir.filePath(name); }
    // A 40 x 24 picture saved by Pillow with `exifLines` (Python defining `exif`) at path.
    void MakeWithExif(const QString& path, const QString& exifLines, const QString& options = {}) {
        ASSERT_TRUE(MakeWithPillow(exifLines + QString("\nImage.new('RGB', (40, 24), (10, 200, "
                                                       "30)).save('%1', exif=exif%2)\n")
                                                   .arg(path, options)));
    }

    QTemporaryDir dir;
};

void ExpectCameraDetails(const exif::CameraDetails& d) {
    EXPECT_EQ(d.taken, "2024-05-01 10:22:33");
    EXPECT_EQ(d.make, "Maker Co");
    EXPECT_EQ(d.model, "Phone 7");
    EXPECT_EQ(d.exposureNumerator, 1u);
    EXPECT_EQ(d.exposureDenominator, 125u);
    EXPECT_DOUBLE_EQ(d.fNumber, 2.8);
    EXPECT_EQ(d.iso, 100);
    EXPECT_DOUBLE_EQ(d.focalLength, 4.2);
}

TEST_F(ExifTest, ReadsTheCameraDetailsOfEveryTypeThatCarriesThem) {
    for (const char* name : {"photo.jpg", "photo.png", "photo.webp"}) {
        SCOPED_TRACE(name);
        const QString path = Path(name);
        MakeWithExif(path, kCameraExif);
        ExpectCameraDetails(exif::ReadCameraDetails(QFile::encodeName(path).constData()));
    }
}

// A name that looks like an address is a file's name like any other: read from the disk.
TEST_F(ExifTest, ANameLikeAnAddressIsReadAsAFile) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("http:"));
    MakeWithExif(Path("http:/photo.jpg"), kCameraExif);
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const exif::CameraDetails details = exif::ReadCameraDetails("http://photo.jpg");
    QDir::setCurrent(before);
    ExpectCameraDetails(details);
}

TEST_F(ExifTest, DateFallsBackToTheFileDateAndPartsMayBeMissing) {
    const QString path = Path("partial.jpg");
    MakeWithExif(path, "exif = Image.Exif()\nexif[0x0132] = '2023:01:02 03:04:05'\n"
                       "exif[0x8769] = {0x9003: '    :  :     :  :  ', 0x8827: 400}\n");
    const exif::CameraDetails d = exif::ReadCameraDetails(QFile::encodeName(path).constData());
    EXPECT_EQ(d.taken, "2023-01-02 03:04:05");
    EXPECT_EQ(d.make, "");
    EXPECT_EQ(d.model, "");
    EXPECT_EQ(d.exposureDenominator, 0u);
    EXPECT_EQ(d.fNumber, 0);
    EXPECT_EQ(d.iso, 400);
    EXPECT_EQ(d.focalLength, 0);
}

// Files without EXIF data, damaged EXIF data, no picture or no file: no details and no block,
// and a damaged block never fails the picture itself.
TEST_F(ExifTest, NoOrDamagedDataGivesNoDetails) {
    const QString plain = Path("plain.jpg");
    ASSERT_TRUE(MakeWithPillow(QString("Image.new('RGB', (40, 24)).save('%1')").arg(plain)));
    const auto bytes = ReadFileBytes(plain);
    ASSERT_TRUE(bytes);
    // An APP1 segment with an EXIF header whose first IFD lies far past its end.
    QByteArray payload = QByteArray("Exif\0\0II*\0\xF0\xFF\xFF\x0F", 14) + RandomBytes(300, 5);
    const int length = int(payload.size()) + 2;
    const QByteArray damaged = bytes->left(2) + QByteArray("\xFF\xE1", 2) + char(length >> 8) +
                               char(length & 0xFF) + payload + bytes->mid(2);
    const QString damagedPath = Path("damaged.jpg");
    ASSERT_TRUE(WriteFileBytes(damagedPath, damaged));
    const QString text = Path("notes.jpg");
    ASSERT_TRUE(WriteFileBytes(text, "just some text"));

    for (const QString& path : {plain, damagedPath, text, Path("missing.jpg")}) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray name = QFile::encodeName(path);
        EXPECT_TRUE(exif::ReadCameraDetails(name.constData()).empty());
        EXPECT_TRUE(exif::UprightJpegBlock(name.constData()).empty());
    }
    InfoRecordJpg info{};
    ASSERT_EQ(jpeginfo(QFile::encodeName(damagedPath).constData(), &info), kOk);
    OwnedImage image;
    ASSERT_EQ(allocimage(&image.image, info.width, info.height, info.bitsPerPixel), kOk);
    EXPECT_EQ(loadjpg(QFile::encodeName(damagedPath).constData(), &image.image), kOk);
}

// The block for a saved JPEG: every detail kept, the orientation 1, and a JPEG written with
// it reads back the same.
TEST_F(ExifTest, UprightBlockKeepsTheDetailsWithOrientationOne) {
    const QString source = Path("turned.jpg");
    MakeWithExif(source, kCameraExif);
    const std::vector<uint8_t> block =
        exif::UprightJpegBlock(QFile::encodeName(source).constData());
    ASSERT_GT(block.size(), 6u);
    ASSERT_EQ(QByteArray(reinterpret_cast<const char*>(block.data()), 6),
              QByteArray("Exif\0\0", 6));
    EXPECT_EQ(exif::OrientationOfBlock(block.data() + 6, block.size() - 6), 1);

    OwnedImage image;
    ASSERT_EQ(allocimage(&image.image, 24, 40, 24), kOk);
    const QString saved = Path("saved.jpg");
    const int fd = ::open(QFile::encodeName(saved).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(savejpgapp1fd(fd, &image.image, 90, block.data(), block.size()), kOk);
    ::close(fd);
    ExpectCameraDetails(exif::ReadCameraDetails(QFile::encodeName(saved).constData()));
    InfoRecordJpg info{};
    ASSERT_EQ(jpeginfo(QFile::encodeName(saved).constData(), &info), kOk);
    EXPECT_EQ(info.width, 24);
    EXPECT_EQ(info.height, 40);
    // Pillow reads the orientation the file now carries.
    EXPECT_TRUE(MakeWithPillow(
        QString("import sys\nsys.exit(Image.open('%1').getexif().get(0x0112) != 1)").arg(saved)));
}

TEST_F(ExifTest, OrientationOfABlockOutOfRangeOrCutIsOne) {
    // Big-endian TIFF, one IFD entry: Orientation (0x0112), SHORT, count 1, the value.
    const auto block = [](uint8_t value) {
        return QByteArray("MM\0\x2A\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0", 19) + char(value) +
               QByteArray(6, '\0');
    };
    const auto orientation = [](const QByteArray& b, qsizetype size) {
        return exif::OrientationOfBlock(reinterpret_cast<const uint8_t*>(b.constData()),
                                        static_cast<size_t>(size));
    };
    for (uint8_t value = 1; value <= 8; ++value)
        EXPECT_EQ(orientation(block(value), block(value).size()), value);
    EXPECT_EQ(orientation(block(0), block(0).size()), 1);
    EXPECT_EQ(orientation(block(9), block(9).size()), 1);
    EXPECT_EQ(orientation(block(6), 12), 1);
    EXPECT_EQ(exif::OrientationOfBlock(nullptr, 0), 1);
}

} // namespace
