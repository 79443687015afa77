// The save entries of the image window over the scripted Ui and a temporary folder: their
// questions and messages, the files they write (read back by our loaders and by ImageMagick
// and Pillow), and that no failed write loses the file it was to replace.

#include "core/app_state.h"
#include "core/command_helpers.h"
#include "image/image_commands.h"
#include "image/image_engine.h"
#include "image/image_saving.h"
#include "image/lib/exif.h"
#include "tests/image/reference.h"
#include "tests/support/scripted_ui.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace vimo {
namespace {

using imglib::ImageDescriptor;
using namespace vimo::testing;

// The tail of the overwrite question. Tests put a quote and the full path in front, so for
// /tmp/x/cat.TIF the whole text reads '/tmp/x/cat.TIF' exists.  Do you want to overwrite it?
const QString kQuestionEnd = QStringLiteral("' exists.  Do you want to overwrite it?");

// Every call of the GIF and JPEG savers, so tests see the mode, index and quality used.
struct SaverCall {
    QString routine;
    int32_t mode = 0;
    // Holds the transparent index for savegifex but the quality for savejpg, so {"savejpg", 0, 50,
    // 24} is a JPEG of quality 50 from a 24-bit image.
    int32_t index = 0;
    // The depth of the image handed to the saver, which may differ from the window's: a 24-bit
    // picture saved as GIF is recorded with 8.
    int32_t bitsPerPixel = 0;
    // Whole call lists are compared with EXPECT_EQ, so a missing, extra or reordered call fails as
    // well as a wrong value.
    bool operator==(const SaverCall&) const = default;
};
// Global because the recording savers are free functions with no object to keep their calls in.
// The fixture's SetUp empties it, or one test would see the calls of another.
std::vector<SaverCall> gCalls;

// Each recorder notes the call before it forwards to the library, so a call is listed even when
// the writer then fails. This saver takes no mode or index, and both are recorded as 0.
int32_t RecordingSaveGif(int descriptor, const ImageDescriptor* image) {
    gCalls.push_back({"savegif", 0, 0, image->bitsPerPixel});
    return imglib::savegiffd(descriptor, image);
}
int32_t RecordingSaveGifEx(int descriptor, const ImageDescriptor* image, int32_t mode,
                           int32_t index) {
    gCalls.push_back({"savegifex", mode, index, image->bitsPerPixel});
    return imglib::savegifexfd(descriptor, image, mode, index);
}
int32_t RecordingSaveJpg(int descriptor, const ImageDescriptor* image, int32_t quality) {
    gCalls.push_back({"savejpg", 0, quality, image->bitsPerPixel});
    return imglib::savejpgfd(descriptor, image, quality);
}
// A write that fails part way, as on a full disk: it leaves a piece behind.
int32_t FullDiskSaveBmp(int descriptor, const ImageDescriptor*, int32_t) {
    // A short write here returns another code than the disk-full one, so trouble in the test's own
    // setup does not pass for the failure being staged.
    if (::write(descriptor, "BM half", 7) != 7)
        return imglib::kCantCreate;
    return imglib::kDiskFull;
}

// Only the GIF and JPEG savers are wrapped; the other members keep the defaults of SaveRoutines,
// whose files SaveAsTest reads back.
SaveRoutines Recording() {
    SaveRoutines routines;
    routines.savegif = RecordingSaveGif;
    routines.savegifex = RecordingSaveGifEx;
    routines.savejpg = RecordingSaveJpg;
    return routines;
}

// Entries() lists bare names, so a full path has to be cut down to its last part before the two
// can be compared.
QString FileNamePartOf(const QString& path) {
    return QFileInfo(path).fileName();
}

// A file that cannot be read gives an empty array, so a lost file shows up as a failed comparison
// with "old picture".
QByteArray FileBytes(const QString& path) {
    return ReadFileBytes(path).value_or(QByteArray());
}

// Slots, helpers and save commands over a temporary folder; the image stands for a file
// in it.
class SavingTest : public ::testing::Test {
protected:
    // A derived fixture passes its own routines here. They must come from a static function, since
    // this runs before any part of the derived object exists. The callback only counts, so a test
    // can tell whether a save asked for a refresh.
    explicit SavingTest(const SaveRoutines& routines = Recording())
        : saving(
              state, helpers, engine, changes, [this] { ++refreshes; }, routines) {}

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        gCalls.clear();
    }

    QString Path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }

    // An opened window: a painted WorkImage, its copy in UndoImage, one change made.
    void Open(const QString& fileName, int32_t bitsPerPixel, int32_t width = 13,
              int32_t height = 7) {
        // The assertions leave only this function, not the test that called it, and gtest allows
        // them here because it returns void.
        ASSERT_EQ(engine.AllocSlot(Slot::Work, width, height, bitsPerPixel), 0);
        ASSERT_EQ(engine.AllocSlot(Slot::Undo, width, height, bitsPerPixel), 0);
        ImageDescriptor& work = engine.WorkImage();
        // Bytes are filled across the whole stride, padding included, so the same loop serves 4, 8
        // and 24 bits. The value wraps at 256: x = 5, y = 3 gives 145 + 159 = 304, stored as 48.
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < work.stride; ++x)
                work.pixels[size_t(y) * work.stride + x] = uint8_t(x * 29 + y * 53);
        // Three different ramps keep the entries distinct and the channels apart. The last one
        // wraps too: entry 100 becomes 100, 155, 44. A palette size of 0 skips the loop.
        for (int32_t i = 0; i < work.paletteSize; ++i)
            work.palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)};
        imglib::copyimage(&work, &engine.UndoImage());
        // Only the window's record is set; no file is written under this name. Tests that need an
        // old file on disk write it themselves.
        engine.CurrentImage() = {fileName, bitsPerPixel, width, height};
        // One change gives the saves a count to reset. The count must be 0 beforehand, so tests
        // that call Open in a loop reset it before each round.
        changes.ApplyOneShot(OneShotEffect::Negative);
        ASSERT_EQ(changes.ChangeCount(), 1);
    }

    // The file loaded by our loaders: its depth, or 0 when it does not load.
    int32_t LoadedDepth(const QString& path) {
        // Loading goes through the separate reader engine, so checking a written file does not
        // touch the WorkImage that the test still compares. EXPECT is used because a function
        // returning a value cannot use ASSERT.
        const QString message = reader.LoadImageFile(path, path);
        EXPECT_EQ(message, QString()) << path.toStdString();
        return message.isEmpty() ? reader.CurrentImage().BitsPerPixel : 0;
    }

    // Hidden names are listed so that a leftover .vimo-save- file of an interrupted save would
    // break the comparisons.
    QStringList Entries() const {
        return QDir(dir.path())
            .entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System |
                       QDir::NoDotAndDotDot); // System: dangling links too
    }

    // The order of the members matters: they are built from top to bottom, and the later ones are
    // given the earlier ones. saving comes after everything its constructor receives, the refresh
    // counter included.
    QTemporaryDir dir;
    ScriptedUi ui;
    AppState state;
    CommandHelpers helpers{state, ui};
    ImageEngine engine{helpers};
    ImageCommands changes{state, helpers, engine};
    int refreshes = 0;
    SaveCommands saving;

    // A user interface of its own keeps whatever the reader shows out of ui.boxes, whose size and
    // last entry the tests check.
    ScriptedUi readerUi;
    CommandHelpers readerHelpers{state, readerUi};
    ImageEngine reader{readerHelpers};
};

