// Looking at archive members: the stored preview in the preview box (also through the 8-bit
// reduction, and stored previews of another size), the member in the image window with no
// save entry, "Show Info" per selected member, and no temporary file left behind in the
// working folder. Members and previews are pictures made by ImageMagick.

#include "archive/archive_keys.h"
#include "archive/blob_transfer.h"
#include "archive/member_commands.h"
#include "archive/member_view.h"
#include "browser/disk_panes.h"
#include "browser/file_helpers.h"
#include "catalogue_fixture.h"
#include "image/image_commands.h"
#include "image/image_engine.h"
#include "image/image_info.h"
#include "image/image_saving.h"
#include "image/image_window.h"
#include "image/preview.h"
#include "image/preview_picture.h"
#include "tests/archive/sealed_values.h"
#include "tests/support/window_recorder.h"

#include <QDir>
#include <QImage>
#include <QProcess>

namespace vimo::testing {
namespace {

// The bytes of a picture made by ImageMagick: SIZE such as "400x300", OUT such as "x.bmp".
QByteArray Picture(const QString& size, const QString& out, const QStringList& options = {}) {
    // The folder goes away with this function, so the picture is handed back as bytes and never as
    // a path. The extension of OUT decides the format ImageMagick writes.
    QTemporaryDir dir;
    const QString path = dir.filePath(out);
    QProcess convert;
    convert.start("convert",
                  QStringList{"-size", size, "gradient:orange-navy"} + options + QStringList{path});
    // A run that can't start, takes over 30 seconds or fails gives an empty array, which Store
    // refuses as a member's file.
    if (!convert.waitForFinished(30000) || convert.exitCode() != 0)
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A size as the box writes it: groups of three digits with the locale's separator.
QString Grouped(qint64 size) {
    QString digits = QString::number(size);
    // Working from the right keeps the positions still to come valid: 1234567 becomes 1234,567 and
    // then 1,234,567. Stopping at 0 keeps a number such as 360054 from starting with a separator.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLocale().groupSeparator());
    return digits;
}

// Stands in for the preview box and keeps what it was asked to draw. A picture is recorded
// whatever code is returned, so the length of shown counts the calls, not the successes.
class PreviewBoxRecorder : public PreviewView {
public:
    int32_t showPreview(const imglib::ImageDescriptor& image) override {
        int32_t code = imglib::kOk;
        shown.push_back(PreviewPicture(image, code));
        return code;
    }
    void clearPreview() override { ++cleared; }
    void setFrameSize(int32_t w, int32_t h) override { frame = {w, h}; }
    std::vector<QImage> shown;
    int cleared = 0;
    QSize frame;
};

// Wires the real viewer, image window, preview and engine together over the test catalogue, with
// recorders in place of the two views. Tests put rows in with Store, choose them with Select, run
// a command and then look at the recorders, the message boxes and the working folder.
class MemberViewTest : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(Path("work")));
        state_.startFolder = Path("work") + "/";
        state_.currentFolder = state_.startFolder;
        state_.screenBitsPerPixel = 24;
        // The number and name here must agree with the current archive set below and with the 3
        // that Store writes, or the stored members would belong to another archive.
        AddArchiveRow(3, "pics");
        state_.currentArchiveName = "pics";
        state_.currentArchiveNumber = 3;
        window_.SetWindowView(&windowView_);
        // These two callbacks join the window and the viewer in both directions: a double click in
        // the preview box asks the viewer for the member, and the viewer hands the fetched
        // picture's path and name back to the window.
        window_.openPreviewedMember = [this] { viewer_.OpenCurrentMember(); };
        viewer_.openImageWindow = [this](const QString& path, const QString& name) {
            window_.OpenImageWindow(path, name);
        };
    }

