// The image engine: type codes, the four slots and their release, LoadImageFile's messages
// and slot states, and the two 8-bit copies.

#include "core/command_helpers.h"
#include "image/image_engine.h"
#include "tests/image/heif_fixture.h"
#include "tests/image/reference.h"
#include "tests/support/scripted_ui.h"

#include <QDataStream>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ostream>

// Failure messages show texts as texts.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace vimo::testing {
namespace {

using namespace imglib;

// ---- Type codes and suffixes ----

struct TypeCase {
    const char* name;
    // The last three characters in upper case, with or without a dot: "dir.png/x" gives "G/X" and
    // "bmp" gives "BMP". Known longer suffixes are mapped first, so "photo.jpeg" gives JPG and not
    // PEG. "xpng" gives nothing, because PNG counts only behind its dot.
    const char* code;
    // The last four characters in upper case, or five for a known longer suffix such as ".JPEG". A
    // name of fewer than four characters gives an empty text.
    const char* suffix;
    // None stands both for an unknown ending and for a name too short to have one.
    ImageType type;
};

class TypeCodeTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(TypeCodeTest, CodeSuffixAndTypeComeFromTheEndOfTheName) {
    const TypeCase& c = GetParam();
    EXPECT_EQ(FileTypeCode(c.name), QString(c.code));
    EXPECT_EQ(TypeSuffix(c.name), QString(c.suffix));
    EXPECT_EQ(TypeOfName(c.name), c.type);
}

INSTANTIATE_TEST_SUITE_P(Names, TypeCodeTest,
                         ::testing::Values(TypeCase{"/pics/CAT.GIF", "GIF", ".GIF", ImageType::Gif},
                                           TypeCase{"/pics/cat.gif", "GIF", ".GIF", ImageType::Gif},
                                           TypeCase{"cat.Bmp", "BMP", ".BMP", ImageType::Bmp},
                                           TypeCase{"a.b.jpg", "JPG", ".JPG", ImageType::Jpg},
                                           TypeCase{"x.pcx", "PCX", ".PCX", ImageType::Pcx},
                                           TypeCase{"x.tif", "TIF", ".TIF", ImageType::Tif},
                                           TypeCase{"x.tga", "TGA", ".TGA", ImageType::Tga},
                                           TypeCase{"photo.jpeg", "JPG", ".JPEG", ImageType::Jpg},
                                           TypeCase{"photo.TIFF", "TIF", ".TIFF", ImageType::Tif},
                                           TypeCase{"shot.png", "PNG", ".PNG", ImageType::Png},
                                           TypeCase{"a.b.WebP", "WEBP", ".WEBP", ImageType::Webp},
                                           TypeCase{"IMG_1.HEIC", "HEIC", ".HEIC", ImageType::Heif},
                                           TypeCase{"x.heif", "HEIF", ".HEIF", ImageType::Heif},
                                           TypeCase{"x.avif", "AVIF", ".AVIF", ImageType::Avif},
                                           // Only the whole suffix tells the newer types.
                                           TypeCase{"x.apng", "", "APNG", ImageType::None},
                                           TypeCase{"xpng", "", "XPNG", ImageType::None},
                                           TypeCase{"x.webp.txt", "TXT", ".TXT", ImageType::None},
                                           TypeCase{"dir.png/x", "G/X", "NG/X", ImageType::None},
                                           TypeCase{"bmp", "BMP", "", ImageType::Bmp},
                                           TypeCase{"gi", "", "", ImageType::None},
                                           TypeCase{"", "", "", ImageType::None}));

// ---- Engine fixtures ----

// freeimage calls seen by the counting routine table.
int freeCalls = 0;
// Passes the call on to the real routine, so the memory is still released while the calls are
// counted. The count lives outside because a plain function has no state of its own.
void CountingFree(ImageDescriptor* image) {
    ++freeCalls;
    freeimage(image);
}

class EngineTest : public ::testing::Test {
protected:
    // The counter outlives a single test, so it is cleared here. A failed ASSERT in SetUp keeps
    // the test body from running without a directory.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        freeCalls = 0;
    }

    QString Path(const QString& name) const { return dir.filePath(name); }