// The cut is at the first dot after the last separator, of either kind, but a dot that opens the
// name does not count. So cat.small.gif becomes cat, .x.bmp becomes .x, and .hidden and .bmp stay
// whole.
TEST(NameWithoutExtensionTest, CutsAtTheFirstDotOfTheFileNamePart) {
    const struct {
        const char* name;
        const char* cut;
    } cases[] = {
        {"C:\\PICS\\CAT.BMP", "C:\\PICS\\CAT"},
        {"C:\\MY.PICS\\CAT.BMP", "C:\\MY.PICS\\CAT"},
        {"C:\\PICS\\CAT.SMALL.BMP", "C:\\PICS\\CAT"},
        {"/home/a.b/cat.small.gif", "/home/a.b/cat"},
        {"CAT", "CAT"},
        {"/my.pics/CAT", "/my.pics/CAT"},
        {"/pics/.hidden.gif", "/pics/.hidden"},
        {".x.bmp", ".x"},
        {"C:\\PICS\\.X.SMALL.BMP", "C:\\PICS\\.X"},
        {"/pics/.hidden", "/pics/.hidden"},
        {"/my.pics/.bmp", "/my.pics/.bmp"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NameWithoutExtension(QString::fromLatin1(c.name)), QString::fromLatin1(c.cut))
            << c.name;
}

// A new suffix is upper case only when the old one's letters all are; the last suffix of the
// file-name part decides, a folder's never does.
TEST(SaveNameTest, ASaveAsSuffixTakesTheCaseOfTheOldOne) {
    const struct {
        const char* name;
        ImageType type;
        const char* saved;
    } cases[] = {
        {"/p/cat.jpg", ImageType::Bmp, "/p/cat.bmp"},
        {"/p/CAT.GIF", ImageType::Bmp, "/p/CAT.BMP"},
        {"/p/Photo.Heic", ImageType::Jpg, "/p/Photo.jpg"},
        {"/p/PHOTO.HEIC", ImageType::Jpg, "/p/PHOTO.JPG"},
        {"/p/cat", ImageType::Tif, "/p/cat.tif"},
        {"/p/CAT", ImageType::Tif, "/p/CAT.tif"},
        {"/p/CAT.SMALL.bmp", ImageType::Gif, "/p/CAT.gif"},
        {"/p/cat.small.PNG", ImageType::Webp, "/p/cat.WEBP"},
        {"/p/v1.2", ImageType::Png, "/p/v1.png"},
        {"/P.PICS/cat.tga", ImageType::Pcx, "/P.PICS/cat.pcx"},
        {"/p/.X.GIF", ImageType::Bmp, "/p/.X.BMP"},
        {"/p/.HIDDEN", ImageType::Bmp, "/p/.HIDDEN.bmp"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SaveAsName(QString::fromLatin1(c.name), c.type), QString::fromLatin1(c.saved))
            << c.name;
}

// A name given to "Save As..." gets the chosen type: a picture type's suffix gives way, any
// other suffix stays part of the name.
TEST(SaveNameTest, ADialogNameTakesTheChosenType) {
    const struct {
        const char* name;
        ImageType type;
        const char* saved; // empty: no name
    } cases[] = {
        {"/p/holiday", ImageType::Jpg, "/p/holiday.jpg"},
        {"/p/HOLIDAY.PNG", ImageType::Jpg, "/p/HOLIDAY.JPG"},
        {"/p/x.jpeg", ImageType::Jpg, "/p/x.jpeg"},
        {"/p/x.JPG", ImageType::Jpg, "/p/x.JPG"},
        {"/p/x.tiff", ImageType::Tif, "/p/x.tiff"},
        {"/p/a.b.gif", ImageType::Bmp, "/p/a.b.bmp"},
        {"/p/photo.heic", ImageType::Jpg, "/p/photo.jpg"},
        {"/p/v1.2", ImageType::Png, "/p/v1.2.png"},
        {"/p/NOTES.TXT", ImageType::Tga, "/p/NOTES.TXT.TGA"},
        {"/p/.bmp", ImageType::Jpg, "/p/.bmp.jpg"},
        {"/p/", ImageType::Bmp, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NameForSaveType(QString::fromLatin1(c.name), c.type),
                  QString::fromLatin1(c.saved))
            << c.name;
}

// Each row passes the same depth and path; the path shows only in the text for -10 and the 24 only
// in that for -26. Codes without a message, 0 among them, give an empty string.
TEST(SaveFailureMessageTest, TheMessageOfEachCode) {
    const struct {
        int32_t code;
        const char* text;
    } cases[] = {
        {-1, "Image is corrupted!"},
        {-42, "Image is corrupted!"},
        {-26, "This image is a 24-bit image.  Vimo does not support this."},
        {-14, "Insufficient memory to save!"},
        {-12, "This image is a compressed DIB.  Vimo does not know how to handle this."},
        {-10, "Cannot create the file '/p/CAT.GIF'."},
        {-44, "The transparent color is not in the picture's palette."},
        {-45, "GIF pictures can be at most 65,535 pixels wide and high."},
        {-3, "Your hard drive is full.  Please clear off some space and try again."},
        {0, ""},
        {-4, ""},
        {-17, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SaveFailureMessage(c.code, 24, "/p/CAT.GIF"), QString::fromLatin1(c.text))
            << c.code;
}

// Each Save As entry writes NAME + its suffix beside the image, as a file our loaders and
// ImageMagick read; the window keeps standing for the file it was opened from.
struct SaveAsCase {
    ImageType type;
    const char* written;
    int32_t bitsPerPixel; // of the file, from a 24-bit image
    // The GIF belongs to the size-only group as well: its 24-bit colors are reduced to a palette
    // of 8 bits, so its pixels need not match the image.
    int tolerance;        // per channel against the image; -1: size only (lossy)
};

class SaveAsTest : public SavingTest, public ::testing::WithParamInterface<SaveAsCase> {};

TEST_P(SaveAsTest, WritesBesideTheImageAndResetsTheCount) {
    const SaveAsCase& c = GetParam();
    // Two dots in the name show that the cut is at the first one: the new files are called CAT,
    // not CAT.SMALL.
    const QString opened = Path("CAT.SMALL.bmp");
    Open(opened, 24);
    const bool asksQuality = c.type == ImageType::Jpg || c.type == ImageType::Webp;
    if (asksQuality)
        ui.inputs.push_back(c.type == ImageType::Webp ? QStringLiteral("100")
                                                      : QStringLiteral("95"));

    saving.SaveAs(c.type);

    const QString written = Path(c.written);
    // The opened name was never written to disk, so the new file must stand alone here, which also
    // shows that no working file stayed behind.
    EXPECT_EQ(Entries(), QStringList{QString(c.written)});
    EXPECT_EQ(LoadedDepth(written), c.bitsPerPixel);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(ui.beeps, 0);
    EXPECT_EQ(ui.inputPrompts, asksQuality ? QStringList{"Quality (1 - 100)"} : QStringList{});
    EXPECT_EQ(changes.ChangeCount(), 0);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(state.inCommand, 0);
    // Had the name moved to the new file, a later plain Save would write there instead of to the
    // file the user opened.
    EXPECT_EQ(engine.CurrentImage().FileName, opened);
    EXPECT_FALSE(ui.busyOn);

    // The skip comes after the checks made with our own loaders, so those count even where
    // ImageMagick is missing.
    if (!HavePeer("convert"))
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    // convert is told to apply an orientation stored in the file, so that its pixels come in the
    // same upright order as those of WorkImage.
    const auto peer = PeerRgb(written, {"-auto-orient"});
    ASSERT_TRUE(peer.has_value());
    // The saved image is still in WorkImage after the save, so it serves as the reference. Sizes
    // are compared first, because the pixel comparison needs equal lengths; 13 is the default
    // width from Open.
    const QByteArray ours = ImageRgb(engine.WorkImage());
    ASSERT_EQ(peer->size(), ours.size());
    if (c.tolerance >= 0) {
        EXPECT_TRUE(SameRgb(ours, *peer, 13, c.tolerance));
    }
}

INSTANTIATE_TEST_SUITE_P(WritableTypes, SaveAsTest,
                         ::testing::Values(SaveAsCase{ImageType::Bmp, "CAT.bmp", 24, 0},
                                           SaveAsCase{ImageType::Gif, "CAT.gif", 8, -1},
                                           SaveAsCase{ImageType::Jpg, "CAT.jpg", 24, -1},
                                           SaveAsCase{ImageType::Pcx, "CAT.pcx", 24, 0},
                                           SaveAsCase{ImageType::Tga, "CAT.tga", 24, 0},
                                           SaveAsCase{ImageType::Tif, "CAT.tif", 24, 0},
                                           SaveAsCase{ImageType::Png, "CAT.png", 24, 0},
                                           // Quality 100 writes a lossless WebP.
                                           SaveAsCase{ImageType::Webp, "CAT.webp", 24, 0}),
                         [](const auto& info) {
                             return std::string(info.param.written).substr(4);
                         });

// A photo turned by its EXIF tag and saved over itself: the file keeps its EXIF data, the
// camera's details with it, its orientation now 1 over the upright pixels.
TEST_F(SavingTest, AJpegKeepsTheExifDataOfItsFileWithOrientationOne) {
    if (!HavePeer("pillow"))
        GTEST_SKIP() << "Pillow is not installed";
    // The photo is stored 40 wide and 24 high with orientation 6, a quarter turn, so upright it is
    // 24 x 40, the size expected at the end.
    const QString photo = Path("photo.jpg");
    ASSERT_TRUE(MakeWithPillow(QString(R"(
exif = Image.Exif()
exif[0x0112] = 6
exif[0x010F] = 'Maker'
exif[0x0110] = 'Phone 7'
exif[0x8769] = {0x9003: '2024:05:01 10:22:33', 0x8827: 100}
Image.new('RGB', (40, 24), (200, 20, 20)).save('%1', exif=exif)
)")
                                   .arg(photo)));
    ASSERT_EQ(engine.LoadImageFile(photo, photo), QString());
    engine.CurrentImage().FileName = photo;
    // Yes answers the overwrite question and 90 the quality. No change was made to the picture;
    // Save writes it all the same, as the new orientation in the file proves.
    ui.answers.push_back(AnswerYes);
    ui.inputs.push_back(QStringLiteral("90"));

    saving.Save();

    EXPECT_EQ(Entries(), QStringList{"photo.jpg"});
    // The details are read from the file on disk and not from the engine, so they show what the
    // save wrote. The date comes back with dashes where EXIF stores colons.
    const imglib::exif::CameraDetails details =
        imglib::exif::ReadCameraDetails(QFile::encodeName(photo).constData());
    EXPECT_EQ(details.taken, "2024-05-01 10:22:33");
    EXPECT_EQ(details.make, "Maker");
    EXPECT_EQ(details.model, "Phone 7");
    EXPECT_EQ(details.iso, 100);
    // Loaded again it is not turned a second time; Pillow reads orientation 1.
    ASSERT_EQ(reader.LoadImageFile(photo, photo), QString());
    // Upright pixels with the old orientation 6 would be turned once more and come out as 40 x 24.
    EXPECT_EQ(reader.CurrentImage().Width, 24);
    EXPECT_EQ(reader.CurrentImage().Height, 40);
    // The script exits with 1 when the orientation is not 1, and a script that fails makes the
    // helper return false.
    EXPECT_TRUE(MakeWithPillow(
        QString("import sys\nsys.exit(Image.open('%1').getexif().get(0x0112) != 1)").arg(photo)));
}

// A cut at the first dot of the whole path would write MY.JPG beside the folder. The last check
// covers that: the upper folder must hold nothing but MY.PICS.
TEST_F(SavingTest, ADotInTheFolderStaysInTheFolder) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("MY.PICS"));
    Open(Path("MY.PICS/CAT.BMP"), 24);
    ui.inputs.push_back(QStringLiteral("80"));
    saving.SaveAs(ImageType::Jpg);
    EXPECT_TRUE(QFileInfo(Path("MY.PICS/CAT.JPG")).isFile());
    EXPECT_EQ(Entries(), QStringList{"MY.PICS"});
}

TEST_F(SavingTest, AHiddenFileKeepsItsLeadingDot) {
    Open(Path(".x.bmp"), 24);
    ui.inputs.push_back(QStringLiteral("80"));
    saving.SaveAs(ImageType::Jpg);
    EXPECT_EQ(Entries(), QStringList{".x.jpg"});
    EXPECT_EQ(changes.ChangeCount(), 0);
}

TEST_F(SavingTest, SaveAsOntoAFileAsksAndNoKeepsIt) {
    Open(Path("cat.bmp"), 24);
    const QString target = Path("cat.tif");
    ASSERT_TRUE(WriteFileBytes(target, "old picture"));
    ui.answers.push_back(AnswerNo);

    saving.SaveAs(ImageType::Tif);

    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].style, BoxStyle::Overwrite);
    EXPECT_EQ(ui.boxes[0].text, "'" + target + kQuestionEnd);
    EXPECT_EQ(ui.boxes[0].caption, "Vimo 2.0");
    EXPECT_EQ(ui.beeps, 1);
    EXPECT_EQ(FileBytes(target), "old picture");
    EXPECT_EQ(changes.ChangeCount(), 1);
    EXPECT_EQ(refreshes, 0);
}