    // Writes the row directly, without the program's own add command, so a test can store previews
    // the program would not make. Both sizes are taken from the arrays and so always match the
    // stored values.
    void Store(const QString& name, const QByteArray& file, const QByteArray& preview) {
        ASSERT_FALSE(file.isEmpty());
        ASSERT_TRUE(db_.Execute("INSERT INTO Graphics (ArchiveNumber, Name, FileSize, "
                                "PreviewSize, Description, PreviewStuff, FileStuff) "
                                "VALUES (3, ?, ?, ?, '', ?, ?)",
                                {name, file.size(), preview.size(), preview, file}));
    }
    // Lists the members and selects these; the last one is the current entry.
    void Select(const QStringList& names) {
        // Lists afresh so that rows stored just before can be found. A name that is not in the
        // list selects nothing and raises no failure here; the test's later checks have to notice
        // it.
        catalogue_.ListMembers();
        for (const QString& name : names)
            for (int i = 0; i < members().count(); ++i)
                if (ParseMemberLine(members().text(i)).name == name) {
                    members().setSelected(i, true);
                    members().setCurrent(i);
                }
    }
    EntryList& members() { return catalogue_.memberList(); }
    // Hidden files count too, so a temporary file whose name starts with a dot would not go
    // unnoticed.
    QStringList WorkEntries() const {
        return QDir(Path("work")).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // A member of 400 x 300 with the preview the program would store.
    void StoreCat() {
        // TrueColor makes the file 24 bits deep, which the captions in the tests rely on. The
        // preview keeps the shape of the picture: 300 * 177 / 400 = 132.75, rounded to 133.
        Store("cat.bmp", Picture("400x300", "cat.bmp", {"-type", "TrueColor"}),
              Picture("177x133", "p.jpg"));
    }

    // The order of these members matters: each is built from references to ones declared above it,
    // and they are destroyed in reverse, so a user goes before what it uses.
    PreviewBoxRecorder box_;
    WindowRecorder windowView_;
    ImageEngine engine_{helpers_};
    ImageCommands changes_{state_, helpers_, engine_};
    SaveCommands saving_{state_, helpers_, engine_, changes_};
    DiskPanes panes_{state_, helpers_,
                     [] {
                         return std::vector<Volume>{{"/", "", "ext4"}};
                     },
                     Path(".")};
    Preview preview_{helpers_, engine_, box_, [] { return QString(); }};
    ImageWindow window_{state_, helpers_, engine_, changes_, saving_, preview_, panes_};
    ImageInfoBox info_{state_, helpers_, engine_};
    MemberCommands commands_{state_, helpers_, db_, catalogue_};
    MemberViewer viewer_{state_, helpers_, db_, catalogue_, commands_, engine_, preview_, info_};
};

TEST_F(MemberViewTest, PreviewDrawsOnlyTheFirstSelectedMembersStoredPreview) {
    StoreCat();
    Store("dog.jpg", Picture("300x400", "dog.jpg"), Picture("100x134", "q.jpg"));
    // dog.jpg becomes the current entry while cat.bmp is the first selected one, so the size
    // checked below tells which of the two the command follows.
    Select({"cat.bmp", "dog.jpg"});
    viewer_.PreviewCommand();
    ASSERT_EQ(box_.shown.size(), 1u);
    EXPECT_EQ(box_.shown.front().size(), QSize(177, 133));
    EXPECT_TRUE(state_.previewLoaded);
    EXPECT_TRUE(preview_.ShowingMember());
    // The engine's preview slot is given back once the box has its picture.
    EXPECT_EQ(engine_.SlotAllocated(Slot::Preview), 0);
    EXPECT_TRUE(WorkEntries().isEmpty());
    EXPECT_TRUE(ui_.boxes.empty());
    EXPECT_FALSE(ui_.busyHistory.back());
}

TEST_F(MemberViewTest, AnEightBitDisplayGetsThePreviewThroughTheReduction) {
    StoreCat();
    Select({"cat.bmp"});
    state_.screenBitsPerPixel = 8;
    viewer_.PreviewCommand();
    ASSERT_EQ(box_.shown.size(), 1u);
    EXPECT_EQ(box_.shown.front().size(), QSize(177, 133));
    // The 8-bit copy stays for its next user; the picture holds only its colours.
    ASSERT_EQ(engine_.SlotAllocated(Slot::EightBit), 1);
    EXPECT_EQ(engine_.EightBitImage().bitsPerPixel, 8);
    QSet<QRgb> colours;
    const QImage& shown = box_.shown.front();
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            colours.insert(shown.pixel(x, y));
    // An 8-bit pixel can tell at most 2^8 = 256 colours apart.
    EXPECT_LE(colours.size(), 256);
    EXPECT_TRUE(WorkEntries().isEmpty());
}

TEST_F(MemberViewTest, StoredPreviewsOfOtherSizesAndDamagedOnes) {
    // Another program stored a large preview: it is scaled into the box.
    Store("big.bmp", Picture("40x30", "big.bmp"), Picture("400x300", "p.jpg"));
    // A gray one loads as it is.
    Store("gray.bmp", Picture("40x30", "gray.bmp"),
          Picture("177x133", "g.jpg", {"-colorspace", "Gray"}));
    // A cut one is refused with the member's name.
    const QByteArray whole = Picture("177x133", "c.jpg");
    // PreviewSize is written from the shortened array, so size and value agree and only decoding
    // the picture can reveal the damage.
    Store("cut.bmp", Picture("40x30", "cut.bmp"), whole.left(whole.size() / 2));
    Select({"big.bmp"});
    viewer_.PreviewCommand();
    ASSERT_EQ(box_.shown.size(), 1u);
    EXPECT_EQ(box_.shown.back().size(), QSize(177, 133));
    // The command draws the first selected member, so the earlier choice is dropped before the
    // next one is made.
    members().clearSelection();
    Select({"gray.bmp"});
    viewer_.PreviewCommand();
    ASSERT_EQ(box_.shown.size(), 2u);
    members().clearSelection();
    Select({"cut.bmp"});
    // The two good previews left this true; it is reset so that the check after the command shows
    // a failed load does not set it.
    state_.previewLoaded = false;
    viewer_.PreviewCommand();
    EXPECT_EQ(box_.shown.size(), 2u);
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes.back().text, "Can't load cut.bmp.");
    EXPECT_FALSE(state_.previewLoaded);
    EXPECT_TRUE(WorkEntries().isEmpty());
}

