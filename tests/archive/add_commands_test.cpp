// "Add to Archive" and "Move to Archive": rows built from disk files with their previews,
// duplicates, failures part-way, and what a move may delete.

#include "archive/add_commands.h"
#include "archive/blob_transfer.h"
#include "archive/catalogue.h"
#include "archive/database.h"
#include "browser/disk_panes.h"
#include "core/command_helpers.h"
#include "db_test_util.h"
#include "image/image_engine.h"
#include "image/lib/imglib.h"
#include "image/preview.h"
#include "stores.h"
#include "test_files.h"
#include "tests/support/scripted_ui.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vimo::testing {
namespace {

class FakePreviewView : public PreviewView {
public:
    int32_t showPreview(const imglib::ImageDescriptor&) override {
        ++shown;
        return imglib::kOk;
    }
    void clearPreview() override { ++clears; }
    void setFrameSize(int32_t, int32_t) override { ++frameSizes; }
    int shown = 0;
    int clears = 0;
    int frameSizes = 0;
};

// Writes an image of the size and depth with our own savers; false when a step failed.
bool MakeImage(const QString& path, int32_t width, int32_t height, int32_t bits, Format format) {
    imglib::ImageDescriptor image{};
    if (imglib::allocimage(&image, width, height, bits) != imglib::kOk)
        return false;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < image.stride && x < width * 3; ++x)
            image.pixels[y * image.stride + x] = static_cast<uint8_t>((x * 7 + y * 3) & 0xff);
    const bool saved = SaveImage(path, image, format);
    imglib::freeimage(&image);
    return saved;
}

// Quadrants of the colours below, at 24 bits; false when a step failed.
constexpr uint8_t kQuadrants[4][3] = {{220, 30, 30}, {30, 200, 40}, {30, 40, 210}, {240, 240, 240}};

bool MakeQuadrants(const QString& path, int32_t width, int32_t height, Format format) {
    imglib::ImageDescriptor image{};
    if (imglib::allocimage(&image, width, height, 24) != imglib::kOk)
        return false;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* rgb = kQuadrants[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
            std::copy(rgb, rgb + 3, image.pixels + y * image.stride + x * 3);
        }
    const bool saved =
        SaveImage(path, image, format == Format::Jpg ? Format::Jpg : Format::Bmp, 90);
    imglib::freeimage(&image);
    return saved;
}

// The frame header's offset in a JPEG (its 0xFF), or -1.
int FrameHeader(const QByteArray& jpeg) {
    return jpeg.indexOf(QByteArray("\xFF\xC0", 2));
}

class AddCommandsTest : public TempFolder {
protected:
    static constexpr int kArchive = 4;

    void SetUp() override {
        ASSERT_TRUE(QDir(dir_.path()).mkdir("pics"));
        folder_ = Path("pics") + "/";
        dbPath_ = Path("vimo20.mdb");
        QString error;
        ASSERT_TRUE(CreateEmptyDatabase(dbPath_, &error)) << error.toStdString();
        RunSql(dbPath_, "INSERT INTO Archives (Number, Name) VALUES (4, 'Holiday');"
                        "INSERT INTO Archives (Number, Name) VALUES (5, 'Other');");
        ASSERT_EQ(db_.OpenArchiveDatabase(dbPath_), 0);
        state_.currentArchiveName = "Holiday";
        state_.currentArchiveNumber = kArchive;
        state_.currentFolder = folder_;
        state_.random.seed(20261213);
    }

    // Builds the commands over the files now in the folder and selects the named ones.
    void Open(const QStringList& selected) {
        const std::vector<Volume> volumes{{"/", "", "ext4"}};
        panes_ = std::make_unique<DiskPanes>(
            state_, helpers_, [volumes] { return volumes; }, Path("pics"));
        FilePane& pane = panes_->filePaneForSelection();
        for (int i = 0; i < pane.count(); ++i)
            pane.SetSelected(i, selected.contains(pane.entries()[i].name));
        ASSERT_EQ(pane.SelectedNames().size(), selected.size());
        commands_ = std::make_unique<AddCommands>(state_, helpers_, db_, catalogue_, engine_,
                                                  preview_, *panes_);
    }