TEST_F(SavingTest, SaveAsksThenReplacesTheFileKeepingItsModeWithoutRefreshing) {
    const QString opened = Path("cat.bmp");
    ASSERT_TRUE(WriteFileBytes(opened, "old picture"));
    // Under the common umask of 022 a new file would not get 0640, so finding this mode afterwards
    // shows that it was carried over from the old file.
    ASSERT_EQ(::chmod(QFile::encodeName(opened).constData(), 0640), 0);
    Open(opened, 24);
    ui.answers.push_back(AnswerYes);

    saving.Save();

    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "'" + opened + kQuestionEnd);
    EXPECT_EQ(LoadedDepth(opened), 24);
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(opened).constData(), &after), 0);
    // The mask drops the file type bits from st_mode and leaves only the permissions to compare.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(), QStringList{"cat.bmp"});
    EXPECT_EQ(changes.ChangeCount(), 0);
    // Unlike Save As, which refreshes once, Save replaces a file under a name that was already
    // there.
    EXPECT_EQ(refreshes, 0);
}

// A failed write keeps the old file whole and leaves nothing else behind; the changes stay
// counted.
class FullDiskTest : public SavingTest {
protected:
    static SaveRoutines FullDisk() {
        SaveRoutines routines;
        // Only the BMP saver fails, so tests on this fixture have to save a .bmp.
        routines.savebmp = FullDiskSaveBmp;
        return routines;
    }
    FullDiskTest() : SavingTest(FullDisk()) {}
};