TEST_F(MemberViewTest, NothingWithoutAnArchiveACurrentEntryOrWhileACommandRuns) {
    StoreCat();
    catalogue_.ListMembers(); // no current entry
    viewer_.PreviewCommand();
    viewer_.ShowInfoCommand();
    viewer_.OpenCurrentMember();
    Select({"cat.bmp"});
    // Plays the part of a command already under way. The calls must turn back without touching the
    // counter, so it is still 1 afterwards.
    state_.inCommand = 1;
    viewer_.PreviewCommand();
    viewer_.ShowInfoCommand();
    viewer_.OpenCurrentMember();
    EXPECT_EQ(state_.inCommand, 1);
    state_.inCommand = 0;
    EXPECT_TRUE(box_.shown.empty());
    EXPECT_TRUE(ui_.boxes.empty());
    EXPECT_EQ(windowView_.shows, 0);
    // Clearing the name is enough to count as having no archive, though the number is still 3.
    // Each of the two commands then shows its own message.
    state_.currentArchiveName.clear();
    viewer_.PreviewCommand();
    viewer_.ShowInfoCommand();
    ASSERT_EQ(ui_.boxes.size(), 2u);
    for (const auto& box : ui_.boxes)
        EXPECT_EQ(box.text, "You haven't chosen an archive file yet.");
}

TEST_F(MemberViewTest, DoubleClickOpensTheMemberWithoutSaveEntriesAndLeavesNoFile) {
    StoreCat();
    Select({"cat.bmp"});
    // These checks run while the window is up, the one time the fetched file can be seen in the
    // working folder. It is gone again after OpenCurrentMember returns.
    windowView_.whileOpen = [this] {
        EXPECT_EQ(WorkEntries().size(), 1);
        const ImageMenuStates states = window_.menuStates();
        EXPECT_FALSE(states.save);
        for (bool entry : states.saveAs)
            EXPECT_FALSE(entry);
        EXPECT_EQ(engine_.CurrentImage().FileName, "cat.bmp");
    };
    viewer_.OpenCurrentMember();
    EXPECT_EQ(windowView_.shows, 1);
    EXPECT_EQ(windowView_.caption, "cat.bmp (400 x 300 x 24)");
    EXPECT_TRUE(WorkEntries().isEmpty());
    EXPECT_EQ(state_.inCommand, 0);
    EXPECT_TRUE(preview_.ShowingMember());
}