    QString Query(const QString& sql) const { return QueryText(dbPath_, sql.toUtf8().constData()); }
    int MemberRows() const { return Query("SELECT count(*) FROM Graphics").toInt(); }
    QStringList Folder() const {
        return QDir(folder_).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                                       QDir::Name);
    }
    QStringList BoxTexts() const {
        QStringList texts;
        for (const RecordedBox& box : ui_.boxes)
            texts << box.text;
        return texts;
    }
    QStringList FilePaneNames() const {
        QStringList names;
        for (const FileEntry& entry : panes_->filePane().entries())
            names << entry.name;
        return names;
    }
    // The stored bytes of a member, fetched into the database's folder.
    QByteArray Fetched(const QString& name, bool preview) {
        BlobTransfer transfer(state_, helpers_, db_);
        const FetchResult result = preview ? transfer.FetchMemberPreview(name, dir_.path() + "/")
                                           : transfer.FetchMemberFile(name, dir_.path() + "/");
        if (!result.ok())
            return "<" + result.error.toUtf8() + ">";
        QFile file(result.path);
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        QFile::remove(result.path);
        return bytes;
    }
    // Width and height of the stored preview, read as a JPEG.
    std::pair<int, int> PreviewSize(const QString& name) {
        const QString path = StoredPreviewFile(name);
        imglib::InfoRecordJpg info{};
        const int32_t code = imglib::jpeginfo(QFile::encodeName(path).constData(), &info);
        QFile::remove(path);
        return code == imglib::kOk ? std::pair{info.width, info.height} : std::pair{-1, -1};
    }
    // The stored preview, written to a file of the test folder.
    QString StoredPreviewFile(const QString& name) {
        const QByteArray bytes = Fetched(name, true);
        const QString path = Path("preview.jpg");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // A 24-bit stored preview, decoded by our JPEG loader.
    std::optional<QImage> StoredPreview(const QString& name) {
        const QString path = StoredPreviewFile(name);
        const QByteArray file = QFile::encodeName(path);
        std::optional<QImage> result;
        imglib::InfoRecordJpg info{};
        imglib::ImageDescriptor image{};
        if (imglib::jpeginfo(file.constData(), &info) == imglib::kOk && info.bitsPerPixel == 24 &&
            imglib::allocimage(&image, info.width, info.height, 24) == imglib::kOk) {
            if (imglib::loadjpg(file.constData(), &image) == imglib::kOk) {
                result.emplace(image.width, image.height, QImage::Format_RGB888);
                for (int y = 0; y < image.height; ++y)
                    std::copy_n(image.pixels + y * image.stride, image.width * 3,
                                result->scanLine(y));
            }
            imglib::freeimage(&image);
        }
        QFile::remove(path);
        return result;
    }
    void ExpectClosedDown() {
        EXPECT_EQ(state_.inCommand, 0);
        EXPECT_FALSE(ui_.busyOn);
        EXPECT_EQ(engine_.SlotAllocated(Slot::Work), 0);
        EXPECT_EQ(engine_.SlotAllocated(Slot::Undo), 0);
    }

    QString folder_;
    QString dbPath_;
    AppState state_;
    ScriptedUi ui_;
    CommandHelpers helpers_{state_, ui_};
    ArchiveDatabase db_;
    Catalogue catalogue_{state_, helpers_, db_};
    ImageEngine engine_{helpers_};
    FakePreviewView view_;
    Preview preview_{helpers_, engine_, view_, {}};
    std::unique_ptr<DiskPanes> panes_;
    std::unique_ptr<AddCommands> commands_;
};