TEST_F(FullDiskTest, AFailedSaveKeepsTheOldFile) {
    const QString opened = Path("cat.bmp");
    ASSERT_TRUE(WriteFileBytes(opened, "old picture"));
    Open(opened, 24);
    ui.answers.push_back(AnswerYes);

    saving.Save();

    // The first box is the overwrite question and the second the error. The seven bytes already
    // written went to a file of the save's own, which must be gone again when Entries() is
    // checked.
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[1].style, BoxStyle::Error);
    EXPECT_EQ(ui.boxes[1].text,
              "Your hard drive is full.  Please clear off some space and try again.");
    EXPECT_EQ(FileBytes(opened), "old picture");
    EXPECT_EQ(Entries(), QStringList{"cat.bmp"});
    EXPECT_EQ(changes.ChangeCount(), 1);
    EXPECT_EQ(state.inCommand, 0);
}

TEST_F(FullDiskTest, YesOnLeavingWithAFailedWriteStaysAndKeepsTheFile) {
    const QString opened = Path("cat.bmp");
    ASSERT_TRUE(WriteFileBytes(opened, "old picture"));
    Open(opened, 24);
    ui.answers.push_back(AnswerYes);

    // A failed save has to answer Stay, because closing the window would throw away changes that
    // are in no file. A single Yes is enough, since this path asks no overwrite question.
    EXPECT_EQ(saving.AskToSaveChanges(false), LeaveAnswer::Stay);
    EXPECT_EQ(FileBytes(opened), "old picture");
    EXPECT_EQ(Entries(), QStringList{"cat.bmp"});
    EXPECT_EQ(changes.ChangeCount(), 1);
}

// Saving onto a symbolic link writes the file it leads to, which the link goes on naming; a
// link to a missing file writes that file when its folder is there.
TEST_F(SavingTest, SavingOntoALinkWritesTheFileItLeadsTo) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    const struct {
        // A relative text is resolved from the folder the link lies in. An empty one stands for
        // the absolute path of the file behind, which is only known at run time because the folder
        // is temporary.
        const char* link;   // the link's text
        const char* behind; // the file it leads to, in the folder
        bool existing;      // that file is there before
        bool written;
    } cases[] = {
        {"real.bmp", "real.bmp", true, true},
        {"sub/real.bmp", "sub/real.bmp", true, true},
        {"", "sub/new.bmp", false, true}, // absolute, to a missing file
        {"missing/x.bmp", "missing/x.bmp", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behind);
        ui.boxes.clear();
        // Open makes one change and insists on a count of exactly 1, so what the last case left,
        // notably the unsaved change of a failed write, has to go first.
        changes.ResetChangeCount();
        const QString behind = Path(c.behind);
        const QByteArray linkText = QFile::encodeName(*c.link ? QString(c.link) : behind);
        if (c.existing) {
            ASSERT_TRUE(WriteFileBytes(behind, "old picture"));
            ASSERT_EQ(::chmod(QFile::encodeName(behind).constData(), 0640), 0);
        }
        const QString link = Path("link.bmp");
        ASSERT_EQ(::symlink(linkText.constData(), QFile::encodeName(link).constData()), 0);
        Open(link, 24);
        // Assigned, not appended, so that an answer one case did not use cannot reach the next.
        ui.answers = {AnswerYes};

        saving.Save();

        // Renaming the new file over the link itself would leave a plain file here and the old
        // picture untouched behind it.
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        char text[4096] = {};
        // readlink adds no terminator. The zeroed buffer and the size less one leave a zero byte
        // at the end, which the comparison below relies on.
        ASSERT_GT(::readlink(QFile::encodeName(link).constData(), text, sizeof text - 1), 0);
        EXPECT_EQ(QByteArray(text), linkText);
        if (c.written) {
            EXPECT_EQ(LoadedDepth(behind), 24);
            if (c.existing) {
                struct stat after {};
                ASSERT_EQ(::stat(QFile::encodeName(behind).constData(), &after), 0);
                EXPECT_EQ(after.st_mode & 07777, 0640u);
            }
            EXPECT_EQ(changes.ChangeCount(), 0);
        } else {
            ASSERT_FALSE(ui.boxes.empty());
            // The message names the link, the path the user opened, and not the missing file
            // behind it.
            EXPECT_EQ(ui.boxes.back().text, "Cannot create the file '" + link + "'.");
            EXPECT_EQ(changes.ChangeCount(), 1);
        }
        // Nothing else is left in either folder.
        const bool inSub = QString(c.behind).startsWith("sub/");
        // For real.bmp the upper folder holds link.bmp, real.bmp and sub. For the files in sub it
        // holds only link.bmp and sub, and the picture is counted in sub below. Sorting matches
        // the name order of the folder listing.
        QStringList expected{"link.bmp", "sub"};
        if (c.written && !inSub)
            expected << c.behind;
        expected.sort();
        EXPECT_EQ(Entries(), expected);
        EXPECT_EQ(QDir(Path("sub")).entryList(QDir::Files | QDir::Hidden).size(), inSub ? 1 : 0);
        // This removes the link and not the file it leads to, which goes next. symlink refuses a
        // name that exists, so the next case needs the name free.
        QFile::remove(link);
        QFile::remove(behind);
    }
}