TEST_F(MemberViewTest, PreviewBoxDoubleClickFetchesThePreviewedMemberWhole) {
    StoreCat();
    Select({"cat.bmp"});
    viewer_.PreviewCommand();
    ASSERT_TRUE(state_.previewLoaded);
    // The click travels from the window through openPreviewedMember to the viewer and back through
    // openImageWindow. The caption's 400 x 300, not the preview's 177 x 133, shows that the whole
    // file was fetched.
    window_.PreviewBoxDoubleClicked();
    EXPECT_EQ(windowView_.shows, 1);
    EXPECT_EQ(windowView_.caption, "cat.bmp (400 x 300 x 24)");
    EXPECT_FALSE(state_.previewLoaded);
    EXPECT_TRUE(WorkEntries().isEmpty());
    EXPECT_EQ(state_.inCommand, 0);
}

TEST_F(MemberViewTest, ShowInfoGivesOneBoxPerSelectedMemberInListOrder) {
    const QByteArray cat = Picture("400x300", "cat.bmp", {"-type", "TrueColor"});
    const QByteArray pal = Picture("64x48", "pal.gif", {"-colors", "16"});
    Store("b-cat.bmp", cat, Picture("10x10", "p.jpg"));
    Store("a-pal.gif", pal, Picture("10x10", "p.jpg"));
    Store("c-not.gif", "GIF89a garbage", Picture("10x10", "p.jpg"));
    // Selected in the reverse of the list's order, and stored in yet another, so the order of the
    // boxes can come from neither.
    Select({"c-not.gif", "b-cat.bmp", "a-pal.gif"});
    viewer_.ShowInfoCommand();
    ASSERT_EQ(ui_.boxes.size(), 3u);
    EXPECT_EQ(ui_.boxes[0].caption, "a-pal.gif");
    // Sixteen colours need 4 bits, as 2^4 = 16. The size is that of the stored file, not of its
    // preview.
    EXPECT_EQ(ui_.boxes[0].text,
              "Dimensions: 64 x 48; Size: " + Grouped(pal.size()) + " bytes;   Bits/Pixels: 4");
    EXPECT_EQ(ui_.boxes[1].caption, "b-cat.bmp");
    // The pixels alone take 400 * 300 * 3 = 360000 bytes, so this size needs a separator.
    EXPECT_EQ(ui_.boxes[1].text,
              "Dimensions: 400 x 300; Size: " + Grouped(cat.size()) + " bytes;   Bits/Pixels: 24");
    EXPECT_EQ(ui_.boxes[1].style, BoxStyle::Plain);
    EXPECT_EQ(ui_.boxes[2].caption, "c-not.gif");
    // A file that can't be read as a picture still gets its box, with zeros and its stored size: 6
    // + 1 + 7 = 14 bytes.
    EXPECT_EQ(ui_.boxes[2].text, "Dimensions: 0 x 0; Size: 14 bytes;   Bits/Pixels: 0");
    EXPECT_TRUE(WorkEntries().isEmpty());
    EXPECT_EQ(state_.inCommand, 0);
}