TEST_F(AddCommandsTest, AddStoresEachFileWithItsBytesAndAFittedPreview) {
    ASSERT_TRUE(MakeImage(folder_ + "wide.jpg", 400, 300, 24, Format::Jpg));
    ASSERT_TRUE(MakeImage(folder_ + "tall.bmp", 300, 400, 8, Format::Bmp));
    ASSERT_TRUE(MakeImage(folder_ + "left.gif", 20, 20, 8, Format::Gif)); // not selected
    state_.previewLoaded = true;
    Open({"wide.jpg", "tall.bmp"});

    commands_->AddCommand();

    EXPECT_TRUE(ui_.boxes.empty()) << BoxTexts().join('\n').toStdString();
    EXPECT_EQ(MemberRows(), 2);
    // List order: tall.bmp before wide.jpg.
    EXPECT_EQ(ui_.statusHistory, (QStringList{"Adding tall.bmp...", "Adding wide.jpg...", ""}));
    EXPECT_EQ(ui_.progressHistory, (std::vector<std::optional<double>>{50.0, 100.0, std::nullopt}));
    ExpectClosedDown();
    EXPECT_FALSE(state_.previewLoaded);
    EXPECT_GE(view_.clears, 1);
    EXPECT_EQ(view_.frameSizes, 0) << "the preview frame on the screen is not touched";
    // Nothing but the files: no temporary preview is left behind, nothing was deleted.
    EXPECT_EQ(Folder(), (QStringList{"left.gif", "tall.bmp", "wide.jpg"}));

    for (const auto& [name, width, height] :
         {std::tuple{QString("wide.jpg"), 177, 133}, std::tuple{QString("tall.bmp"), 100, 134}}) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray disk = ReadFile("pics/" + name);
        EXPECT_EQ(Query("SELECT ArchiveNumber || '|' || FileSize || '|' || ifnull(Description, "
                        "'NULL') || '|' || (PreviewSize = length(PreviewStuff)) FROM Graphics "
                        "WHERE Name = '" +
                        name + "'"),
                  QString("4|%1|NULL|1").arg(disk.size()));
        EXPECT_EQ(Fetched(name, false), disk);
        EXPECT_EQ(PreviewSize(name), (std::pair{width, height}));
    }
    const QString tallSize = QString::number(ReadFile("pics/tall.bmp").size());
    const QString wideSize = QString::number(ReadFile("pics/wide.jpg").size());
    EXPECT_EQ(catalogue_.memberList().texts(),
              (QStringList{MemberLine("tall.bmp", tallSize.toLongLong(), ""),
                           MemberLine("wide.jpg", wideSize.toLongLong(), "")}));
    EXPECT_EQ(state_.memberCount, 2);
}

// Names the archive holds are refused whatever their case; a member of another archive is
// no obstacle. Both commands list the refused names in one box at the end.
TEST_F(AddCommandsTest, DuplicateNamesAreSkippedAndNamedOnceAtTheEnd) {
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "add");
        ui_ = ScriptedUi{};
        RunSql(dbPath_, "DELETE FROM Graphics;"
                        "INSERT INTO Graphics (ArchiveNumber, Name, FileSize, PreviewSize) VALUES"
                        " (4, 'cat.gif', 1, 1), (4, 'DOG.JPG', 1, 1), (5, 'new.bmp', 1, 1);");
        ASSERT_TRUE(MakeImage(folder_ + "cat.gif", 30, 20, 8, Format::Gif));
        ASSERT_TRUE(MakeImage(folder_ + "dog.jpg", 30, 20, 24, Format::Jpg));
        ASSERT_TRUE(MakeImage(folder_ + "new.bmp", 30, 20, 8, Format::Bmp));
        Open({"cat.gif", "dog.jpg", "new.bmp"});

        move ? commands_->MoveCommand() : commands_->AddCommand();

        ASSERT_EQ(ui_.boxes.size(), 1u) << BoxTexts().join('\n').toStdString();
        EXPECT_EQ(ui_.boxes[0].style, BoxStyle::Information);
        EXPECT_EQ(ui_.boxes[0].text, kDuplicatesIntro + "cat.gif, dog.jpg");
        EXPECT_EQ(Query("SELECT group_concat(k, ',') FROM (SELECT ArchiveNumber || Name AS k FROM "
                        "Graphics ORDER BY rowid)"),
                  "4cat.gif,4DOG.JPG,5new.bmp,4new.bmp");
        EXPECT_EQ(ui_.progressHistory.size(), 4u);
        ExpectClosedDown();
        // A move deletes only the stored file; the file pane shows what is left.
        const QStringList left =
            move ? QStringList{"cat.gif", "dog.jpg"} : QStringList{"cat.gif", "dog.jpg", "new.bmp"};
        EXPECT_EQ(Folder(), left);
        EXPECT_EQ(FilePaneNames(), left);
        for (const QString& name : Folder())
            QFile::remove(folder_ + name);
    }
}