// The folder of the file being saved and a file outside the save, for LinkSwapTest.
QString gFolder;
// Globals, because the saver that swaps the files captures nothing. The test sets both before it
// starts the save.
QString gElsewhere;

// Puts a link to gElsewhere in place of the new file a save made in gFolder, as another
// program in the folder could between its creation and the write.
void SwapNewFileForALink() {
    // The names begin with a dot, so without the Hidden filter the list would be empty.
    const QStringList made = QDir(gFolder).entryList({".vimo-save-*"}, QDir::Files | QDir::Hidden);
    for (const QString& entry : made) {
        const QByteArray path = QFile::encodeName(gFolder + QLatin1Char('/') + entry);
        ::unlink(path.constData());
        // symlink does not replace an existing name, which is why the new file is unlinked first.
        // Its bytes live on as long as the save holds the descriptor.
        ASSERT_EQ(::symlink(QFile::encodeName(gElsewhere).constData(), path.constData()), 0);
    }
    // Without this check the test would pass even if no file was found and nothing was swapped.
    ASSERT_EQ(made.size(), 1);
}

// The new file of a save is written through the descriptor it was made with: a link put in
// place of its name cannot send the bytes elsewhere.
class LinkSwapTest : public SavingTest {
protected:
    static SaveRoutines Swapping() {
        SaveRoutines routines;
        routines.savebmp = [](auto target, const ImageDescriptor* image,
                              int32_t reserved) -> int32_t {
            // The swap sits inside the saver because that is the one moment when the new file
            // exists and none of its bytes are written. The real writer then gets the descriptor
            // unchanged.
            SwapNewFileForALink();
            return SaveRoutines::Library().savebmp(target, image, reserved);
        };
        return routines;
    }
    LinkSwapTest() : SavingTest(Swapping()) {}
};

TEST_F(LinkSwapTest, ALinkInPlaceOfTheNewFileGetsNoBytes) {
    gFolder = dir.path();
    // This file lies in the same folder but outside the .vimo-save- pattern, so the swap does not
    // take it for the new file.
    gElsewhere = Path("elsewhere");
    ASSERT_TRUE(WriteFileBytes(gElsewhere, "untouched"));
    Open(Path("cat.gif"), 24);
    saving.SaveAs(ImageType::Bmp);
    EXPECT_EQ(FileBytes(gElsewhere), "untouched");
}

// Every writer of the library writes where its descriptor points, even when the name it was
// opened by has since been moved aside and replaced by a link.
TEST_F(SavingTest, EachWriterWritesThroughItsDescriptor) {
    Open(Path("cat.bmp"), 8);
    const ImageDescriptor* image = &engine.WorkImage();
    const SaveRoutines& library = SaveRoutines::Library();
    const struct {
        const char* name;
        std::function<int32_t(int)> write;
        // The image has 8 bits for every writer; only the JPEG reads back as 24.
        int32_t bitsPerPixel; // read back
    } cases[] = {
        {"a.bmp", [&](int fd) { return library.savebmp(fd, image, 0); }, 8},
        {"a.gif", [&](int fd) { return library.savegif(fd, image); }, 8},
        {"b.gif", [&](int fd) { return library.savegifex(fd, image, 2, 7); }, 8},
        {"a.jpg", [&](int fd) { return library.savejpg(fd, image, 90); }, 24},
        {"a.pcx", [&](int fd) { return library.savepcx(fd, image); }, 8},
        {"a.tga", [&](int fd) { return library.savetga(fd, image, 0); }, 8},
        {"a.tif", [&](int fd) { return library.savetif(fd, image, 0); }, 8},
    };
    const QString elsewhere = Path("elsewhere");
    ASSERT_TRUE(WriteFileBytes(elsewhere, "untouched"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray opened = QFile::encodeName(Path("new"));
        // O_EXCL makes sure the file is new, so no earlier link is followed. The descriptor is
        // write-only, which means a writer cannot read back what it wrote.
        const int fd = ::open(opened.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const QString moved = Path(c.name);
        // The descriptor follows the file through the rename. Afterwards "new" is a link to the
        // other file, so a writer that opened the name again would change elsewhere, while one
        // that keeps to the descriptor fills the moved file.
        ASSERT_EQ(std::rename(opened.constData(), QFile::encodeName(moved).constData()), 0);
        ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), opened.constData()), 0);
        EXPECT_EQ(c.write(fd), imglib::kOk);
        ::close(fd);
        ::unlink(opened.constData());
        EXPECT_EQ(LoadedDepth(moved), c.bitsPerPixel);
        EXPECT_EQ(FileBytes(elsewhere), "untouched");
    }
}

TEST_F(SavingTest, ANameThatCannotBeReplacedIsSaidSoAndLeftAlone) {
    // A folder named like the new file: asked about by nobody, and never replaced.
    ASSERT_TRUE(QDir(dir.path()).mkdir("cat.bmp"));
    Open(Path("cat.gif"), 24);
    saving.SaveAs(ImageType::Bmp);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "Cannot create the file '" + Path("cat.bmp") + "'.");
    EXPECT_TRUE(QFileInfo(Path("cat.bmp")).isDir());
    EXPECT_EQ(Entries(), QStringList{"cat.bmp"});

    ui.boxes.clear();
    engine.CurrentImage().FileName = Path("no-such-folder/cat.gif");
    saving.SaveAs(ImageType::Bmp);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "Cannot create the file '" + Path("no-such-folder/cat.bmp") + "'.");
}

TEST_F(SavingTest, ATwentyFourBitGifIsItsEightBitCopyAndLeavesTheImagesAlone) {
    Open(Path("cat.bmp"), 24);
    const QByteArray work = ImageRgb(engine.WorkImage());
    const QByteArray undo = ImageRgb(engine.UndoImage());

    saving.SaveAs(ImageType::Gif);

    EXPECT_EQ(gCalls, (std::vector<SaverCall>{{"savegif", 0, 0, 8}}));
    EXPECT_EQ(engine.WorkImage().bitsPerPixel, 24);
    EXPECT_EQ(ImageRgb(engine.WorkImage()), work);
    EXPECT_EQ(ImageRgb(engine.UndoImage()), undo);
    EXPECT_EQ(engine.SlotAllocated(Slot::EightBit), 0);
    EXPECT_EQ(engine.CurrentImage().BitsPerPixel, 24);
    EXPECT_EQ(LoadedDepth(Path("cat.gif")), 8);
    EXPECT_EQ(Entries(), QStringList{"cat.gif"});
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(SavingTest, AnEightBitImageIsNotWrittenAsTga) {
    Open(Path("cat.gif"), 8);
    saving.SaveAs(ImageType::Tga);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].style, BoxStyle::Error);
    EXPECT_EQ(ui.boxes[0].text, "Vimo does not promote pictures to TGA format which have less "
                                "than 24 bits in them.");
    EXPECT_TRUE(Entries().isEmpty());
    // A refusal is no save, so the change stays counted, and the busy sign must be off on this
    // early way out too.
    EXPECT_EQ(changes.ChangeCount(), 1);
    EXPECT_FALSE(ui.busyOn);
}