// A protected archive's member is looked at from an anonymous memory file: no copy of it is
// ever in the working folder, yet the preview, the window and Show Info see it whole; a
// damaged one is named so.
TEST_F(MemberViewTest, ProtectedMembersAreLookedAtFromMemoryOnly) {
    const ArchiveKey key{3, keys::DataKey::Random(), keys::NewRecordId()};
    db_.SetArchiveKey(key);
    const QByteArray cat = Picture("400x300", "cat.bmp", {"-type", "TrueColor"});
    const QByteArray preview = Picture("177x133", "p.jpg");
    // Store can't serve here because both values must be sealed. Each is bound to the key's id,
    // the member's name and its column, while the size columns hold the plain lengths.
    auto store = [&](const QString& name, const QByteArray& file) {
        ASSERT_TRUE(
            db_.Execute("INSERT INTO Graphics (ArchiveNumber, Name, FileSize, "
                        "PreviewSize, Description, PreviewStuff, FileStuff) "
                        "VALUES (3, ?, ?, ?, '', ?, ?)",
                        {name, file.size(), preview.size(),
                         SealValue(*key.key, keys::Binding(key.id, name, "PreviewStuff"), preview),
                         SealValue(*key.key, keys::Binding(key.id, name, "FileStuff"), file)}));
    };
    store("cat.bmp", cat);
    // The sealed bytes of another member: they do not open as cat2.bmp's.
    store("cat2.bmp", cat);
    // Both members have the same plain file, so only the name bound into the sealed value can give
    // the swap away.
    ASSERT_TRUE(db_.Execute("UPDATE Graphics SET FileStuff = (SELECT FileStuff FROM Graphics "
                            "WHERE Name = 'cat.bmp') WHERE Name = 'cat2.bmp'"));

    Select({"cat.bmp"});
    viewer_.PreviewCommand();
    EXPECT_TRUE(state_.previewLoaded);
    ASSERT_EQ(box_.shown.size(), 1u);
    // A plain member has one file in the folder at this moment; a protected one must have none.
    windowView_.whileOpen = [this] { EXPECT_TRUE(WorkEntries().isEmpty()); };
    viewer_.OpenCurrentMember();
    EXPECT_EQ(windowView_.caption, "cat.bmp (400 x 300 x 24)");
    viewer_.ShowInfoCommand();
    ASSERT_FALSE(ui_.boxes.empty());
    EXPECT_EQ(ui_.boxes.back().text,
              "Dimensions: 400 x 300; Size: " + Grouped(cat.size()) + " bytes;   Bits/Pixels: 24");
    ui_.boxes.clear();

    // Nothing is cleared by hand, so the single box expected below depends on the new listing
    // starting without cat.bmp selected.
    Select({"cat2.bmp"});
    viewer_.ShowInfoCommand();
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].text, "'cat2.bmp' is damaged!");
    EXPECT_TRUE(WorkEntries().isEmpty());
}

// A database made elsewhere may hold names with "/" or "\\": each is looked at as itself,
// never as the member its last part names.
TEST_F(MemberViewTest, NamesWithFolderSeparatorsShowTheirOwnMember) {
    // The sizes differ so that a lookup by the last part of the name would show up as 40 x 30.
    const QByteArray small = Picture("40x30", "s.bmp", {"-type", "TrueColor"});
    const QByteArray large = Picture("400x300", "l.bmp", {"-type", "TrueColor"});
    Store("cat.bmp", small, Picture("20x15", "p.jpg"));
    for (const QString& name : {QStringLiteral("a/cat.bmp"), QStringLiteral("a\\cat.bmp")}) {
        SCOPED_TRACE(name.toStdString());
        Store(name, large, Picture("177x133", "p.jpg"));
        ui_.boxes.clear();
        Select({name});
        viewer_.ShowInfoCommand();
        ASSERT_EQ(ui_.boxes.size(), 1u);
        EXPECT_EQ(ui_.boxes[0].caption, name);
        EXPECT_TRUE(ui_.boxes[0].text.startsWith("Dimensions: 400 x 300;"))
            << ui_.boxes[0].text.toStdString();

        box_.shown.clear();
        viewer_.PreviewCommand();
        ASSERT_EQ(box_.shown.size(), 1u);
        EXPECT_EQ(box_.shown.back().size(), QSize(177, 133));

        viewer_.OpenCurrentMember();
        // The window's caption carries just the last part of the name, whereas the info box above
        // shows it in full.
        EXPECT_EQ(windowView_.caption, FileNamePart(name) + " (400 x 300 x 24)");
        EXPECT_TRUE(WorkEntries().isEmpty());
        // Removes the row so that the next name is tried beside cat.bmp alone.
        ASSERT_TRUE(db_.Execute("DELETE FROM Graphics WHERE Name=?", {name}));
        members().clearSelection();
    }
}

} // namespace
} // namespace vimo::testing