// A file that does not load, or whose row the database refuses, says so and stays on disk;
// the files around it are still moved.
TEST_F(AddCommandsTest, MoveDeletesOnlyTheFilesWhoseRowsWereStored) {
    ASSERT_TRUE(MakeImage(folder_ + "a.gif", 40, 30, 8, Format::Gif));
    WriteFile("pics/b.gif", "GIF89a but nothing after it");
    ASSERT_TRUE(MakeImage(folder_ + "c.jpg", 40, 30, 24, Format::Jpg));
    ASSERT_TRUE(MakeImage(folder_ + "d.bmp", 40, 30, 8, Format::Bmp));
    // The database refuses this one name.
    RunSql(dbPath_, "ALTER TABLE Graphics ADD COLUMN Refused INTEGER CHECK (Name <> 'd.bmp')");
    Open({"a.gif", "b.gif", "c.jpg", "d.bmp"});

    commands_->MoveCommand();

    EXPECT_EQ(BoxTexts(),
              (QStringList{"b.gif is an invalid graphic file!", StoreFailureText("d.bmp")}));
    EXPECT_EQ(
        Query("SELECT group_concat(Name, ',') FROM (SELECT Name FROM Graphics ORDER BY rowid)"),
        "a.gif,c.jpg");
    EXPECT_EQ(Folder(), (QStringList{"b.gif", "d.bmp"}));
    EXPECT_EQ(FilePaneNames(), (QStringList{"b.gif", "d.bmp"}));
    EXPECT_EQ(ui_.statusHistory, (QStringList{"Moving a.gif...", "Moving b.gif...",
                                              "Moving c.jpg...", "Moving d.bmp...", ""}));
    EXPECT_EQ(ui_.progressHistory,
              (std::vector<std::optional<double>>{25.0, 50.0, 75.0, 100.0, std::nullopt}));
    ExpectClosedDown();
}

// A JPEG that covers the preview at 1/2, 1/4 or 1/8 of its size is decoded only that far;
// smaller JPEGs and other types load whole. Either way the preview shows the picture at the
// size the whole image fits.
TEST_F(AddCommandsTest, PreviewsShowThePictureWhetherDecodedReducedOrWhole) {
    struct Case {
        const char* name;
        int32_t width, height;
        Format format;
        int previewWidth, previewHeight;
    };
    const Case cases[] = {
        {"eighth.jpg", 1600, 1200, Format::Jpg, 177, 133}, // 200 x 150 at 1/8
        {"quarter.jpg", 600, 800, Format::Jpg, 100, 134},  // 75 x 100 at 1/8 is too small
        {"whole.jpg", 300, 200, Format::Jpg, 177, 118},    // no reduction covers the preview
        {"whole.bmp", 640, 480, Format::Bmp, 177, 133},
    };
    QStringList names;
    for (const Case& c : cases) {
        ASSERT_TRUE(MakeQuadrants(folder_ + c.name, c.width, c.height, c.format));
        names << c.name;
    }
    Open(names);

    commands_->AddCommand();

    EXPECT_TRUE(ui_.boxes.empty()) << BoxTexts().join('\n').toStdString();
    ExpectClosedDown();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QImage> preview = StoredPreview(c.name);
        ASSERT_TRUE(preview);
        ASSERT_EQ(preview->size(), QSize(c.previewWidth, c.previewHeight));
        for (int q = 0; q < 4; ++q) {
            const QColor got = preview->pixelColor((q % 2 ? 3 : 1) * preview->width() / 4,
                                                   (q / 2 ? 3 : 1) * preview->height() / 4);
            const int channels[3] = {got.red(), got.green(), got.blue()};
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(channels[k], kQuadrants[q][k], 12) << "quadrant " << q;
        }
    }
}

// The reduced decode must refuse exactly what the whole load refuses, with the same boxes,
// and accept what it accepts; a refused file is not stored and a move keeps it on disk.
struct DamagedJpegCase {
    const char* name;
    std::function<QByteArray(QByteArray)> damage; // applied to a good 800 x 600 JPEG
    bool stored;
};

void PrintTo(const DamagedJpegCase& c, std::ostream* os) {
    *os << c.name;
}

class AddDamagedJpegTest : public AddCommandsTest,
                           public ::testing::WithParamInterface<DamagedJpegCase> {};