    // A 24-bit BMP written by ImageMagick.
    QString MakeBmp(const QString& name, const QString& size = "13x7") {
        const QString path = Path(name);
        // The TrueColor type keeps convert from writing a palette image, and the BMP3: prefix sets
        // the format whatever the name's suffix. If convert fails, the empty path returned here is
        // what callers assert on.
        if (!MakeWithConvert(
                {"-size", size, "gradient:red-blue", "-type", "TrueColor", "BMP3:" + path}))
            return {};
        return path;
    }

    // Boxes of other styles are left out, so tests that expect no box of any kind look at ui.boxes
    // instead.
    std::vector<QString> ErrorBoxes() const {
        std::vector<QString> texts;
        for (const RecordedBox& box : ui.boxes) {
            if (box.style == BoxStyle::Error)
                texts.push_back(box.text);
        }
        return texts;
    }

    // Removed with its contents when the fixture is destroyed, so files do not carry over between
    // tests.
    QTemporaryDir dir;
    // state and ui must precede helpers, which is constructed from both.
    AppState state;
    ScriptedUi ui;
    CommandHelpers helpers{state, ui};
};

// A BMP of 16 bits per pixel (uncompressed 5-5-5), 8 x 8, written byte by byte.
QByteArray SixteenBitBmp() {
    // A row of 8 pixels at 2 bytes takes 16 bytes. That is already a multiple of four, so the rows
    // need no padding.
    const int width = 8, height = 8, stride = 16;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // BMP fields are little-endian, while QDataStream writes big-endian unless told otherwise.
    out.setByteOrder(QDataStream::LittleEndian);
    const quint32 pixelBytes = stride * height;
    // writeRawData adds no length prefix, which the stream's << operator would put before a
    // character string.
    out.writeRawData("BM", 2);
    // The pixels start at 54, after a 14-byte file header and a 40-byte info header. With 16 * 8 =
    // 128 pixel bytes the file size is 182.
    out << quint32(54 + pixelBytes) << quint32(0) << quint32(54);
    // The casts set the layout: each << writes as many bytes as its operand's type has, so a
    // changed type would shift the fields after it.
    out << quint32(40) << qint32(width) << qint32(height) << quint16(1) << quint16(16) << quint32(0)
        << quint32(pixelBytes) << qint32(2835) << qint32(2835) << quint32(0) << quint32(0);
    for (quint32 i = 0; i < pixelBytes / 2; ++i)
        out << quint16(0x7C00); // red
    return bytes;
}

// ---- LoadImageFile's texts for failed queries ----

struct MessageCase {
    const char* displayName;
    // The display name is quoted with its case kept, while the type word is fixed: .jpeg reads JPG
    // and .webp reads WebP.
    const char* expected;
};

// EngineTest is already a gtest Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class LoadMessageTest : public EngineTest, public ::testing::WithParamInterface<MessageCase> {};

