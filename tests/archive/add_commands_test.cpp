// "Add to Archive" and "Move to Archive": rows built from disk files with their previews,
// duplicates, failures part-way, and what a move may delete.

#include "app/shell/command_helpers.h"
#include "app/shell/scripted_ui.h"
#include "archive/add_commands.h"
#include "archive/blob_transfer.h"
#include "archive/catalogue.h"
#include "archive/database.h"
#include "browser/disk_panes.h"
#include "db_test_util.h"
#include "image/image_slots.h"
#include "image/lib/imglib.h"
#include "image/preview.h"

#include <QFileInfo>
#include <memory>
#include <optional>
#include <vector>

namespace vimo::testing {
namespace {

class FakePreviewView : public PreviewView {
public:
    void showPreview(const QImage&) override { ++shown; }
    void clearPreview() override { ++clears; }
    void setFrameSize(int32_t, int32_t) override { ++frameSizes; }
    int shown = 0;
    int clears = 0;
    int frameSizes = 0;
};

enum class Format { Bmp, Gif, Jpg };

// Writes an image of the size and depth with our own savers; false when a step failed.
bool MakeImage(const QString& path, int32_t width, int32_t height, int32_t bits, Format format) {
    imglib::ImageDescriptor image{};
    if (imglib::allocimage(&image, width, height, bits) != imglib::kOk)
        return false;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < image.stride && x < width * 3; ++x)
            image.pixels[y * image.stride + x] = static_cast<uint8_t>((x * 7 + y * 3) & 0xff);
    const QByteArray name = QFile::encodeName(path);
    int32_t code = imglib::kBadImage;
    switch (format) {
    case Format::Bmp:
        code = imglib::savebmp(name.constData(), &image, 0);
        break;
    case Format::Gif:
        code = imglib::savegif(name.constData(), &image);
        break;
    case Format::Jpg:
        code = imglib::savejpg(name.constData(), &image, 75);
        break;
    }
    imglib::freeimage(&image);
    return code == imglib::kOk;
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
        const QByteArray bytes = Fetched(name, true);
        const QString path = Path("preview.jpg");
        {
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        imglib::InfoRecordJpg info{};
        const int32_t code = imglib::jpeginfo(QFile::encodeName(path).constData(), &info);
        QFile::remove(path);
        return code == imglib::kOk ? std::pair{info.width, info.height} : std::pair{-1, -1};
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
    Catalogue catalogue_{state_, ui_, db_};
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
    RunSql(dbPath_, "CREATE TRIGGER refuse BEFORE INSERT ON Graphics WHEN NEW.Name = 'd.bmp'"
                    " BEGIN SELECT RAISE(ABORT, 'refused'); END;"
                    "CREATE TRIGGER refuse2 BEFORE UPDATE ON Graphics WHEN NEW.Name = 'd.bmp'"
                    " BEGIN SELECT RAISE(ABORT, 'refused'); END;");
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

} // namespace
} // namespace vimo::testing