TEST_P(AddDamagedJpegTest, IsTreatedAsTheWholeLoadTreatsIt) {
    const DamagedJpegCase& c = GetParam();
    const QString name = QString(c.name) + ".jpg";
    ASSERT_TRUE(MakeQuadrants(folder_ + "good.jpg", 800, 600, Format::Jpg));
    const QByteArray damaged = c.damage(ReadFile("pics/good.jpg"));
    ASSERT_FALSE(damaged.isEmpty());
    QFile::remove(folder_ + "good.jpg");
    WriteFile("pics/" + name, damaged);
    // What the whole load says of the file.
    ImageEngine whole(helpers_);
    const QString loadMessage = whole.LoadImageFile(folder_ + name, name);
    ASSERT_EQ(loadMessage.isEmpty(), c.stored) << loadMessage.toStdString();
    const QStringList wholeBoxes = BoxTexts();
    ui_ = ScriptedUi{};
    Open({name});

    commands_->MoveCommand();

    ExpectClosedDown();
    EXPECT_EQ(MemberRows(), c.stored ? 1 : 0);
    EXPECT_EQ(Folder(), c.stored ? QStringList{} : QStringList{name});
    EXPECT_EQ(BoxTexts(),
              c.stored ? QStringList{} : wholeBoxes + QStringList{InvalidGraphicText(name)});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddDamagedJpegTest,
    ::testing::Values(
        // The scan names a quantisation table that was never defined: a fatal decode error.
        DamagedJpegCase{"undefined_table",
                        [](QByteArray jpeg) {
                            const int sof = FrameHeader(jpeg);
                            if (sof < 0)
                                return QByteArray();
                            jpeg[sof + 12] = 3; // the first component's table
                            return jpeg;
                        },
                        false},
        // A size the whole image cannot be held at, though 1/8 of it could (and that its
        // data cannot fill, so the header is refused).
        DamagedJpegCase{"huge_size",
                        [](QByteArray jpeg) {
                            const int sof = FrameHeader(jpeg);
                            if (sof < 0)
                                return QByteArray();
                            for (const int at : {sof + 5, sof + 7}) {
                                jpeg[at] = char(0xFF);
                                jpeg[at + 1] = char(0xDC); // 65500
                            }
                            return jpeg;
                        },
                        false},
        // Cut inside the scan: invalid, as a cut file of any type is.
        DamagedJpegCase{"cut_mid_scan",
                        [](const QByteArray& jpeg) { return jpeg.left(jpeg.size() / 2); }, false},
        // Whole: stored.
        DamagedJpegCase{"whole", [](const QByteArray& jpeg) { return jpeg; }, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AddCommandsTest, NothingHappensWithoutAnArchiveOrWithoutASelection) {
    ASSERT_TRUE(MakeImage(folder_ + "a.gif", 40, 30, 8, Format::Gif));
    state_.currentArchiveName.clear();
    for (const bool selected : {false, true}) {
        Open(selected ? QStringList{"a.gif"} : QStringList{});
        ui_ = ScriptedUi{};
        commands_->AddCommand();
        commands_->MoveCommand();
        EXPECT_EQ(BoxTexts(), (QStringList{kNoArchiveYet, kNoArchiveYet}));
        EXPECT_EQ(ui_.boxes[0].style, BoxStyle::Error);
        EXPECT_TRUE(ui_.statusHistory.isEmpty());
        EXPECT_TRUE(ui_.progressHistory.empty());
    }
    // With an archive but no selection: nothing at all.
    state_.currentArchiveName = "Holiday";
    Open({});
    ui_ = ScriptedUi{};
    commands_->MoveCommand();
    EXPECT_TRUE(ui_.boxes.empty());
    EXPECT_TRUE(ui_.progressHistory.empty());
    EXPECT_FALSE(ui_.busyOn);
    EXPECT_EQ(MemberRows(), 0);
    EXPECT_EQ(Folder(), QStringList{"a.gif"});
}

// A click that arrives while a command runs is dropped, since both would share the image
// slots and the recordset slot.
TEST_F(AddCommandsTest, AClickDuringARunningCommandIsDropped) {
    ASSERT_TRUE(MakeImage(folder_ + "a.gif", 40, 30, 8, Format::Gif));
    Open({"a.gif"});
    state_.inCommand = 1;
    commands_->AddCommand();
    EXPECT_TRUE(ui_.statusHistory.isEmpty());
    EXPECT_EQ(MemberRows(), 0);
    EXPECT_EQ(state_.inCommand, 1);
}

// "Create New Archive" and the archive "Delete" item open during the pauses of a move; they
// must leave its slot and its archive alone, and the move must go on under its flag.
TEST_F(AddCommandsTest, ArchiveMenuItemsDoNothingWhileAMoveStoresARow) {
    ASSERT_TRUE(MakeImage(folder_ + "a.gif", 300, 200, 8, Format::Gif));
    ASSERT_TRUE(MakeImage(folder_ + "b.gif", 300, 200, 8, Format::Gif));
    Open({"a.gif", "b.gif"});
    catalogue_.FillArchiveList();
    catalogue_.archiveList().setSelected(catalogue_.archiveList().indexOf("Holiday"), true);

    int fired = 0;
    std::vector<int> flagAfterHandlers;
    std::function<void()> clickArchiveMenu;
    clickArchiveMenu = [&] {
        ui_.injectedEvents.push_back(clickArchiveMenu);
        const Recordset* rs = db_.Slot(0);
        if (!rs || rs->EditMode() != Recordset::Mode::Adding)
            return; // only while a row is being stored
        ++fired;
        ui_.inputs = {QString("New")};
        ui_.answers = {AnswerNo};
        catalogue_.CreateNewArchiveCommand();
        ui_.answers = {AnswerYes};
        catalogue_.DeleteArchiveMenuCommand();
        flagAfterHandlers.push_back(state_.inCommand);
    };
    ui_.injectedEvents = {clickArchiveMenu};
    commands_->MoveCommand();
    ui_.injectedEvents.clear();

    EXPECT_GT(fired, 0);
    EXPECT_TRUE(ui_.inputPrompts.isEmpty());
    EXPECT_EQ(flagAfterHandlers, std::vector<int>(fired, 1));
    EXPECT_EQ(Query("SELECT group_concat(Number || ':' || Name, ',') FROM Archives"),
              "4:Holiday,5:Other");
    EXPECT_EQ(Query("SELECT group_concat(ArchiveNumber || ':' || Name, ',') FROM Graphics"),
              "4:a.gif,4:b.gif");
    EXPECT_EQ(state_.currentArchiveName, "Holiday");
    EXPECT_TRUE(Folder().isEmpty());
    ExpectClosedDown();
}

// The files of a run as AddFiles takes them: each path of the test folder with its file name.
std::vector<PictureFile> FilesAt(const QString& root, const QStringList& paths) {
    std::vector<PictureFile> files;
    for (const QString& path : paths)
        files.push_back(
            PictureFile{root + path, QFileInfo(path).fileName(), QFileInfo(root + path).size()});
    return files;
}

// A collection's dated folders repeat names: with keepBoth a second picture of a name is
// stored under the first free number, a picture whose bytes the archive holds (under the name
// or a numbered twin) is already there, and a run over the same files adds nothing. A move
// deletes what the archive holds byte for byte.
TEST_F(AddCommandsTest, TwinsGetNumberedNamesAndPicturesAlreadyThereAreAddedOnce) {
    for (const char* day : {"d1", "d2", "d3", "d4"})
        ASSERT_TRUE(QDir(folder_).mkdir(day));
    ASSERT_TRUE(MakeImage(folder_ + "d1/IMG_0001.JPG", 40, 30, 24, Format::Jpg));
    ASSERT_TRUE(MakeImage(folder_ + "d2/IMG_0001.JPG", 50, 30, 24, Format::Jpg));
    ASSERT_TRUE(QFile::copy(folder_ + "d1/IMG_0001.JPG", folder_ + "d3/IMG_0001.JPG"));
    ASSERT_TRUE(MakeImage(folder_ + "d4/img_0001.jpg", 60, 30, 24, Format::Jpg));
    // Another program stored a ~2 already: the next twin is ~3.
    RunSql(dbPath_, "INSERT INTO Graphics (ArchiveNumber, Name, FileSize, PreviewSize) VALUES"
                    " (4, 'IMG_0001~2.JPG', 1, 1)");
    const std::vector<PictureFile> files = FilesAt(
        folder_, {"d1/IMG_0001.JPG", "d2/IMG_0001.JPG", "d3/IMG_0001.JPG", "d4/img_0001.jpg"});
    Open({});
    AddOptions options;
    options.keepBoth = true;
    options.jobs = 2;

    const AddReport first = commands_->AddFiles(files, options);

    EXPECT_TRUE(ui_.boxes.empty()) << BoxTexts().join('\n').toStdString();
    EXPECT_EQ(first.added, 3);
    EXPECT_EQ(first.alreadyThere, 1);
    EXPECT_EQ(first.storedNames, (QStringList{"IMG_0001.JPG", "IMG_0001~3.JPG", "img_0001~4.jpg"}));
    EXPECT_EQ(Fetched("IMG_0001.JPG", false), ReadFile("pics/d1/IMG_0001.JPG"));
    EXPECT_EQ(Fetched("IMG_0001~3.JPG", false), ReadFile("pics/d2/IMG_0001.JPG"));
    EXPECT_EQ(Fetched("img_0001~4.jpg", false), ReadFile("pics/d4/img_0001.jpg"));
    ExpectClosedDown();

    // Again: everything is there.
    const AddReport again = commands_->AddFiles(files, options);
    EXPECT_EQ(again.added, 0);
    EXPECT_EQ(again.alreadyThere, 4);
    EXPECT_EQ(MemberRows(), 4);

    // Without keepBoth the names are held: refused and named, as ever.
    const AddReport plain = commands_->AddFiles(files, AddOptions{});
    EXPECT_EQ(plain.nameHeld, 4);
    EXPECT_EQ(plain.notAddedPaths.size(), 4);
    ASSERT_FALSE(ui_.boxes.empty());
    EXPECT_EQ(ui_.boxes.back().text,
              kDuplicatesIntro + "IMG_0001.JPG, IMG_0001.JPG, IMG_0001.JPG, img_0001.jpg");

    // A move of the same files: their bytes are in the archive, so the disk files go.
    options.move = true;
    const AddReport moved = commands_->AddFiles(files, options);
    EXPECT_EQ(moved.alreadyThere, 4);
    EXPECT_EQ(MemberRows(), 4);
    for (const PictureFile& file : files)
        EXPECT_FALSE(QFileInfo::exists(file.path)) << file.path.toStdString();
}

// Workers finish in any order, but the files are stored, counted and reported in file order,
// with the same members and previews whatever the number of workers.
TEST_F(AddCommandsTest, FilesAreStoredAndReportedInTheirOrderWhateverTheWorkers) {
    QStringList names;
    for (int i = 0; i < 12; ++i) {
        const QString name = QString("f%1.%2").arg(i, 2, 10, QChar('0')).arg(i % 2 ? "gif" : "jpg");
        names << name;
        if (i == 3)
            WriteFile("pics/" + name, "GIF89a, cut short");
        else if (i != 8) // f08.jpg is named but missing: it cannot be opened
            ASSERT_TRUE(MakeImage(folder_ + name, 200 + 40 * i, 150, i % 2 ? 8 : 24,
                                  i % 2 ? Format::Gif : Format::Jpg));
    }
    QStringList previews;
    for (const int jobs : {1, 4}) {
        SCOPED_TRACE(jobs);
        RunSql(dbPath_, "DELETE FROM Graphics");
        ui_ = ScriptedUi{};
        Open({});
        AddOptions options;
        options.jobs = jobs;
        std::vector<AddProgress> seen;
        commands_->SetProgressObserver([&](const AddProgress& p) { seen.push_back(p); });

        const AddReport report = commands_->AddFiles(FilesAt(folder_, names), options);

        EXPECT_EQ(BoxTexts(),
                  (QStringList{InvalidGraphicText("f03.gif"), InvalidGraphicText("f08.jpg")}));
        EXPECT_EQ(report.added, 10);
        EXPECT_EQ(report.damaged, 1);
        EXPECT_EQ(report.unreadable, 1);
        EXPECT_EQ(report.notAddedPaths, (QStringList{folder_ + "f03.gif", folder_ + "f08.jpg"}));
        QStringList statuses;
        std::vector<std::optional<double>> percents;
        for (int i = 0; i < 12; ++i) {
            statuses << "Adding " + names[i] + "...";
            percents.push_back(100.0 * (i + 1) / 12);
        }
        EXPECT_EQ(ui_.statusHistory, statuses + QStringList{""});
        percents.push_back(std::nullopt);
        EXPECT_EQ(ui_.progressHistory, percents);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().done, 12);
        EXPECT_EQ(seen.back().total, 12);
        ExpectClosedDown();
        previews << Query("SELECT group_concat(Name || ':' || hex(PreviewStuff), ',') FROM "
                          "(SELECT Name, PreviewStuff FROM Graphics ORDER BY rowid)");
    }
    EXPECT_EQ(previews[0], previews[1]);
    EXPECT_TRUE(previews[0].startsWith("f00.jpg:FFD8"));
}

// Refuses the allocation of a 100 x 134 image: the preview of a 300 x 400 picture.
int32_t RefusingTallPreviews(imglib::ImageDescriptor* image, int32_t width, int32_t height,
                             int32_t bits) {
    if (width == 100 && height == 134)
        return imglib::kNoMemory;
    return imglib::allocimage(image, width, height, bits);
}

// A preview with no memory ends the whole run at once, though the workers made the previews
// of later files already: those are not stored; the members before it stay.
TEST_F(AddCommandsTest, APreviewWithoutMemoryEndsTheRunKeepingTheMembersBefore) {
    QStringList names{"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"};
    for (const QString& name : names)
        ASSERT_TRUE(MakeImage(folder_ + name, name == "c.jpg" ? 300 : 400,
                              name == "c.jpg" ? 400 : 300, 24, Format::Jpg));
    ImageRoutines routines;
    routines.allocimage = RefusingTallPreviews;
    ImageEngine engine(helpers_, routines);
    Open(names);
    AddCommands commands(state_, helpers_, db_, catalogue_, engine, preview_, *panes_);
    AddOptions options;
    options.jobs = 3;
    options.move = true;

    const AddReport report = commands.AddFiles(FilesAt(folder_, names), options);

    EXPECT_EQ(BoxTexts(), QStringList{kAddNoMemory});
    EXPECT_EQ(Query("SELECT group_concat(Name, ',') FROM Graphics"), "a.jpg,b.jpg");
    EXPECT_EQ(report.notReached, 3);
    // The two stored files were moved; the status keeps the file that ended it.
    EXPECT_EQ(Folder(), (QStringList{"c.jpg", "d.jpg", "e.jpg"}));
    EXPECT_EQ(ui_.statusHistory.back(), "Moving c.jpg...");
    EXPECT_EQ(ui_.progressHistory.back(), std::nullopt);
    EXPECT_EQ(state_.inCommand, 0);
    EXPECT_FALSE(ui_.busyOn);
}

// On either store a batch holds several members, each in a savepoint of its own: a member the
// database refuses is rolled back alone, the batch's others are committed (another connection
// sees them), and a move deletes just their files.
class AddBatchStoreTest : public AddCommandsTest, public ::testing::WithParamInterface<Store> {
protected:
    void SetUp() override {
        AddCommandsTest::SetUp();
        if (GetParam() == Store::File) {
            RunSql(dbPath_,
                   "ALTER TABLE Graphics ADD COLUMN Refused INTEGER CHECK (Name <> 'c.gif')");
            uri_ = dbPath_;
            return;
        }
        db_.Close();
        VIMO_NEW_DATABASE(uri_, NewServerDatabase(&skip_, &error_));
        QString error;
        ASSERT_TRUE(CreateEmptyDatabase(uri_, &error)) << error.toStdString();
        ASSERT_EQ(db_.OpenArchiveDatabase(uri_), 0);
        ASSERT_TRUE(db_.Execute("INSERT INTO Archives (Number, Name) VALUES (4, 'Holiday')"));
        ASSERT_TRUE(
            db_.Execute("ALTER TABLE graphics ADD CONSTRAINT refused CHECK (name <> 'c.gif')"));
    }
    // The member names as a second connection sees them.
    QStringList CommittedNames() const {
        ArchiveDatabase other;
        QStringList names;
        if (other.OpenArchiveDatabase(uri_) != 0)
            return {"<not opened>"};
        other.ForEachRow("SELECT Name FROM Graphics ORDER BY Name", {},
                         [&](const ResultRow& row) { names << row.Text(0); });
        return names;
    }

    QString uri_;
};

TEST_P(AddBatchStoreTest, ARefusedMemberLeavesItsBatchsOthersStored) {
    const QStringList names{"a.gif", "b.jpg", "c.gif", "d.bmp", "e.gif"};
    for (const QString& name : names)
        ASSERT_TRUE(MakeImage(folder_ + name, 60, 40, 8,
                              name.endsWith("jpg")   ? Format::Jpg
                              : name.endsWith("bmp") ? Format::Bmp
                                                     : Format::Gif));
    Open({});
    AddOptions options;
    options.move = true;
    options.jobs = 2;

    const AddReport report = commands_->AddFiles(FilesAt(folder_, names), options);

    EXPECT_EQ(BoxTexts(), QStringList{StoreFailureText("c.gif")});
    EXPECT_EQ(report.added, 4);
    EXPECT_EQ(report.notStored, 1);
    EXPECT_EQ(CommittedNames(), (QStringList{"a.gif", "b.jpg", "d.bmp", "e.gif"}));
    EXPECT_EQ(Folder(), QStringList{"c.gif"});
    EXPECT_EQ(Fetched("d.bmp", true).left(2), QByteArray("\xFF\xD8"));
    ExpectClosedDown();
}

INSTANTIATE_TEST_SUITE_P(Stores, AddBatchStoreTest, ::testing::Values(Store::File, Store::Server),
                         StoreName);

} // namespace
} // namespace vimo::testing