// What a GIF or TGA cannot hold is refused with its cause, before anything is written: the
// old file stays and the changes stay counted.
TEST_F(SavingTest, WhatTheFormatCannotHoldIsRefusedWithItsCause) {
    const struct {
        const char* opened;
        int32_t bitsPerPixel, width, height;
        ImageType type;
        const char* transparent; // the index entered for a transparent GIF; null: Save As
        const char* message;
    } cases[] = {
        {"wide.bmp", 8, 65536, 1, ImageType::Gif, nullptr,
         "GIF pictures can be at most 65,535 pixels wide and high."},
        {"high.bmp", 24, 1, 65536, ImageType::Gif, nullptr,
         "GIF pictures can be at most 65,535 pixels wide and high."},
        {"wide.bmp", 24, 65536, 2, ImageType::Tga, nullptr,
         "TGA pictures can be at most 65,535 pixels wide and high."},
        {"four.bmp", 4, 5, 5, ImageType::Gif, "16",
         "The transparent color is not in the picture's palette."},
        {"deep.bmp", 24, 5, 5, ImageType::Gif, "256",
         "The transparent color is not in the picture's palette."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ui.boxes.clear();
        changes.ResetChangeCount();
        Open(Path(c.opened), c.bitsPerPixel, c.width, c.height);
        const QString target = SaveAsName(Path(c.opened), c.type);
        ASSERT_TRUE(WriteFileBytes(target, "old picture"));
        ui.answers = {AnswerYes, AnswerYes}; // replace it; interlaced
        if (c.transparent) {
            ui.inputs = {QString::fromLatin1(c.transparent)};
            saving.SaveAsTransparentGif();
        } else {
            saving.SaveAs(c.type);
        }
        ASSERT_FALSE(ui.boxes.empty());
        EXPECT_EQ(ui.boxes.back().style, BoxStyle::Error);
        EXPECT_EQ(ui.boxes.back().text, c.message);
        EXPECT_EQ(FileBytes(target), "old picture");
        EXPECT_EQ(Entries(), QStringList{FileNamePartOf(target)});
        EXPECT_EQ(changes.ChangeCount(), 1);
        EXPECT_FALSE(ui.busyOn);
        QFile::remove(target);
    }
}

TEST_F(SavingTest, TheQualityIsAskedUntilOneToHundred) {
    Open(Path("cat.bmp"), 24);
    for (const char* text : {"0", "101", "abc", "1e99", "50.5"})
        ui.inputs.push_back(QString::fromLatin1(text));
    saving.SaveAs(ImageType::Jpg);
    EXPECT_EQ(ui.inputPrompts.size(), 5);
    EXPECT_EQ(gCalls, (std::vector<SaverCall>{{"savejpg", 0, 50, 24}}));
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_TRUE(QFileInfo(Path("cat.jpg")).isFile());
}

TEST_F(SavingTest, AnEmptyQualityWritesNothingAndSaysNothing) {
    Open(Path("cat.bmp"), 24);
    // An empty entry ends the questions, where abc would have the prompt come back. The save stops
    // there, before the saver is called.
    ui.inputs.push_back(QString());
    saving.SaveAs(ImageType::Jpg);
    EXPECT_TRUE(gCalls.empty());
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_TRUE(Entries().isEmpty());
    EXPECT_EQ(changes.ChangeCount(), 1);
    EXPECT_FALSE(ui.busyOn);
}

TEST_F(SavingTest, TheGifModeAndIndexAreKeptForTheRun) {
    Open(Path("cat.gif"), 8);
    EXPECT_EQ(saving.GifTransparentIndex(), 0);
    EXPECT_EQ(saving.GifSaveMode(), 0);
    ui.answers.assign({AnswerYes}); // "Save": the file is replaced
    ASSERT_TRUE(WriteFileBytes(Path("cat.gif"), "old"));
    saving.Save();

    // Transparent with Yes: interlaced, index 7; then No: index 9 without interlace. Each
    // replaces cat.gif.
    ui.answers.assign({AnswerYes, AnswerYes, AnswerYes, AnswerNo});
    ui.inputs.assign({QStringLiteral("7"), QStringLiteral("9")});
    saving.SaveAsTransparentGif();
    saving.SaveAsTransparentGif();
    EXPECT_EQ(saving.GifTransparentIndex(), 9);
    EXPECT_EQ(saving.GifSaveMode(), 2);

    ui.answers.assign({AnswerYes}); // replace
    saving.SaveAs(ImageType::Gif);
    EXPECT_EQ(saving.GifTransparentIndex(), -1);
    EXPECT_EQ(gCalls, (std::vector<SaverCall>{{"savegifex", 0, 0, 8},
                                              {"savegifex", 3, 7, 8},
                                              {"savegifex", 2, 9, 8},
                                              {"savegif", 0, 0, 8}}));
    QStringList texts;
    for (const RecordedBox& box : ui.boxes)
        if (box.style == BoxStyle::ThreeWay)
            texts << box.text + " / " + box.caption;
    EXPECT_EQ(texts, QStringList(2, "Do you want this to be interlaced? / Vimo 2.0"));
    EXPECT_EQ(ui.inputPrompts,
              QStringList(2, "Enter the transparency color (0 to 255, inclusive)"));
    EXPECT_EQ(refreshes, 3);
}

TEST_F(SavingTest, ATransparentGifReadsBackWithItsIndexInPillow) {
    Open(Path("cat.bmp"), 8);
    ui.answers.assign({AnswerYes});
    ui.inputs.assign({QStringLiteral("7")});
    saving.SaveAsTransparentGif();
    ASSERT_EQ(LoadedDepth(Path("cat.gif")), 8);
    if (!HavePeer("pillow"))
        GTEST_SKIP() << "Pillow is not installed";
    const std::optional<QByteArray> read = PillowGifTransparency(Path("cat.gif"));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, "7 True"); // the index, and interlaced
}

