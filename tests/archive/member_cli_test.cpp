// The member subcommands of the vimo program, run as a user runs them on a database file and
// on a server database: what lands in the database and on the disk, the messages, and the
// exit codes.

#include "archive/database.h"
#include "db_test_util.h"

#include "cli_runner.h"
#include "tests/archive/store_reader.h"
#include "tests/archive/stores.h"
#include "tests/image/heif_fixture.h"

#include <QImage>
#include <QProcess>

namespace vimo::testing {
namespace {

// The tests' setting: a new database of the store the test runs on, with the archive "arc",
// and the folders the files come from and go to.
class MemberCliFixture : public TempFolder {
protected:
    virtual Store StoreUnderTest() const = 0;

    void SetUp() override {
        VIMO_NEW_DATABASE(db_, NewStore(StoreUnderTest(), Path("vimo20.mdb"), &skip_, &error_));
        for (const char* folder : {"pics", "more", "out"})
            ASSERT_TRUE(QDir(dir_.path()).mkdir(folder));
        ASSERT_EQ(Vimo({"create", "arc"}).exitCode, 0);
    }

    // Runs vimo in the temporary folder with --db pointing at the test's database.
    CliRun Vimo(const QStringList& args, const QByteArray& input = {}) {
        return RunVimo(QStringList{"--db", db_} + args, dir_.path(), input);
    }

    // A picture of the size, different for each seed, saved by its suffix; returns its bytes.
    QByteArray MakeImage(const QString& name, int width = 40, int height = 30, int seed = 1) {
        QImage image(width, height, QImage::Format_RGB888);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, qRgb((x * 7 + seed * 40) & 255, (y * 5) & 255, seed * 60));
        EXPECT_TRUE(image.save(Path(name))) << name.toStdString();
        return ReadFile(name);
    }

    // Member names of the archive "arc" with their stored file bytes, read past the program.
    std::map<QString, QByteArray> Stored() const { return StoreInspector(db_).Members("arc"); }

    // Stores a member straight into "arc" (number 1), bypassing the program's checks. A
    // server keeps the member's bytes in a large object.
    void StoreRaw(const QString& name, const QByteArray& bytes) {
        ArchiveDatabase db;
        ASSERT_EQ(db.OpenArchiveDatabase(db_), 0);
        QString error;
        const QString values = StoreUnderTest() == Store::File
                                   ? "VALUES (1, ?, ?, 0, x'', ?)"
                                   : "VALUES (1, ?, ?, 0, ''::bytea, lo_from_bytea(0, ?))";
        ASSERT_TRUE(db.Execute("INSERT INTO Graphics (ArchiveNumber, Name, FileSize, PreviewSize, "
                               "PreviewStuff, FileStuff) " +
                                   values,
                               {name, bytes.size(), bytes}, nullptr, &error))
            << error.toStdString();
    }