// The file is a text file stored under a name without suffix, as an archive member's
// temporary file is; the type and the message come from the display name.
TEST_P(LoadMessageTest, NotAGraphicGivesTheTypesInvalidFileText) {
    const MessageCase& c = GetParam();
    const QString path = Path("member-temp");
    // The file must exist and be readable, otherwise the answer would be the text for a file that
    // can't be opened.
    ASSERT_TRUE(WriteFileBytes(path, "this is not an image, only some text\n"));
    ImageEngine engine(helpers);
    EXPECT_EQ(engine.LoadImageFile(path, c.displayName), QString(c.expected));
    EXPECT_EQ(engine.SlotAllocated(Slot::Work), 0);
    EXPECT_EQ(engine.SlotAllocated(Slot::Undo), 0);
    // The text is handed back to the caller and no box is put up for this failure.
    EXPECT_TRUE(ui.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    EveryType, LoadMessageTest,
    ::testing::Values(MessageCase{"cat.jpg", "'cat.jpg' is an invalid JPG file!"},
                      MessageCase{"CAT.BMP", "'CAT.BMP' is an invalid BMP file!"},
                      MessageCase{"cat.gif", "'cat.gif' is an invalid GIF file!"},
                      MessageCase{"cat.tga", "'cat.tga' is an invalid TGA file!"},
                      MessageCase{"cat.tif", "'cat.tif' is an invalid TIF file!"},
                      MessageCase{"cat.pcx", "'cat.pcx' is an invalid PCX file!"},
                      MessageCase{"cat.png", "'cat.png' is an invalid PNG file!"},
                      MessageCase{"cat.webp", "'cat.webp' is an invalid WebP file!"},
                      MessageCase{"IMG_1.HEIC", "'IMG_1.HEIC' is an invalid HEIC file!"},
                      MessageCase{"cat.heif", "'cat.heif' is an invalid HEIF file!"},
                      MessageCase{"cat.avif", "'cat.avif' is an invalid AVIF file!"},
                      MessageCase{"cat.jpeg", "'cat.jpeg' is an invalid JPG file!"}));

// A HEIC preview is loaded at the preview's size, from the embedded thumbnail that covers it
// or from the primary image: the working image is the preview, CurrentImage describes the
// whole picture. Asked to prove the file, a damaged primary image fails it even where the
// thumbnail is sound.
TEST_F(EngineTest, HeifPreviewLoadsAtThePreviewsSize) {
    // The 4:3 picture is larger than the 177 x 133 preview requested below, so the preview's size
    // and the picture's size cannot be confused.
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(Path("p.png")));
    // "-t 200" embeds a thumbnail at most 200 pixels on its longer side, so 200 x 150 here, enough
    // to cover 177 x 133. execute gives a nonzero result also when the program cannot be started,
    // so this test needs heif-enc installed.
    ASSERT_EQ(QProcess::execute("heif-enc",
                                {"-q", "50", "-t", "200", "-o", Path("thumb.heic"), Path("p.png")}),
              0);
    // Without "-t" there is no thumbnail, so the preview has to come from the primary image.
    ASSERT_EQ(QProcess::execute("heif-enc", {"-q", "50", "-o", Path("plain.heic"), Path("p.png")}),
              0);
    QFile thumbnailed(Path("thumb.heic"));
    ASSERT_TRUE(thumbnailed.open(QIODevice::ReadOnly));
    const QByteArray cut = vimo::testing::WithPrimaryCut(thumbnailed.readAll());
    ASSERT_FALSE(cut.isEmpty());
    QFile damaged(Path("damaged.heic"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    ASSERT_EQ(damaged.write(cut), cut.size());
    // Closing flushes the buffered bytes, so the engine finds the complete file on disk.
    damaged.close();

    ImageEngine engine(helpers);
    for (const char* name : {"thumb.heic", "plain.heic"}) {
        SCOPED_TRACE(name);
        // The query comes before the preview load and supplies the picture's full 400 x 300, which
        // CurrentImage must still show once the smaller preview is in the working slot.
        ASSERT_EQ(engine.QueryImageInfo("HEIC", Path(name)), kOk);
        ASSERT_TRUE(engine.LoadAsPreview("HEIC", Path(name), 177, 133, true));
        EXPECT_EQ(engine.WorkImage().width, 177);
        EXPECT_EQ(engine.WorkImage().height, 133);
        EXPECT_EQ(engine.CurrentImage().Width, 400);
        EXPECT_EQ(engine.CurrentImage().Height, 300);
        // Unlike LoadImageFile, a preview load leaves the undo slot unallocated.
        EXPECT_EQ(engine.SlotAllocated(Slot::Undo), 0);
    }
    // The cut leaves enough of the file's structure for the query to succeed, so the damage shows
    // only when the primary image has to be decoded.
    ASSERT_EQ(engine.QueryImageInfo("HEIC", Path("damaged.heic")), kOk);
    // The last argument asks for the proof. Without it the sound thumbnail is enough; the same
    // call with it fails.
    EXPECT_TRUE(engine.LoadAsPreview("HEIC", Path("damaged.heic"), 177, 133, false));
    EXPECT_FALSE(engine.LoadAsPreview("HEIC", Path("damaged.heic"), 177, 133, true));
    // The unproved load had just filled this slot, so the failed one must have emptied it.
    EXPECT_EQ(engine.SlotAllocated(Slot::Work), 0);
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(EngineTest, MissingFileGivesTheCantOpenTextWithTheDisplayName) {
    ImageEngine engine(helpers);
    // The path and the display name differ on purpose: the message must name the file the user
    // knows, not the path that was tried.
    EXPECT_EQ(engine.LoadImageFile(Path("nothing-here"), "/pics/gone.gif"),
              "Can't open '/pics/gone.gif' file!");
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(EngineTest, LoadFailureTextsByCode) {
    const struct {
        int32_t code;
        // Counts when the failure code names no format itself: kBadImage with "PCX" reads PCX, and
        // kNoMemory with "JPG" reads as an invalid JPG file. A code that matches no known type,
        // such as "PEG" or an empty one, falls back to "graphic".
        const char* typeCode;
        const char* expected;
    } cases[] = {
        {kCantOpen, "BMP", "Can't open 'n' file!"},
        {kBadBmp, "GIF", "'n' is an invalid BMP file!"}, // the code decides, not the name
        {kBadGif, "GIF", "'n' is an invalid GIF file!"},
        {kBadJpg, "JPG", "'n' is an invalid JPG file!"},
        {kBadTga, "TGA", "'n' is an invalid TGA file!"},
        {kBadTifHeader, "TIF", "'n' is an invalid TIF file!"},
        {kBadTif, "TIF", "'n' is an invalid TIF file!"},
        {kBadImage, "PCX", "'n' is an invalid PCX file!"},
        {kNoMemory, "JPG", "'n' is an invalid JPG file!"},
        {kBadImage, "PEG", "'n' is an invalid graphic file!"},
        {kBadImage, "", "'n' is an invalid graphic file!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ImageEngine::LoadFailureMessage(c.code, c.typeCode, "n"), QString(c.expected));
    }
}

// ---- Loading ----

TEST_F(EngineTest, LoadFillsWorkImageAndAllocatesUndoAlike) {
    if (!HavePeer("convert"))
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    const QString path = MakeBmp("gradient.bmp");
    ASSERT_FALSE(path.isEmpty());
    ImageEngine engine(helpers);
    // An empty text means success. ASSERT stops here on failure, since the checks below read
    // images that would not be there.
    ASSERT_EQ(engine.LoadImageFile(path, path), QString());
    EXPECT_EQ(engine.SlotAllocated(Slot::Work), 1);
    EXPECT_EQ(engine.SlotAllocated(Slot::Undo), 1);
    EXPECT_EQ(engine.CurrentImage().Width, 13);
    EXPECT_EQ(engine.CurrentImage().Height, 7);
    EXPECT_EQ(engine.CurrentImage().BitsPerPixel, 24);
    // The undo image must match in size and depth; its pixels are not compared.
    EXPECT_EQ(engine.UndoImage().width, 13);
    EXPECT_EQ(engine.UndoImage().bitsPerPixel, 24);
    EXPECT_EQ(engine.Info().bmp.width, 13); // the record stays readable after the query
    const auto expected = PeerRgb(path);
    ASSERT_TRUE(expected);
    // A row of 13 pixels takes 39 bytes and is padded to 40 in the file. A reader that overlooked
    // the padding would shift the later rows and fail this comparison.
    EXPECT_TRUE(SameRgb(*expected, ImageRgb(engine.WorkImage()), 13));
}

// A 2 x 2 24-bit BMP stored top-down (negative height): red, green over blue, white.
QByteArray TopDownBmp() {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("BM", 2);
    // Each row holds 2 * 3 = 6 bytes of colour and 2 of padding, so two rows make the 16 pixel
    // bytes and the file has 70.
    out << quint32(54 + 16) << quint32(0) << quint32(54);
    out << quint32(40) << qint32(2) << qint32(-2) << quint16(1) << quint16(24) << quint32(0)
        << quint32(16) << qint32(2835) << qint32(2835) << quint32(0) << quint32(0);
    // The length is given because the data begins with a zero byte, where a string function would
    // stop.
    out.writeRawData("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8); // red, green (B, G, R), pad
    out.writeRawData("\xFF\x00\x00\xFF\xFF\xFF\x00\x00", 8); // blue, white, pad
    return bytes;
}

TEST_F(EngineTest, TopDownBmpLoadsUprightAtItsTrueHeight) {
    const QString path = Path("top-down.bmp");
    ASSERT_TRUE(WriteFileBytes(path, TopDownBmp()));
    ImageEngine engine(helpers);
    ASSERT_EQ(engine.LoadImageFile(path, path), QString());
    EXPECT_TRUE(ui.boxes.empty());
    // The stored height is -2; the sign only tells the row order and must not reach the sizes the
    // engine reports.
    EXPECT_EQ(engine.CurrentImage().Height, 2);
    EXPECT_EQ(engine.UndoImage().height, 2);
    // The expected bytes are red, green, blue per pixel from the top row down. Rows taken as
    // bottom-up would put blue and white first.
    EXPECT_EQ(ImageRgb(engine.WorkImage()),
              QByteArray("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\xFF", 12));
}

// A GIF or JPEG whose data ends before its last row is no picture: the load fails with the
// type's text and keeps nothing.
TEST_F(EngineTest, CutGifOrJpegIsAnInvalidFile) {
    if (!HavePeer("convert"))
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    for (const char* name : {"cut.gif", "cut.jpg"}) {
        SCOPED_TRACE(name);
        const QString path = Path(name);
        // Random plasma gives both formats plenty of compressed data, so a good share of the file
        // is picture rather than header.
        ASSERT_TRUE(MakeWithConvert({"-size", "64x48", "plasma:fractal", "-seed", "3", path}));
        const QByteArray whole = *ReadFileBytes(path);
        // Takes off the last quarter, where the late rows lie, and keeps the start of the file
        // with its signature.
        ASSERT_TRUE(WriteFileBytes(path, whole.left(whole.size() * 3 / 4)));
        ImageEngine engine(helpers);
        // The type word is built from the name's last three letters, so "cut.gif" expects
        // "'cut.gif' is an invalid GIF file!".
        EXPECT_EQ(
            engine.LoadImageFile(path, name),
            QString("'%1' is an invalid %2 file!").arg(name, QString(name).right(3).toUpper()));
        EXPECT_EQ(engine.SlotAllocated(Slot::Work), 0);
        EXPECT_EQ(engine.SlotAllocated(Slot::Undo), 0);
    }
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(EngineTest, SixteenBitBmpShowsTheDepthBoxThenReturnsCannotAllocate) {
    const QString path = Path("deep.bmp");
    ASSERT_TRUE(WriteFileBytes(path, SixteenBitBmp()));
    ImageEngine engine(helpers);
    // The failure is told in two parts: the box names the unsupported depth, while the caller gets
    // the general allocation text.
    EXPECT_EQ(engine.LoadImageFile(path, "deep.bmp"), "Cannot allocate enough memory!");
    // Must stop the test if the count is wrong, because the next checks index the first box.
    ASSERT_EQ(ErrorBoxes().size(), 1u);
    EXPECT_EQ(ErrorBoxes()[0], "This file has a bits/pixel value of 16, and Vimo 2.0 can only "
                               "handle bits/pixel values of 1, 4, 8, or 24.");
    EXPECT_EQ(ui.boxes[0].caption, "Vimo 2.0");
    // The query had already filled in depth and size before the allocation was refused, so they
    // stay readable although both slots are empty.
    EXPECT_EQ(engine.CurrentImage().BitsPerPixel, 16);
    EXPECT_EQ(engine.CurrentImage().Width, 8);
    EXPECT_EQ(engine.SlotAllocated(Slot::Work), 0);
    EXPECT_EQ(engine.SlotAllocated(Slot::Undo), 0);
}

TEST_F(EngineTest, FailedQueryLeavesTheImagesLoadedBefore) {
    if (!HavePeer("convert"))
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    const QString path = MakeBmp("first.bmp");
    ASSERT_FALSE(path.isEmpty());
    ImageEngine engine(helpers);
    ASSERT_EQ(engine.LoadImageFile(path, path), QString());
    // The addresses are kept to show that the failed call leaves the existing buffers in place and
    // does not load anew.
    const uint8_t* workPixels = engine.WorkImage().pixels;
    const uint8_t* undoPixels = engine.UndoImage().pixels;

    // This failure comes at the query, before either slot is touched, so the old picture and its
    // recorded size survive. A failure after that point empties both slots, as
    // FailedLoadEmptiesWorkAndUndo shows.
    EXPECT_EQ(engine.LoadImageFile(Path("missing.jpg"), "missing.jpg"),
              "Can't open 'missing.jpg' file!");
    EXPECT_EQ(engine.SlotAllocated(Slot::Work), 1);
    EXPECT_EQ(engine.SlotAllocated(Slot::Undo), 1);
    EXPECT_EQ(engine.WorkImage().pixels, workPixels);
    EXPECT_EQ(engine.UndoImage().pixels, undoPixels);
    EXPECT_EQ(engine.CurrentImage().Width, 13);
}

// Allocation failures the real library gives only for huge or odd files, forced here.
struct AllocFailure {
    // Decides the box: kNoMemory gives the memory text, kBadImage the invalid-file text, and -5
    // none. The text returned to the caller is the same for the three codes.
    int32_t code;
    bool onUndo;     // fail the undo slot's allocation instead of the working image's
    const char* box; // empty: no box
};

// Set by the test before the engine is used, because the replacement routine is a plain function
// and can't carry its own settings.
int32_t failCode = 0;
int allocCallsBeforeFailure = 0;
int32_t FailingAlloc(ImageDescriptor* image, int32_t width, int32_t height, int32_t bits) {
    // The counter is tested before it is lowered. Starting at 0, the first call fails; starting at
    // 1, the first goes to the real routine and the second fails. Afterwards it is negative, so
    // further calls go through.
    if (allocCallsBeforeFailure-- == 0)
        return failCode;
    return allocimage(image, width, height, bits);
}

class AllocFailureTest : public EngineTest, public ::testing::WithParamInterface<AllocFailure> {};

TEST_P(AllocFailureTest, BoxThenCannotAllocateAndBothSlotsEmpty) {
    if (!HavePeer("convert"))
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    const AllocFailure& c = GetParam();
    const QString path = MakeBmp("pic.bmp");
    ASSERT_FALSE(path.isEmpty());
    // A default table already holds working routines; the test replaces just the two it watches.
    ImageRoutines routines;
    routines.allocimage = FailingAlloc;
    routines.freeimage = CountingFree;
    failCode = c.code;
    // The working image is allocated first and the undo image second, so letting one call through
    // puts the failure on the undo slot. The working image then exists and must be released, which
    // is the one freeimage call expected at the end.
    allocCallsBeforeFailure = c.onUndo ? 1 : 0;
    ImageEngine engine(helpers, routines);

    EXPECT_EQ(engine.LoadImageFile(path, "shown.bmp"), "Cannot allocate enough memory!");
    const std::vector<QString> boxes = ErrorBoxes();
    if (*c.box == '\0') {
        EXPECT_TRUE(boxes.empty());
    } else {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], QString(c.box));
    }
    EXPECT_EQ(engine.SlotAllocated(Slot::Work), 0);
    EXPECT_EQ(engine.SlotAllocated(Slot::Undo), 0);
    EXPECT_EQ(freeCalls, c.onUndo ? 1 : 0); // the working image, allocated first
}

INSTANTIATE_TEST_SUITE_P(
    Codes, AllocFailureTest,
    ::testing::Values(
        AllocFailure{kNoMemory, false,
                     "There is not enough memory to allocate for this image.  Close down some "
                     "applications and then try again."},
        AllocFailure{kNoMemory, true,
                     "There is not enough memory to allocate for this image.  Close down some "
                     "applications and then try again."},
        AllocFailure{kBadImage, false, "'shown.bmp' is an invalid graphic file!"},
        AllocFailure{kBadImage, true, "'shown.bmp' is an invalid graphic file!"},
        AllocFailure{-5, false, ""}));

// Fails without touching the descriptor, so the slots stay as the engine allocated them.
int32_t FailingLoadBmp(const char*, ImageDescriptor*) {
    return kBadBmp;
}

TEST_F(EngineTest, FailedLoadEmptiesWorkAndUndo) {
    if (!HavePeer("convert"))
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    const QString path = MakeBmp("pic.bmp");
    ASSERT_FALSE(path.isEmpty());
    ImageRoutines routines;
    routines.loadbmp = FailingLoadBmp; // a file that changes between query and load
    routines.freeimage = CountingFree;
    ImageEngine engine(helpers, routines);
    EXPECT_EQ(engine.LoadImageFile(path, "pic.bmp"), "'pic.bmp' is an invalid BMP file!");
    EXPECT_EQ(engine.SlotAllocated(Slot::Work), 0);
    EXPECT_EQ(engine.SlotAllocated(Slot::Undo), 0);
    // Both slots were already allocated when the load routine failed, so each is released once.
    EXPECT_EQ(freeCalls, 2);
    EXPECT_TRUE(ui.boxes.empty());
}

// ---- Slots ----

TEST_F(EngineTest, ReleasingASlotTwiceCallsFreeimageOnce) {
    ImageRoutines routines;
    routines.freeimage = CountingFree;
    {
        // The inner scope ends the engine's life before the final count is checked.
        ImageEngine engine(helpers, routines);
        for (Slot slot : {Slot::Work, Slot::Undo, Slot::Preview, Slot::EightBit}) {
            SCOPED_TRACE(static_cast<int>(slot));
            // Cleared for each slot, so the counts in one round do not depend on the slots before
            // it.
            freeCalls = 0;
            engine.FreeSlot(slot); // empty: nothing to release
            EXPECT_EQ(freeCalls, 0);
            ASSERT_EQ(engine.AllocSlot(slot, 5, 3, 8), kOk);
            EXPECT_EQ(engine.SlotAllocated(slot), 1);
            engine.FreeSlot(slot);
            // The second release must find the slot marked empty; passing the same pixels to
            // freeimage again would be a double release.
            engine.FreeSlot(slot);
            EXPECT_EQ(freeCalls, 1);
            EXPECT_EQ(engine.SlotAllocated(slot), 0);
            EXPECT_EQ(engine.slot(slot).pixels, nullptr);
        }
        ASSERT_EQ(engine.AllocSlot(Slot::Preview, 5, 3, 24), kOk);
        // Leaves only the release made by the engine's destructor to be counted.
        freeCalls = 0;
    }
    EXPECT_EQ(freeCalls, 1); // the engine releases what it still holds
}

TEST_F(EngineTest, AllocatingAnOccupiedSlotReleasesItFirst) {
    ImageRoutines routines;
    routines.freeimage = CountingFree;
    ImageEngine engine(helpers, routines);
    ASSERT_EQ(engine.AllocSlot(Slot::Work, 4, 4, 24), kOk);
    ASSERT_EQ(engine.AllocSlot(Slot::Work, 2, 2, 1), kOk);
    EXPECT_EQ(freeCalls, 1);
    // The old image is released before the new allocation is tried, so a refused depth of 16 still
    // costs the previous picture: the count rises to 2 and the slot ends empty.
    EXPECT_EQ(engine.AllocSlot(Slot::Work, 2, 2, 16), kBadBitsPerPixel);
    EXPECT_EQ(freeCalls, 2);
    EXPECT_EQ(engine.SlotAllocated(Slot::Work), 0);
}

// ---- 8-bit copies ----

// A 24-bit working image of the given colours, one per pixel along a row.
void FillWork(ImageEngine& engine, const std::vector<Rgb>& colours) {
    const int width = static_cast<int>(colours.size());
    // An ASSERT in a helper returns from the helper only; the calling test would go on.
    ASSERT_EQ(engine.AllocSlot(Slot::Work, width, 1, 24), kOk);
    for (int x = 0; x < width; ++x) {
        // Pixels are three bytes in the order red, green, blue. With a single row, x * 3 is the
        // whole offset and no row length is involved.
        engine.WorkImage().pixels[x * 3] = colours[x].red;
        engine.WorkImage().pixels[x * 3 + 1] = colours[x].green;
        engine.WorkImage().pixels[x * 3 + 2] = colours[x].blue;
    }
    // Set by hand, since no file query has run here to fill in the picture's size and depth.
    engine.CurrentImage().Width = width;
    engine.CurrentImage().Height = 1;
    engine.CurrentImage().BitsPerPixel = 24;
}

// Black, white, the three primaries, a mid grey and two mixed colours. Black must stay first,
// because the rainbow palette test reads pixel 0 as black.
const std::vector<Rgb> kColours = {{0, 0, 0},   {255, 255, 255}, {255, 0, 0},    {0, 255, 0},
                                   {0, 0, 255}, {128, 128, 128}, {200, 100, 50}, {17, 34, 51}};

TEST_F(EngineTest, GrayCopyIsEightBitGrayOfTheWorkingImage) {
    ImageEngine engine(helpers);
    FillWork(engine, kColours);
    ASSERT_TRUE(engine.MakeGrayCopy());
    const ImageDescriptor& gray = engine.EightBitImage();
    EXPECT_EQ(engine.SlotAllocated(Slot::EightBit), 1);
    ASSERT_EQ(gray.bitsPerPixel, 8);
    ASSERT_EQ(gray.width, static_cast<int>(kColours.size()));
    EXPECT_EQ(engine.SlotAllocated(Slot::Work), 1); // the source stays
    for (size_t x = 0; x < kColours.size(); ++x) {
        SCOPED_TRACE(x);
        // An 8-bit pixel is an index into the palette, so greyness and brightness are checked on
        // the entry it points to, not on the pixel value.
        const Rgb& entry = gray.palette[gray.pixels[x]];
        EXPECT_EQ(entry.red, entry.green);
        EXPECT_EQ(entry.green, entry.blue);
        // The usual luma weights for red, green and blue: {200, 100, 50} gives 59.8 + 58.7 + 5.7 =
        // 124.2. The tolerance of 3 leaves room for rounding, so whole values from 122 to 127
        // pass.
        const double luma =
            0.299 * kColours[x].red + 0.587 * kColours[x].green + 0.114 * kColours[x].blue;
        EXPECT_NEAR(entry.red, luma, 3.0);
    }
}

TEST_F(EngineTest, EightBitCopyUsesTheRainbowPalette) {
    ImageEngine engine(helpers);
    FillWork(engine, kColours);
    ASSERT_TRUE(engine.MakeEightBitCopy());
    const ImageDescriptor& copy = engine.EightBitImage();
    ASSERT_EQ(copy.bitsPerPixel, 8);
    ASSERT_EQ(copy.width, static_cast<int>(kColours.size()));
    // A one-pixel image made only to carry the reference palette. It is allocated outside the
    // engine's slots, so the test has to release it itself.
    ImageDescriptor rainbow;
    ASSERT_EQ(allocimage(&rainbow, 1, 1, 8), kOk);
    rainbowpalette(&rainbow);
    for (int i = 0; i < 256; ++i) {
        // EXPECT lets the loop go on after a mismatch, so the differing entries are reported with
        // their index and the release below is still reached.
        EXPECT_EQ(copy.palette[i].red, rainbow.palette[i].red) << i;
        EXPECT_EQ(copy.palette[i].green, rainbow.palette[i].green) << i;
        EXPECT_EQ(copy.palette[i].blue, rainbow.palette[i].blue) << i;
    }
    freeimage(&rainbow);
    // Black and white are on the palette: error diffusion starting from them keeps them.
    const Rgb& black = copy.palette[copy.pixels[0]];
    // The bound of 120 is on the sum of the three channels: a nearly black entry passes, while one
    // strong channel, such as pure red with 255, fails.
    EXPECT_LE(black.red + black.green + black.blue, 3 * 40);
}

TEST_F(EngineTest, EightBitCopiesFailWithoutAWorkingImageSize) {
    ImageEngine engine(helpers);
    // A new engine has neither a working image nor a size for one. Both copies must report that
    // through their result alone, with no box and with the 8-bit slot left empty.
    EXPECT_FALSE(engine.MakeGrayCopy());
    EXPECT_FALSE(engine.MakeEightBitCopy());
    EXPECT_EQ(engine.SlotAllocated(Slot::EightBit), 0);
    EXPECT_TRUE(ui.boxes.empty());
}

} // namespace
} // namespace vimo::testing