TEST_F(SavingTest, CancellingTheInterlaceOrTheIndexWritesNothing) {
    Open(Path("cat.gif"), 8);
    // Cancel at the interlace question stops before the index is asked for, so the kept index is
    // still 0.
    ui.answers.assign({AnswerCancel});
    saving.SaveAsTransparentGif();
    EXPECT_EQ(saving.GifTransparentIndex(), 0);
    EXPECT_TRUE(ui.inputPrompts.isEmpty());

    ui.answers.assign({AnswerYes});
    ui.inputs.assign({QString()});
    saving.SaveAsTransparentGif();
    // Here the interlace was answered with Yes but the index left empty. The index is kept as
    // kNoNumber and the mode is 0, so the half-made choice does not reach a later save.
    EXPECT_EQ(saving.GifTransparentIndex(), SaveCommands::kNoNumber);
    EXPECT_EQ(saving.GifSaveMode(), 0);
    EXPECT_TRUE(gCalls.empty());
    EXPECT_TRUE(Entries().isEmpty());
    EXPECT_EQ(changes.ChangeCount(), 1);
    EXPECT_EQ(state.inCommand, 0);

    // The next "Save" of the GIF writes a plain one.
    saving.Save();
    EXPECT_EQ(gCalls, (std::vector<SaverCall>{{"savegif", 0, 0, 8}}));
}

TEST_F(SavingTest, AskNumberRoundsAndAsksAgainWhenTooLarge) {
    // Six entries serve five calls. 12.5 rounds to the even 12, abc counts as 0, and -3x gives the
    // number it starts with. 3e10 does not fit 32 bits, so the fourth call shows the error, asks
    // again and gets 13.5, which rounds to 14. The empty entry gives kNoNumber.
    ui.inputs.assign({QStringLiteral("12.5"), QStringLiteral("abc"), QStringLiteral("-3x"),
                      QStringLiteral("3e10"), QStringLiteral("13.5"), QString()});
    EXPECT_EQ(saving.AskNumber("Number?", "5"), 12);
    EXPECT_EQ(saving.AskNumber("Number?", "5"), 0);
    EXPECT_EQ(saving.AskNumber("Number?", "5"), -3);
    EXPECT_EQ(saving.AskNumber("Number?", "5"), 14);
    EXPECT_EQ(saving.AskNumber("Number?", "5"), SaveCommands::kNoNumber);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].style, BoxStyle::Error);
    EXPECT_EQ(ui.boxes[0].text, "You have entered an incorrect value!");
    EXPECT_EQ(ui.inputPrompts.size(), 6);
}

TEST_F(SavingTest, LeavingAsksOnlyAboutChangesToADiskImage) {
    const QString opened = Path("cat.bmp");
    ASSERT_TRUE(WriteFileBytes(opened, "old picture"));
    Open(opened, 24);
    const QString question = "You've made changes to " + opened + ".  Do you want to save them?";

    EXPECT_EQ(saving.AskToSaveChanges(true), LeaveAnswer::Close); // an archive member
    EXPECT_TRUE(ui.boxes.empty());

    // Neither Cancel nor No resets the change count, which is why the second call asks again.
    ui.answers.assign({AnswerCancel, AnswerNo});
    EXPECT_EQ(saving.AskToSaveChanges(false), LeaveAnswer::Stay);
    EXPECT_EQ(saving.AskToSaveChanges(false), LeaveAnswer::Close);
    EXPECT_EQ(FileBytes(opened), "old picture");

    // Yes saves over the file without the overwrite question.
    ui.answers.assign({AnswerYes});
    EXPECT_EQ(saving.AskToSaveChanges(false), LeaveAnswer::Close);
    // Three boxes, all of them the three-way question: Cancel, No and Yes. An overwrite question
    // from the save would be a fourth.
    ASSERT_EQ(ui.boxes.size(), 3u);
    for (const RecordedBox& box : ui.boxes) {
        EXPECT_EQ(box.style, BoxStyle::ThreeWay);
        EXPECT_EQ(box.text, question);
        EXPECT_EQ(box.caption, "Vimo 2.0");
    }
    EXPECT_EQ(LoadedDepth(opened), 24);
    EXPECT_EQ(changes.ChangeCount(), 0);

    // After the save, and after a change and its undo, as the count says.
    EXPECT_EQ(saving.AskToSaveChanges(false), LeaveAnswer::Close);
    changes.ApplyOneShot(OneShotEffect::Mirror);
    // Undo does not take the count back to 0, so the question comes once more and makes the fourth
    // box. The call before the change, with a count of 0, closed without asking.
    changes.UndoEntry();
    ui.answers.assign({AnswerNo});
    EXPECT_EQ(saving.AskToSaveChanges(false), LeaveAnswer::Close);
    EXPECT_EQ(ui.boxes.size(), 4u);
}