    QStringList EntriesOf(const QString& folder) const {
        return QDir(Path(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QString db_; // the file's path or the server database's URI
};

class MemberCliTest : public MemberCliFixture, public ::testing::WithParamInterface<Store> {
protected:
    Store StoreUnderTest() const override { return GetParam(); }
};

TEST_P(MemberCliTest, FilesFromSeveralFoldersAreAddedAndExtractedByteIdentical) {
    const QByteArray a = MakeImage("pics/a.bmp", 400, 300, 1);
    const QByteArray b = MakeImage("more/b.jpg", 300, 400, 2);
    const QByteArray c = MakeImage("pics/my c.bmp", 5, 7, 3);

    const CliRun added = Vimo({"add", "arc", "pics/a.bmp", Path("more/b.jpg"), "pics/my c.bmp"});
    EXPECT_EQ(added.exitCode, 0) << added.err.toStdString();
    // Only the closing summary: nothing was refused.
    EXPECT_TRUE(added.err.startsWith("Added 3 pictures (")) << added.err.toStdString();
    EXPECT_EQ(added.err.count('\n'), 1) << added.err.toStdString();
    const std::map<QString, QByteArray> expected{{"a.bmp", a}, {"b.jpg", b}, {"my c.bmp", c}};
    EXPECT_EQ(Stored(), expected);
    EXPECT_EQ(EntriesOf("pics"), QStringList({"a.bmp", "my c.bmp"})); // add keeps the files

    const CliRun extracted = Vimo({"extract", "arc", "a.bmp", "b.jpg", "my c.bmp", "--to", "out"});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.err.toStdString();
    EXPECT_EQ(EntriesOf("out"), QStringList({"a.bmp", "b.jpg", "my c.bmp"}));
    for (const auto& [name, bytes] : expected)
        EXPECT_EQ(ReadFile("out/" + name), bytes) << name.toStdString();

    // Without --to the members land in the current directory.
    ASSERT_TRUE(QFile::remove(Path("pics/a.bmp")));
    const CliRun here = Vimo({"extract", "arc", "a.bmp"});
    EXPECT_EQ(here.exitCode, 0) << here.err.toStdString();
    EXPECT_EQ(ReadFile("a.bmp"), a);
}

// Pictures of today's types, made by other programs, are stored whole with a preview and come
// out as they went in; a cut one is refused with the others' message.
TEST_P(MemberCliTest, TodaysTypesAreAddedPreviewedAndExtracted) {
    MakeImage("pics/shot.png", 64, 48, 1);
    MakeImage("pics/photo.jpeg", 48, 64, 2);
    const QString png = Path("pics/shot.png");
    ASSERT_EQ(QProcess::execute("cwebp", {"-quiet", png, "-o", Path("pics/web.webp")}), 0);
    ASSERT_EQ(QProcess::execute("heif-enc", {"-q", "50", "-o", Path("pics/phone.HEIC"), png}), 0);
    ASSERT_EQ(QProcess::execute("heif-enc", {"-A", "-q", "50", "-o", Path("pics/web.avif"), png}),
              0);
    WriteFile("pics/cut.png", ReadFile("pics/shot.png").left(100));
    // A HEIC whose embedded thumbnail, large enough for the preview, is sound and whose
    // picture is cut.
    MakeImage("pics/large.png", 400, 300, 3);
    ASSERT_EQ(
        QProcess::execute("heif-enc", {"-q", "50", "-t", "200", "-o", Path("pics/thumbnailed.heic"),
                                       Path("pics/large.png")}),
        0);
    const QByteArray damaged = vimo::testing::WithPrimaryCut(ReadFile("pics/thumbnailed.heic"));
    ASSERT_FALSE(damaged.isEmpty());
    WriteFile("pics/damaged.heic", damaged);
    const QStringList names{"shot.png", "photo.jpeg", "web.webp", "phone.HEIC", "web.avif"};

    QStringList files;
    for (const QString& name : names + QStringList{"cut.png", "damaged.heic"})
        files << "pics/" + name;
    const CliRun added = Vimo(QStringList{"add", "arc"} + files);
    EXPECT_EQ(added.exitCode, 1);
    EXPECT_TRUE(added.err.contains("not added: cut.png")) << added.err.toStdString();
    EXPECT_TRUE(added.err.contains("damaged.heic is an invalid graphic file!"))
        << added.err.toStdString();
    const std::map<QString, QByteArray> stored = Stored();
    EXPECT_EQ(stored.size(), 5u);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(stored.count(name));
        EXPECT_EQ(stored.at(name), ReadFile("pics/" + name));
        const CliRun preview = Vimo({"preview", "arc", name, "p.jpg"});
        EXPECT_EQ(preview.exitCode, 0) << preview.err.toStdString();
        const QImage shown(Path("p.jpg"));
        EXPECT_FALSE(shown.isNull());
        // The preview keeps the picture's shape, upright.
        EXPECT_EQ(shown.width() > shown.height(), name != "photo.jpeg");
    }
    const CliRun extracted = Vimo({"extract", "arc", "phone.HEIC", "web.avif", "--to", "out"});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.err.toStdString();
    EXPECT_EQ(ReadFile("out/phone.HEIC"), ReadFile("pics/phone.HEIC"));
    EXPECT_EQ(ReadFile("out/web.avif"), ReadFile("pics/web.avif"));
}

TEST_P(MemberCliTest, RefusedFilesAreNamedAndTheOthersStillAdded) {
    MakeImage("pics/good.bmp");
    MakeImage("pics/dup.bmp", 40, 30, 1);
    ASSERT_EQ(Vimo({"add", "arc", "pics/dup.bmp"}).exitCode, 0);
    const QByteArray newerDup = MakeImage("more/dup.bmp", 40, 30, 2);
    WriteFile("pics/notes.txt", "not a picture");
    WriteFile("pics/.hidden.bmp", MakeImage("more/h.bmp"));

    const CliRun run = Vimo({"add", "arc", "pics/missing.gif", "pics/notes.txt", "more/dup.bmp",
                             "pics/.hidden.bmp", "pics/good.bmp"});
    EXPECT_EQ(run.exitCode, 1);
    for (const char* part :
         {"no such file: pics/missing.gif",
          "not a BMP, GIF, JPG, PCX, TGA, TIF, PNG, WebP, HEIC, HEIF or AVIF file: pics/notes.txt",
          "not a BMP, GIF, JPG, PCX, TGA, TIF, PNG, WebP, HEIC, HEIF or AVIF file: "
          "pics/.hidden.bmp",
          "not added: dup.bmp"})
        EXPECT_TRUE(run.err.contains(part)) << part << "\n" << run.err.toStdString();
    const std::map<QString, QByteArray> stored = Stored();
    EXPECT_EQ(stored.size(), 2u);
    EXPECT_TRUE(stored.count("good.bmp"));
    EXPECT_NE(stored.at("dup.bmp"), newerDup); // the member held before is kept
}

// A deleted member's bytes do not linger in the database file's freed pages.
TEST_P(MemberCliTest, ADeletedMembersBytesLeaveTheFile) {
    if (GetParam() == Store::Server)
        GTEST_SKIP() << "about a file's freed pages (server_cli_test counts large objects)";
    QByteArray marker;
    for (int i = 0; i < 4096; ++i)
        marker += char((i * 131 + 17) % 251);
    // A 64 x 64 BMP whose first 4096 pixel bytes are the marker.
    const QByteArray picture = MakeImage("pics/secret.bmp", 64, 64, 5);
    WriteFile("pics/secret.bmp", picture.left(54) + marker + picture.mid(54 + marker.size()));
    ASSERT_EQ(Vimo({"add", "arc", "pics/secret.bmp"}).exitCode, 0);
    const QByteArray needle = marker.mid(1000, 64);
    ASSERT_TRUE(ReadFile("vimo20.mdb").contains(needle)) << "the search finds stored bytes";
    ASSERT_EQ(Vimo({"delete", "arc", "secret.bmp", "--yes"}).exitCode, 0);
    EXPECT_FALSE(ReadFile("vimo20.mdb").contains(needle));
}

TEST_P(MemberCliTest, MoveDeletesOnlyTheFilesItStored) {
    const QByteArray a = MakeImage("pics/a.bmp", 40, 30, 1);
    const QByteArray b = MakeImage("more/b.bmp", 40, 30, 2);
    MakeImage("more/dup.bmp", 40, 30, 3);
    StoreRaw("DUP.BMP", "held before");
    WriteFile("pics/broken.gif", "GIF89a but nothing more");

    const CliRun run =
        Vimo({"move", "arc", "pics/a.bmp", "more/dup.bmp", "pics/broken.gif", "more/b.bmp"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("broken.gif is an invalid graphic file!"))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("not added: broken.gif, dup.bmp")) << run.err.toStdString();
    EXPECT_EQ(EntriesOf("pics"), QStringList({"broken.gif"}));
    EXPECT_EQ(EntriesOf("more"), QStringList({"dup.bmp"}));
    const std::map<QString, QByteArray> stored = Stored();
    EXPECT_EQ(stored.at("a.bmp"), a);
    EXPECT_EQ(stored.at("b.bmp"), b);
    EXPECT_EQ(stored.at("DUP.BMP"), "held before");
}

// A question answered by the command line: what stays and what the exit code says.
struct AnswerCase {
    const char* name;
    QStringList args; // after "arc"
    int exitCode;
    bool changed; // the extracted file replaced, or the member deleted
};

class MemberCliAnswerTest : public MemberCliFixture,
                            public ::testing::WithParamInterface<std::tuple<Store, AnswerCase>> {
protected:
    Store StoreUnderTest() const override { return std::get<0>(GetParam()); }
};

TEST_P(MemberCliAnswerTest, TheAnswerDecides) {
    const AnswerCase& c = std::get<1>(GetParam());
    const QByteArray member = MakeImage("pics/a.bmp");
    ASSERT_EQ(Vimo({"add", "arc", "pics/a.bmp"}).exitCode, 0);
    WriteFile("out/a.bmp", "older file");

    const CliRun run = Vimo(QStringList{c.args[0], "arc"} + c.args.mid(1));
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
    if (c.args[0] == "extract") {
        EXPECT_EQ(ReadFile("out/a.bmp"), c.changed ? member : QByteArray("older file"));
        EXPECT_EQ(EntriesOf("out"), QStringList({"a.bmp"})); // no temporary file left
    } else {
        EXPECT_EQ(Stored().count("a.bmp"), c.changed ? 0u : 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ExtractAndDelete, MemberCliAnswerTest,
    ::testing::Combine(
        ::testing::Values(Store::File, Store::Server),
        ::testing::Values(
            AnswerCase{"ExtractNo", {"extract", "a.bmp", "--to", "out", "--no"}, 1, false},
            AnswerCase{"ExtractNoAnswer", {"extract", "a.bmp", "--to", "out"}, 1, false},
            AnswerCase{"ExtractYes", {"extract", "a.bmp", "--to", "out", "--yes"}, 0, true},
            AnswerCase{"DeleteNo", {"delete", "a.bmp", "--no"}, 1, false},
            AnswerCase{"DeleteNoAnswer", {"delete", "a.bmp"}, 1, false},
            AnswerCase{"DeleteYes", {"delete", "--yes", "a.bmp"}, 0, true},
            AnswerCase{"DeleteUnknownToo", {"delete", "a.bmp", "b.bmp", "--yes"}, 1, true},
            AnswerCase{"BothAnswers", {"delete", "a.bmp", "--yes", "--no"}, 2, false})),
    [](const auto& info) {
        return StoreName({std::get<0>(info.param), info.index}) + "_" +
               std::get<1>(info.param).name;
    });

TEST_P(MemberCliTest, DescribeSetsTheTextTheDialogAccepts) {
    MakeImage("pics/a.bmp");
    ASSERT_EQ(Vimo({"add", "arc", "pics/a.bmp"}).exitCode, 0);
    const QString size = QString::number(ReadFile("pics/a.bmp").size());

    struct Case {
        QString text;
        int exitCode;
        QString description; // afterwards
        const char* message;
    };
    const Case cases[] = {
        {"our \"red\" cat: small", 0, "our \"red\" cat: small", ""},
        {"don't", 1, "our \"red\" cat: small",
         "You can't have any quotation marks in your description."},
        {"", 1, "our \"red\" cat: small", "You need to enter a description"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const CliRun run = Vimo({"describe", "arc", "a.bmp", c.text});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        const CliRun list = Vimo({"list", "arc"});
        EXPECT_TRUE(list.out.endsWith(" bytes):" + c.description + "\n")) << list.out.toStdString();
    }
}

TEST_P(MemberCliTest, PreviewWritesTheStoredJpegWhole) {
    MakeImage("pics/wide.bmp", 400, 300);
    ASSERT_EQ(Vimo({"add", "arc", "pics/wide.bmp"}).exitCode, 0);
    WriteFile("out/p.jpg", "old");

    const CliRun run = Vimo({"preview", "arc", "wide.bmp", "out/p.jpg"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QImage preview(Path("out/p.jpg"), "JPG");
    EXPECT_EQ(preview.size(), QSize(177, 133));
    EXPECT_EQ(EntriesOf("out"), QStringList({"p.jpg"}));

    // A member that is not there leaves OUT as it was.
    const CliRun missing = Vimo({"preview", "arc", "nope.bmp", "out/p.jpg"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("nope.bmp")) << missing.err.toStdString();
    EXPECT_FALSE(QImage(Path("out/p.jpg"), "JPG").isNull());
    EXPECT_EQ(EntriesOf("out"), QStringList({"p.jpg"}));
}

TEST_P(MemberCliTest, ShowInfoPrintsTheBoxOfEachMemberInListOrder) {
    const QByteArray wide = MakeImage("pics/wide.bmp", 400, 300);
    MakeImage("pics/b.jpg", 20, 10);
    ASSERT_EQ(Vimo({"add", "arc", "pics/wide.bmp", "pics/b.jpg"}).exitCode, 0);
    StoreRaw("c.gif", QByteArray(1000, 'x'));

    const CliRun run = Vimo({"show-info", "arc", "wide.bmp", "c.gif", "b.jpg"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << run.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("b.jpg\tDimensions: 20 x 10; Size: ")) << run.out.toStdString();
    EXPECT_EQ(lines[1], "c.gif\tDimensions: 0 x 0; Size: 1,000 bytes;   Bits/Pixels: 0");
    QString size = QString::number(wide.size());
    size.insert(size.size() - 3, ',');
    EXPECT_EQ(lines[2],
              "wide.bmp\tDimensions: 400 x 300; Size: " + size + " bytes;   Bits/Pixels: 24");
    // No temporary file is left in the working folder.
    QStringList entries{"more", "out", "pics"};
    if (GetParam() == Store::File)
        entries << "vimo20.mdb";
    EXPECT_EQ(EntriesOf("."), entries);

    const CliRun missing = Vimo({"show-info", "arc", "nope.gif", "c.gif"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("nope.gif")) << missing.err.toStdString();
    EXPECT_TRUE(missing.out.startsWith("c.gif\t")) << missing.out.toStdString();
}

// A member whose file records its camera: the box's line, then each detail after a TAB.
TEST_P(MemberCliTest, ShowInfoPutsEachCameraDetailOnALineOfItsOwn) {
    const QByteArray plain = MakeImage("pics/plain.jpg", 20, 10);
    // An APP1 segment after the start of image: EXIF data, a big-endian TIFF structure whose
    // first directory holds Make "Cam" and Model "X1".
    const QByteArray tiff = QByteArray("MM\0\x2A\0\0\0\x08\0\x02", 10) +
                            QByteArray("\x01\x0F\0\x02\0\0\0\x04"
                                       "Cam\0",
                                       12) +
                            QByteArray("\x01\x10\0\x02\0\0\0\x03"
                                       "X1\0\0",
                                       12) +
                            QByteArray(4, '\0');
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    const int length = int(payload.size()) + 2;
    WriteFile("pics/cam.jpg", plain.left(2) + QByteArray("\xFF\xE1", 2) + char(length >> 8) +
                                  char(length & 0xFF) + payload + plain.mid(2));
    ASSERT_EQ(Vimo({"add", "arc", "pics/cam.jpg"}).exitCode, 0);

    const CliRun run = Vimo({"show-info", "arc", "cam.jpg"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith("cam.jpg\tDimensions: 20 x 10; Size: "))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.endsWith(" bytes;   Bits/Pixels: 24\n\tCamera: Cam X1\n"))
        << run.out.toStdString();
}

TEST_P(MemberCliTest, ProtectedArchiveTakesItsPasswordFromStandardInput) {
    ASSERT_EQ(Vimo({"create", "safe", "--password-stdin"}, "s3cret\n").exitCode, 0);
    const QByteArray a = MakeImage("pics/a.bmp");

    struct Case {
        QByteArray input;
        int exitCode;
    };
    for (const Case& c : {Case{"wrong\n", 1}, Case{"", 1}, Case{"s3cret\n", 0}}) {
        SCOPED_TRACE(c.input.toStdString());
        const CliRun added = Vimo({"add", "safe", "pics/a.bmp"}, c.input);
        EXPECT_EQ(added.exitCode, c.exitCode) << added.err.toStdString();
        const CliRun extracted = Vimo({"extract", "safe", "a.bmp", "--to", "out"}, c.input);
        EXPECT_EQ(extracted.exitCode, c.exitCode) << extracted.err.toStdString();
        EXPECT_EQ(ReadFile("out/a.bmp"), c.exitCode == 0 ? a : QByteArray());
    }
}

// A protected archive's members and previews are sealed in the database: none of their bytes
// can be read there (an open archive's are, so the search is shown to work), yet they extract
// byte for byte; a changed byte or a value moved to another member is refused as damaged.
TEST_P(MemberCliTest, ProtectedMembersAreSealedInTheDatabase) {
    ASSERT_EQ(Vimo({"create", "safe", "--password-stdin"}, "s3cret\n").exitCode, 0);
    const QByteArray a = MakeImage("pics/a.bmp", 64, 48, 1);
    const QByteArray b = MakeImage("pics/b.bmp", 64, 48, 2);
    ASSERT_EQ(Vimo({"add", "safe", "pics/a.bmp", "pics/b.bmp"}, "s3cret\n").exitCode, 0);
    ASSERT_EQ(Vimo({"add", "arc", "pics/a.bmp"}).exitCode, 0);
    const QByteArray needle = a.mid(2000, 48);
    const StoreInspector inspect(db_);
    QByteArray raw = inspect.Everything();
    EXPECT_EQ(raw.count(needle), 1) << "the open archive's copy only";
    // A description is sealed too; the list and the export open it.
    const CliRun described =
        Vimo({"describe", "safe", "a.bmp", "Harbour lights at dusk"}, "s3cret\n");
    EXPECT_EQ(described.exitCode, 0) << described.err.toStdString();
    ASSERT_EQ(Vimo({"describe", "arc", "a.bmp", "Open harbour view"}).exitCode, 0);
    raw = inspect.Everything();
    EXPECT_FALSE(raw.contains("Harbour lights"));
    EXPECT_TRUE(raw.contains("Open harbour view")) << "the open archive's description";
    const CliRun listed = Vimo({"list", "safe"}, "s3cret\n");
    EXPECT_TRUE(listed.out.contains(
        QString("a.bmp (%L1 bytes):Harbour lights at dusk").arg(a.size()).toUtf8()))
        << listed.out.toStdString();
    ASSERT_EQ(Vimo({"export", "safe"}, "s3cret\n").exitCode, 0);
    EXPECT_TRUE(ReadFile("safe.list").contains("Harbour lights at dusk"));
    EXPECT_EQ(Vimo({"list", "safe"}, "wrong\n").out.count("Harbour"), 0);

    const CliRun extracted = Vimo({"extract", "safe", "a.bmp", "b.bmp", "--to", "out"}, "s3cret\n");
    EXPECT_EQ(extracted.exitCode, 0) << extracted.err.toStdString();
    EXPECT_EQ(ReadFile("out/a.bmp"), a);
    EXPECT_EQ(ReadFile("out/b.bmp"), b);
    EXPECT_EQ(Vimo({"preview", "safe", "a.bmp", "p.jpg"}, "s3cret\n").exitCode, 0);
    EXPECT_FALSE(QImage(Path("p.jpg")).isNull());

    // One changed byte in a's stored bytes; b's bytes moved onto a's row (a copy of b's large
    // object on a server).
    const bool file = GetParam() == Store::File;
    ASSERT_TRUE(inspect.Run(
        file ? "UPDATE Graphics SET FileStuff = CAST(substr(FileStuff, 1, 5000) || CASE WHEN "
               "substr(FileStuff, 5001, 1) = X'00' THEN X'01' ELSE X'00' END || "
               "substr(FileStuff, 5002) AS BLOB) WHERE Name = 'a.bmp' AND ArchiveNumber = 2"
             : "SELECT lo_put(filestuff, 5000, CASE WHEN get_byte(lo_get(filestuff, 5000, 1), 0) "
               "= 0 THEN decode('01', 'hex') ELSE decode('00', 'hex') END) FROM graphics WHERE "
               "name = 'a.bmp' AND archivenumber = 2"));
    QFile::remove(Path("out/a.bmp"));
    const CliRun changed = Vimo({"extract", "safe", "a.bmp", "--to", "out"}, "s3cret\n");
    EXPECT_EQ(changed.exitCode, 1);
    EXPECT_TRUE(changed.err.contains("'a.bmp' is damaged!")) << changed.err.toStdString();
    EXPECT_FALSE(QFile::exists(Path("out/a.bmp")));
    ASSERT_TRUE(inspect.Run(
        file ? "UPDATE Graphics SET FileStuff = (SELECT FileStuff FROM Graphics WHERE Name = "
               "'b.bmp') WHERE Name = 'a.bmp' AND ArchiveNumber = 2"
             : "UPDATE graphics SET filestuff = lo_from_bytea(0, (SELECT lo_get(filestuff) FROM "
               "graphics WHERE name = 'b.bmp')) WHERE name = 'a.bmp' AND archivenumber = 2"));
    const CliRun moved = Vimo({"extract", "safe", "a.bmp", "--to", "out"}, "s3cret\n");
    EXPECT_EQ(moved.exitCode, 1);
    EXPECT_TRUE(moved.err.contains("'a.bmp' is damaged!")) << moved.err.toStdString();
    EXPECT_FALSE(QFile::exists(Path("out/a.bmp")));
}

TEST_P(MemberCliTest, ExtractRefusesANameThatLeavesTheFolder) {
    StoreRaw("../x", "escaped");
    StoreRaw("good.bmp", "fine");

    const CliRun run = Vimo({"extract", "arc", "../x", "good.bmp", "--to", "out", "--yes"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("Invalid member name: ../x")) << run.err.toStdString();
    EXPECT_EQ(EntriesOf("out"), QStringList({"good.bmp"}));
    EXPECT_FALSE(QFile::exists(Path("x")));

    const CliRun preview = Vimo({"preview", "arc", "../x", "p.jpg"});
    EXPECT_EQ(preview.exitCode, 1);
    EXPECT_TRUE(preview.err.contains("Invalid member name: ../x")) << preview.err.toStdString();
    EXPECT_FALSE(QFile::exists(Path("p.jpg")));
}

INSTANTIATE_TEST_SUITE_P(Stores, MemberCliTest, ::testing::Values(Store::File, Store::Server),
                         StoreName);

} // namespace
} // namespace vimo::testing