// HEIC, HEIF and AVIF are read only: Yes to the question keeps the changes in a JPEG of the
// same name beside the picture (its suffix in the case of the picture's), after the overwrite
// question when that file exists; the picture stays.
TEST_F(SavingTest, LeavingAReadOnlyTypeSavesAJpegBesideIt) {
    const struct {
        const char* name;
        const char* jpeg;
    } cases[] = {{"phone.HEIC", "phone.JPG"}, {"web.avif", "web.jpg"}, {"Photo.Heic", "Photo.jpg"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString opened = Path(c.name);
        ASSERT_TRUE(WriteFileBytes(opened, "the picture"));
        Open(opened, 24);
        const QString jpeg = Path(c.jpeg);
        ui.answers.assign({AnswerYes});
        ui.inputs.push_back(QStringLiteral("90"));
        EXPECT_EQ(saving.AskToSaveChanges(false), LeaveAnswer::Close);
        EXPECT_EQ(FileBytes(opened), "the picture");
        EXPECT_EQ(LoadedDepth(jpeg), 24);
        EXPECT_EQ(changes.ChangeCount(), 0);

        // The JPEG is there now: No to replacing it keeps the window and the changes.
        changes.ApplyOneShot(OneShotEffect::Mirror);
        ui.answers.assign({AnswerYes, AnswerNo});
        EXPECT_EQ(saving.AskToSaveChanges(false), LeaveAnswer::Stay);
        EXPECT_EQ(changes.ChangeCount(), 1);
        ASSERT_FALSE(ui.boxes.empty());
        EXPECT_EQ(ui.boxes.back().text, "'" + jpeg + kQuestionEnd);
        ui.boxes.clear();
        changes.ResetChangeCount();
    }
}

// "Save As..." over the scripted file dialog.
class SaveDialogTest : public SavingTest {
protected:
    // The dialog's answer: OK with the name and the filter of the type.
    void Choose(const QString& path, ImageType type) {
        const std::vector<ImageType>& types = SaveDialogTypes();
        const auto at = std::find(types.begin(), types.end(), type);
        ASSERT_NE(at, types.end());
        ui.saveChoices.push_back(SaveDialogChoice{path, static_cast<int>(at - types.begin())});
    }
    // The type of the filter the request chose at first.
    static ImageType PresetType(const SaveDialogRequest& request) {
        return SaveDialogTypes().at(static_cast<size_t>(request.filter));
    }
};

TEST_F(SaveDialogTest, ADiskImageIsPresetToItsFolderNameAndTypeAndCancelDoesNothing) {
    const QStringList filters{"BMP (*.bmp)", "GIF (*.gif)",  "JPG (*.jpg *.jpeg)",
                              "PCX (*.pcx)", "TGA (*.tga)",  "TIF (*.tif *.tiff)",
                              "PNG (*.png)", "WebP (*.webp)"};
    const struct {
        const char* opened;
        const char* name;
        ImageType type;  // read-only types are offered as JPG
        const char* png; // the name field after choosing PNG
    } cases[] = {{"cat.bmp", "cat.bmp", ImageType::Bmp, "cat.png"},
                 {"CAT.SMALL.WEBP", "CAT.SMALL.WEBP", ImageType::Webp, "CAT.SMALL.PNG"},
                 {"Photo.Heic", "Photo.jpg", ImageType::Jpg, "Photo.png"},
                 {"web.AVIF", "web.JPG", ImageType::Jpg, "web.PNG"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opened);
        ui.saveDialogs.clear();
        Open(Path(c.opened), 24);
        saving.SaveAsDialog(false);
        ASSERT_EQ(ui.saveDialogs.size(), 1u);
        const SaveDialogRequest& request = ui.saveDialogs[0];
        EXPECT_EQ(request.folder, dir.path() + "/");
        EXPECT_EQ(request.name, c.name);
        EXPECT_EQ(request.filters, filters);
        EXPECT_EQ(PresetType(request), c.type);
        // Choosing another filter in the dialog puts its type in the field.
        ASSERT_TRUE(request.nameForFilter);
        EXPECT_EQ(request.nameForFilter(request.name, 6), c.png);
        // Cancelled: nothing asked, written or refreshed; the changes stay.
        EXPECT_TRUE(ui.boxes.empty());
        EXPECT_TRUE(ui.inputPrompts.isEmpty());
        EXPECT_TRUE(Entries().isEmpty());
        EXPECT_EQ(refreshes, 0);
        EXPECT_EQ(changes.ChangeCount(), 1);
        EXPECT_EQ(engine.CurrentImage().FileName, Path(c.opened));
        EXPECT_EQ(state.inCommand, 0);
        changes.ResetChangeCount();
    }
}

// The filter sets the type: a name without a suffix gets the type's, and the file is written
// by the same code as the Save As entries (quality prompt, a plain GIF), beside the image.
TEST_F(SaveDialogTest, EachFilterWritesItsTypeUnderANameTypedWithoutSuffix) {
    for (const ImageType type : SaveDialogTypes()) {
        const QString written = "copy" + SaveSuffix(type).toLower();
        SCOPED_TRACE(written.toStdString());
        gCalls.clear();
        refreshes = 0;
        Open(Path("cat.bmp"), 24);
        saving.SetGifTransparency(7, 3);
        const bool asksQuality = type == ImageType::Jpg || type == ImageType::Webp;
        if (asksQuality)
            ui.inputs.push_back(QStringLiteral("90"));
        Choose("copy", type);

        saving.SaveAsDialog(false);

        EXPECT_EQ(Entries(), QStringList{written});
        EXPECT_GT(LoadedDepth(Path(written)), 0);
        EXPECT_TRUE(ui.boxes.empty());
        EXPECT_EQ(ui.inputPrompts, asksQuality ? QStringList{"Quality (1 - 100)"} : QStringList{});
        EXPECT_EQ(changes.ChangeCount(), 0);
        EXPECT_EQ(refreshes, 1);
        EXPECT_EQ(engine.CurrentImage().FileName, Path("cat.bmp"));
        if (type == ImageType::Gif) {
            EXPECT_EQ(gCalls, (std::vector<SaverCall>{{"savegif", 0, 0, 8}}));
            EXPECT_EQ(saving.GifTransparentIndex(), -1);
        }
        ui.inputPrompts.clear();
        ASSERT_TRUE(QFile::remove(Path(written)));
    }
}

TEST_F(SaveDialogTest, ATypedNameFollowsTheChosenTypeWhereverItGoes) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("elsewhere"));
    const struct {
        QString typed;
        ImageType type;
        QString written;
    } cases[] = {
        {"SHOT.GIF", ImageType::Png, Path("SHOT.PNG")},
        {"shot.jpeg", ImageType::Jpg, Path("shot.jpeg")},
        {"v1.2", ImageType::Tif, Path("v1.2.tif")},
        {Path("elsewhere/shot"), ImageType::Bmp, Path("elsewhere/shot.bmp")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        Open(Path("cat.bmp"), 24);
        ui.inputs.push_back(QStringLiteral("90"));
        Choose(c.typed, c.type);
        saving.SaveAsDialog(false);
        EXPECT_EQ(LoadedDepth(c.written), 24);
        EXPECT_TRUE(ui.boxes.empty());
        ui.inputs.clear();
    }
}

// Asked once, by the program, about the name it writes; No keeps the file and the changes.
TEST_F(SaveDialogTest, TheOverwriteQuestionComesOnceForTheNameWritten) {
    const QString target = Path("copy.png");
    ASSERT_TRUE(WriteFileBytes(target, "old picture"));
    Open(Path("cat.bmp"), 24);
    Choose("copy", ImageType::Png);
    ui.answers.push_back(AnswerNo);

    saving.SaveAsDialog(false);

    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].style, BoxStyle::Overwrite);
    EXPECT_EQ(ui.boxes[0].text, "'" + target + kQuestionEnd);
    EXPECT_EQ(ui.beeps, 1);
    EXPECT_EQ(FileBytes(target), "old picture");
    EXPECT_EQ(changes.ChangeCount(), 1);
    EXPECT_EQ(refreshes, 0);

    Choose("copy", ImageType::Png);
    ui.answers.push_back(AnswerYes);
    saving.SaveAsDialog(false);
    EXPECT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(LoadedDepth(target), 24);
    EXPECT_EQ(Entries(), QStringList{"copy.png"});
    EXPECT_EQ(changes.ChangeCount(), 0);
    EXPECT_EQ(refreshes, 1);
}

// An archive member has no folder: it is offered under its name in the file pane's folder and
// can be saved to disk there.
TEST_F(SaveDialogTest, AMemberGoesToTheFilePanesFolderUnderItsName) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("pane"));
    state.currentFolder = Path("pane/");
    Open(QStringLiteral("kept.gif"), 8);
    Choose("kept.gif", ImageType::Gif);

    saving.SaveAsDialog(true);

    ASSERT_EQ(ui.saveDialogs.size(), 1u);
    EXPECT_EQ(ui.saveDialogs[0].folder, Path("pane/"));
    EXPECT_EQ(ui.saveDialogs[0].name, "kept.gif");
    EXPECT_EQ(PresetType(ui.saveDialogs[0]), ImageType::Gif);
    EXPECT_EQ(LoadedDepth(Path("pane/kept.gif")), 8);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(engine.CurrentImage().FileName, "kept.gif");
}

} // namespace
} // namespace vimo
